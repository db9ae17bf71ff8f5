// ftp_data.cpp - FTP data connections.
#include "ftp_data.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <chrono>
#include <cstring>

namespace inet {

namespace {

using Clock = std::chrono::steady_clock;

// A server that does not confirm an abandoned transfer soon is given up.
constexpr Millis kAbortReplyTimeout{2000};
// In active mode a server may confirm before its data connection has been
// seen here (the two connections race); it is waited for this long more.
constexpr Millis kLateDataGrace{2000};

bool SameAddress(const Endpoint& a, const Endpoint& b) {
    return a.Family() == b.Family() && a.ToString() == b.ToString();
}

// Reads a decimal number of at most max from text at pos; -1 when none.
long ReadNumber(const std::string& text, size_t& pos, long max) {
    const size_t start = pos;
    long value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 6) {
        value = value * 10 + (text[pos] - '0');
        ++pos;
    }
    return pos == start || value > max ? -1 : value;
}

}  // namespace

// ---- Reply parsing ----

uint16_t ParseEpsvPort(const std::string& reply) {
    // "229 Entering Extended Passive Mode (|||6446|)": the delimiter is the
    // first character after the parenthesis, the port sits after three of them.
    const size_t open = reply.find('(');
    if (open == std::string::npos || open + 5 > reply.size()) return 0;
    const char d = reply[open + 1];
    if (reply[open + 2] != d || reply[open + 3] != d) return 0;
    size_t pos = open + 4;
    const long port = ReadNumber(reply, pos, 65535);
    if (port <= 0 || pos >= reply.size() || reply[pos] != d) return 0;
    return static_cast<uint16_t>(port);
}

uint16_t ParsePasvPort(const std::string& reply) {
    // "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)", the parentheses being
    // optional: only the port is taken, never the address.
    for (size_t start = 4; start < reply.size(); ++start) {
        if (reply[start] < '0' || reply[start] > '9') continue;
        size_t pos = start;
        long numbers[6];
        int count = 0;
        while (count < 6) {
            numbers[count] = ReadNumber(reply, pos, 255);
            if (numbers[count] < 0) break;
            ++count;
            if (count < 6 && (pos >= reply.size() || reply[pos] != ',')) break;
            if (count < 6) ++pos;
        }
        if (count == 6) {
            const long port = numbers[4] * 256 + numbers[5];
            return port > 0 ? static_cast<uint16_t>(port) : 0;
        }
        start = pos;  // skip what did not match
    }
    return 0;
}

std::string FormatEprt(const Endpoint& endpoint) {
    const char* protocol = endpoint.Family() == AF_INET6 ? "2" : "1";
    return std::string("|") + protocol + "|" + endpoint.ToString() + "|" + std::to_string(endpoint.Port()) + "|";
}

std::string FormatPort(const Endpoint& endpoint) {
    std::string address = endpoint.ToString();
    for (char& c : address) {
        if (c == '.') c = ',';
    }
    const uint16_t port = endpoint.Port();
    return address + "," + std::to_string(port >> 8) + "," + std::to_string(port & 0xFF);
}

// ---- Opening ----

uint16_t DataTransfer::PassivePort() {
    if (!m_core.epsvRefused) {
        const FtpReply reply = m_core.Command("EPSV");
        if (reply.code == 229) {
            if (const uint16_t port = ParseEpsvPort(reply.text)) return port;
            throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "malformed EPSV reply: " + reply.text);
        }
        if (reply.code >= 500) m_core.epsvRefused = true;
    }
    const FtpReply reply = m_core.Command("PASV");
    if (reply.code != 227) m_core.Refused(reply);
    if (const uint16_t port = ParsePasvPort(reply.text)) return port;
    throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "malformed PASV reply: " + reply.text);
}

Socket DataTransfer::ConnectPassive() {
    // Always the control connection's peer: an address named in the reply
    // could point the client at any host.
    Endpoint target = m_core.Peer();
    target.SetPort(PassivePort());
    return Socket::Connect(target, m_core.Options().connectTimeout);
}

Socket DataTransfer::ListenActive() {
    Socket listener = Socket::Listen(m_core.Local());
    const Endpoint local = listener.LocalEndpoint();
    if (!m_core.eprtRefused) {
        const FtpReply reply = m_core.Command("EPRT", FormatEprt(local));
        if (reply.Complete()) return listener;
        if (reply.code < 500 || local.Family() != AF_INET) m_core.Refused(reply);
        m_core.eprtRefused = true;
    }
    m_core.Expect("PORT", FormatPort(local));
    return listener;
}

std::optional<Socket> DataTransfer::AcceptFromPeer(Socket& listener, FtpReply& final) {
    // The control connection is watched too: a server that cannot connect
    // says so there (425), or drops the connection, and either ends the wait
    // at once rather than after the whole data time-out.
    auto deadline = Clock::now() + m_core.Options().dataTimeout;
    bool confirmed = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
        if (left.count() <= 0) {
            if (confirmed) return std::nullopt;
            throw NetError(ERROR_INTERNET_TIMEOUT, "no data connection from the server");
        }
        if (!confirmed && m_core.WaitForReplyOr(listener, left)) {
            final = m_core.Receive();  // an end of the stream throws 12030 and loses the connection
            if (final.Preliminary()) {
                CountPreliminary();
                continue;
            }
            if (!final.Complete()) return std::nullopt;  // the command's refusal
            confirmed = true;
            deadline = std::min(deadline, Clock::now() + kLateDataGrace);
            continue;
        }
        Endpoint peer;
        Socket socket;
        try {
            socket = listener.Accept(left, &peer);
        } catch (const NetError& error) {
            if (confirmed && error.code() == ERROR_INTERNET_TIMEOUT) return std::nullopt;  // nothing to move
            throw;
        }
        if (SameAddress(peer, m_core.Peer())) return socket;
        // Anyone else is turned away: the data must come from the server.
    }
}

void DataTransfer::CountPreliminary() {
    if (++m_preliminaries > kMaxPreliminaryReplies) {
        m_done = true;
        m_core.MarkLost();
        throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "too many preliminary replies");
    }
}

bool DataTransfer::TakeEarlyFinal(const FtpReply& reply, FtpReply* refusal) {
    if (reply.Negative()) {
        m_done = true;
        if (refusal) *refusal = reply;
        ReleaseActiveConnector();
        return false;
    }
    if (reply.Intermediate()) {
        m_done = true;
        m_core.MarkLost();  // a reply that no transfer command may give
        throw NetError(ERROR_INTERNET_EXTENDED_ERROR, reply.text);
    }
    m_final = reply;  // nothing to move, or a server that answered early
    if (!m_core.Passive()) m_eof = true;
    return true;
}

bool DataTransfer::Start(std::string_view verb, std::string_view argument, FtpReply* refusal) {
    // Refuse a bad argument before any command of the transfer goes out.
    (void)FormatCommand(verb, argument);
    // Back where names resolve before the data connection is asked for, so
    // that nothing comes between it and the command.
    m_core.ReturnIfAway(verb, argument);
    Socket data;
    Socket listener;
    if (m_core.Passive()) {
        data = ConnectPassive();
    } else {
        listener = ListenActive();
    }
    if (m_restartAt > 0) SendRestart();
    m_core.Send(verb, argument);
    m_started = true;
    const FtpReply reply = m_core.Receive();
    if (reply.Preliminary()) {
        CountPreliminary();
    } else if (!TakeEarlyFinal(reply, refusal)) {
        return false;
    }
    try {
        if (!m_core.Passive() && !m_final) {
            FtpReply final;
            if (std::optional<Socket> accepted = AcceptFromPeer(listener, final)) {
                data = std::move(*accepted);
                if (final.Complete()) m_final = final;  // confirmed before its data was read
            } else if (!TakeEarlyFinal(final, refusal)) {
                return false;
            }
        }
        if (m_core.DataProtected() && m_final && m_preliminaries == 0) {
            // Ended before it began: the server will not encrypt a connection
            // it never meant to use, and nothing may cross it in the clear.
            data.Close();
            m_eof = true;
        }
        m_core.AttachData(std::move(data));
        if (m_core.DataProtected() && m_core.Data().IsOpen()) m_core.SecureData();
    } catch (const NetError& error) {
        Abort();
        throw m_core.Translate(error);
    }
    return true;
}

void DataTransfer::SendRestart() {
    if (m_core.restRefused) throw NetError(ERROR_NOT_SUPPORTED, "the server does not restart transfers");
    const FtpReply reply = m_core.Command("REST", std::to_string(m_restartAt));
    if (reply.code != 350) {
        m_core.restRefused = true;
        throw NetError(ERROR_NOT_SUPPORTED, "the server does not restart transfers: " + Shown(reply));
    }
}

// ---- Moving data ----

void DataTransfer::KeepPace(SteadyClock::time_point began, size_t n) {
    if (m_pace.Keep(began, n, m_core.Options().dataTimeout)) return;
    Abort();
    throw NetError(ERROR_INTERNET_TIMEOUT, "the data connection moves too slowly");
}

size_t DataTransfer::Read(void* buffer, size_t n) {
    if (m_eof || m_done) return 0;
    size_t got = 0;
    const auto began = SteadyClock::now();
    try {
        got = m_core.Data().ReadSome(buffer, n, m_core.Options().dataTimeout);
    } catch (const NetError& error) {
        Abort();
        throw m_core.Translate(error);
    }
    if (got == 0) {
        m_eof = true;
        return 0;
    }
    KeepPace(began, got);
    return got;
}

void DataTransfer::Write(const void* buffer, size_t n) {
    if (m_done) throw NetError(ERROR_INTERNET_CONNECTION_ABORTED, "the transfer has ended");
    const auto began = SteadyClock::now();
    try {
        m_core.Data().WriteAll(buffer, n, m_core.Options().dataTimeout);
    } catch (const NetError& error) {
        Abort();
        throw m_core.Translate(error);
    }
    KeepPace(began, n);
}

// ---- Ending ----

FtpReply DataTransfer::ReceiveFinal() {
    FtpReply reply = m_core.Receive();
    while (reply.Preliminary()) {
        CountPreliminary();
        reply = m_core.Receive();
    }
    return reply;
}

void DataTransfer::Finish() {
    if (m_done) return;
    if (m_direction == Direction::Download && !m_eof) {
        throw NetError(ERROR_INTERNET_INTERNAL_ERROR, "download finished before its end");
    }
    // An upload's end, and on TLS either direction's, is said before closing:
    // the server must see an orderly end, not a connection that broke off.
    const bool encrypted = m_core.Data().Tls() != nullptr;
    if (m_direction == Direction::Upload || encrypted) {
        m_core.Data().ShutdownWrite(m_core.Options().dataTimeout);
    }
    // An encrypted connection stays open until the server has confirmed: the
    // server's last TLS messages lie unread in it, and closing it then would
    // reset it and could cost the server the end of an upload.
    if (!encrypted) m_core.CloseData(false);
    m_done = true;
    FtpReply reply;
    try {
        reply = m_final ? *m_final : ReceiveFinal();
    } catch (const NetError&) {
        m_core.NoteUnsettled();
        m_core.CloseData(true);
        throw;
    }
    m_core.CloseData(false);
    ReleaseActiveConnector();
    if (reply.code == 226 || reply.code == 250) return;
    m_core.NoteUnsettled();
    if (reply.code == 426) throw NetError(ERROR_INTERNET_CONNECTION_ABORTED, reply.text);
    m_core.Refused(reply);
}

void DataTransfer::Abort() noexcept {
    if (m_done || !m_started) return;
    m_done = true;
    m_core.NoteUnsettled();
    m_core.CloseData(true);
    if (m_final) {
        ReleaseActiveConnector();
        return;
    }
    try {
        // The transfer ends with one reply (426, or 226 when it had just
        // completed); reading it keeps the control connection in step.
        FtpReply reply = m_core.Receive(std::min(kAbortReplyTimeout, m_core.Options().receiveTimeout));
        for (int i = 0; reply.Preliminary() && i < kMaxPreliminaryReplies; ++i) {
            reply = m_core.Receive(std::min(kAbortReplyTimeout, m_core.Options().receiveTimeout));
        }
        if (reply.Preliminary()) {
            m_core.MarkLost();
            return;
        }
    } catch (...) {
        m_core.MarkLost();
        return;
    }
    ReleaseActiveConnector();
}

void DataTransfer::ReleaseActiveConnector() noexcept {
    // Some servers keep the object that connected an active-mode data
    // connection referenced after handing the connection on, and later (at
    // the next PORT/EPRT, PASV/EPSV, ABOR, QUIT or close of this control
    // connection) unregister its descriptor number from their event loop.
    // By then that number may belong to another client's connection, which
    // the server then never reads again: with kept connections, often one
    // of our own. An ABOR right after the transfer, while the number is
    // still free, makes such a server drop the stale object harmlessly;
    // others answer that there is nothing to abort (225/226). One reply is
    // read: a 2xx or a refusal (5xx: a server that will not take ABOR here)
    // both leave the connection in step; anything else unsettles it.
    // The transfer's own reply stays the last response the caller sees.
    if (m_core.Passive()) return;
    const std::string transferReply = m_core.LastResponse();
    try {
        m_core.Send("ABOR");
        FtpReply reply = m_core.Receive(std::min(kAbortReplyTimeout, m_core.Options().receiveTimeout));
        if (!reply.Complete() && !(reply.code >= 500 && reply.code < 600)) m_core.NoteUnsettled();
        if (reply.Preliminary()) m_core.MarkLost();  // its final reply would answer the next command
    } catch (...) {
        m_core.NoteUnsettled();  // a failed Send or Receive has lost the connection already
    }
    m_core.SetLastResponse(transferReply);
}

}  // namespace inet
