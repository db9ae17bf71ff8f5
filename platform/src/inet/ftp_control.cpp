// ftp_control.cpp - the FTP control connection.
#include "ftp_control.h"

#include "connect_policy.h"
#include "tls_channel.h"

#include <sys/socket.h>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <sstream>

namespace inet {

namespace {

// Unasked replies read off before one command: more than this many is a
// server talking out of turn without end, and the connection is given up.
constexpr int kMaxStrayReplies = 16;
// The rest of an unasked reply whose first bytes are there comes at once or
// not at all: it is not waited for as long as a reply to a command.
constexpr Millis kStrayReplyTimeout{1000};

// True when a line of text starts with the code, as a reply line does.
bool HasReplyLine(std::string_view text, std::string_view code) {
    for (size_t at = 0; at < text.size();) {
        if (text.substr(at, code.size()) == code) return true;
        const size_t lf = text.find('\n', at);
        if (lf == std::string_view::npos) break;
        at = lf + 1;
    }
    return false;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

}  // namespace

FtpFeatures ParseFeatures(const std::string& reply) {
    FtpFeatures features;
    std::istringstream lines(reply);
    std::string line;
    std::getline(lines, line);  // "211-Features:"
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] != ' ') continue;  // the closing "211 End"
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        std::string feature = Upper(line.substr(start));
        const size_t blank = feature.find(' ');
        const std::string arguments = blank == std::string::npos ? std::string() : line.substr(start + blank + 1);
        feature = feature.substr(0, blank);
        if (feature == "MLST" || feature == "MLSD") features.mlsd = true;
        if (feature == "MLST") features.mlstFacts = arguments;
        if (feature == "UTF8") features.utf8 = true;
        if (feature == "APPE") features.appe = true;
        if (feature == "REST" && Upper(arguments).find("STREAM") != std::string::npos) features.restStream = true;
        if (feature == "MDTM") features.mdtm = true;
        if (feature == "AUTH") {
            // The mechanisms, separated by ";" (or blanks on some servers).
            std::istringstream mechanisms(Upper(arguments));
            std::string mechanism;
            while (std::getline(mechanisms, mechanism, ';')) {
                std::istringstream words(mechanism);
                std::string word;
                while (words >> word) features.authTls = features.authTls || word == "TLS";
            }
        }
    }
    return features;
}

FtpCore::FtpCore(std::shared_ptr<SessionCore> sessionCore, bool passive)
    : session(std::move(sessionCore)), m_passive(passive) {}

FtpCore::~FtpCore() { Close(); }

// ---- Opening ----

void FtpCore::Open(const std::string& server, uint16_t port, const std::string& user, const std::string& password,
                   DWORD minProtection) {
    std::lock_guard<std::recursive_mutex> lock(opMutex);
    m_minProtection = minProtection;
    // Nothing goes out when a name could smuggle a second command.
    if (HasControlBytes(user)) throw NetError(ERROR_INVALID_PARAMETER, "control character in the user name");
    if (HasControlBytes(password)) throw NetError(ERROR_INVALID_PARAMETER, "control character in the password");
    if (HasControlBytes(server))
        throw NetError(ERROR_INTERNET_NAME_NOT_RESOLVED, "control character in the server name");

    std::weak_ptr<FtpCore> weak = weak_from_this();
    m_registration = session->Register([weak] {
        if (auto core = weak.lock()) core->Shutdown();
    });
    try {
        ConnectControl(server, port);
        ReadGreeting();
        Secure(server, port);
        LogIn(user, password);
        if (m_control.Tls()) ProtectData();
        AnnounceSecurity();
        ReadFeatures();
        if (m_features.utf8) Command("OPTS", "UTF8 ON");  // a refusal changes nothing
        // Neither the facts nor the type are set yet: listings and MLST ask
        // for their facts (EnsureFacts), transfers, listings and SIZE set the
        // type they need (EnsureType), so a connection that only makes or
        // removes folders or renames files spends no round trip on either.
        // Replies have been read since the handshake, so the session
        // tickets of TLS 1.3 have arrived.
        KeepTlsSession();
        m_open = true;
    } catch (const NetError& error) {
        const NetError reported = Translate(error);
        m_open = false;
        Close();
        throw reported;
    }
}

void FtpCore::ConnectControl(const std::string& server, uint16_t port) {
    Socket socket = OpenConnection(*session, server, port);
    {
        std::lock_guard<std::mutex> sockLock(m_sockMutex);
        if (m_shut) throw NetError(ERROR_INTERNET_OPERATION_CANCELLED, "the session was closed");
        m_control = std::move(socket);
    }
    m_reader.Reset(m_control);
    m_replyOwed = true;  // the greeting
    m_peer = m_control.PeerEndpoint();
    m_local = m_control.LocalEndpoint();
}

void FtpCore::ReadGreeting() {
    FtpReply reply = Receive();
    for (int i = 0; reply.Preliminary() && i < kMaxPreliminaryReplies; ++i) reply = Receive();
    if (reply.code != 220) Refused(reply);
}

void FtpCore::LogIn(const std::string& user, const std::string& password) {
    const bool anonymous = user.empty();
    FtpReply reply = Command("USER", anonymous ? "anonymous" : user);
    if (reply.Complete()) return;  // no password needed
    if (reply.code != 331) {
        throw NetError(reply.code == 332 ? ERROR_INTERNET_LOGIN_FAILURE : ERROR_INTERNET_INCORRECT_USER_NAME,
                       reply.text);
    }
    reply = Command("PASS", anonymous && password.empty() ? "anonymous@" : password);
    if (reply.Complete()) return;
    throw NetError(reply.code == 332 ? ERROR_INTERNET_LOGIN_FAILURE : ERROR_INTERNET_INCORRECT_PASSWORD, reply.text);
}

void FtpCore::ReadFeatures() {
    // Asked once per connection: the answer that told whether TLS is offered
    // stands after the log-in too. The features only choose among commands
    // that all have their fallbacks, so one read in the clear can cost a
    // round trip at worst, never a secret.
    if (m_featuresRead) return;
    const FtpReply reply = Command("FEAT");
    if (!reply.Complete()) return;  // an old server (or one that answers only after the log-in)
    m_features = ParseFeatures(reply.text);
    m_featuresRead = true;
}

void FtpCore::EnsureFacts() {
    if (m_factsAsked) return;
    m_factsAsked = true;
    // The mode bits tell read-only files; servers often leave them out of
    // MLSD unless asked. Only facts the server offers are asked for.
    std::string wanted;
    const std::string offered = Upper(m_features.mlstFacts);
    for (const char* fact : {"type", "size", "modify", "perm", "unix.mode"}) {
        const std::string name = Upper(fact);
        size_t at = offered.find(name);
        while (at != std::string::npos && at > 0 && offered[at - 1] != ';') at = offered.find(name, at + 1);
        if (at == std::string::npos) continue;
        const char after = at + name.size() < offered.size() ? offered[at + name.size()] : ';';
        if (after == ';' || after == '*') wanted += std::string(fact) + ";";
    }
    if (wanted.find("unix.mode") != std::string::npos) Command("OPTS", "MLST " + wanted);
}

// ---- Commands ----

void FtpCore::CheckUsable(bool ownTransfer) const {
    if (m_shut) throw NetError(ERROR_INVALID_HANDLE, "the connection was closed");
    if (m_lost) throw NetError(ERROR_INTERNET_CONNECTION_ABORTED, "the connection to the server was lost");
    if (!m_open) throw NetError(ERROR_INVALID_HANDLE, "the connection is not open");
    if (transferOpen && !ownTransfer) {
        throw NetError(ERROR_FTP_TRANSFER_IN_PROGRESS, "a file transfer is in progress on the connection");
    }
}

bool FtpCore::IsConnected() {
    if (!m_open || m_lost || m_shut) return false;
    // An operation in progress finds a loss itself; it is not disturbed.
    std::unique_lock<std::recursive_mutex> lock(opMutex, std::try_to_lock);
    if (!lock.owns_lock() || transferOpen || m_replyOwed) return true;
    if (!ControlGone()) return true;
    LoseControl();
    // The callback may ask this object again, from this thread or another.
    lock.unlock();
    AnnounceClosed();
    return false;
}

bool FtpCore::IsIdle() {
    if (!m_open || m_lost || m_shut || transferOpen || m_unsettled) return false;
    std::unique_lock<std::recursive_mutex> lock(opMutex, std::try_to_lock);
    return lock.owns_lock() && !transferOpen && !m_replyOwed;
}

bool FtpCore::ControlGone() {
    if (!m_control.IsOpen()) return true;
    std::string seen(m_reader.Buffered());
    std::string peeked;
    if (m_control.InputNow(&peeked) == InputState::Ended) return true;  // closed, reset or broken
    // Other unasked bytes stay for the next command to read off.
    return HasReplyLine(seen + peeked, "421");
}

bool FtpCore::ReplyWaiting() { return !m_reader.Buffered().empty() || m_control.InputNow() != InputState::Nothing; }

void FtpCore::DrainStrayReplies() {
    // A reply that came late (the 226 of a transfer given up) or unasked
    // would otherwise answer the next command, and every reply after it
    // the command before.
    if (m_replyOwed) return;
    for (int count = 0; ReplyWaiting(); ++count) {
        if (count >= kMaxStrayReplies) {
            MarkLost();
            throw NetError(ERROR_INTERNET_CONNECTION_ABORTED, "the server keeps sending replies nobody asked for");
        }
        FtpReply stray;
        try {
            stray = ReadReply(m_reader, std::min(kStrayReplyTimeout, Options().receiveTimeout));
        } catch (const NetError& error) {
            MarkLost();
            Rethrow(error.code() == ERROR_INTERNET_TIMEOUT
                        ? NetError(ERROR_INTERNET_CONNECTION_ABORTED, "an unasked reply was cut off")
                        : error);
        }
        if (stray.code == 421) LostWith(stray);
    }
}

void FtpCore::Send(std::string_view verb, std::string_view argument) {
    const std::string line = FormatCommand(verb, argument);  // refuses control bytes before anything is sent
    if (!m_control.IsOpen()) throw NetError(ERROR_INTERNET_CONNECTION_ABORTED, "no control connection");
    DrainStrayReplies();
    Notify(INTERNET_STATUS_SENDING_REQUEST);
    try {
        m_control.WriteAll(line.data(), line.size(), Options().sendTimeout);
    } catch (const NetError& error) {
        MarkLost();
        Rethrow(error);
    }
    m_replyOwed = true;
    DWORD sent = static_cast<DWORD>(line.size());
    Notify(INTERNET_STATUS_REQUEST_SENT, &sent, sizeof sent);
}

FtpReply FtpCore::Receive(Millis timeout) {
    if (!m_control.IsOpen()) throw NetError(ERROR_INTERNET_CONNECTION_ABORTED, "no control connection");
    Notify(INTERNET_STATUS_RECEIVING_RESPONSE);
    FtpReply reply;
    try {
        reply = ReadReply(m_reader, timeout);
    } catch (const NetError& error) {
        MarkLost();
        if (error.code() == ERROR_INTERNET_EXTENDED_ERROR) SetLastResponse(error.what());
        Rethrow(error);
    }
    SetLastResponse(reply.text);
    m_replyOwed = reply.Preliminary();
    DWORD received = static_cast<DWORD>(reply.text.size());
    Notify(INTERNET_STATUS_RESPONSE_RECEIVED, &received, sizeof received);
    // Whatever the command, 421 means the server is closing the connection.
    if (reply.code == 421) LostWith(reply);
    ++m_repliesRead;
    return reply;
}

void FtpCore::LostWith(const FtpReply& reply) {
    SetLastResponse(reply.text);
    MarkLost();
    Rethrow(NetError(ERROR_INTERNET_CONNECTION_ABORTED, reply.text));
}

bool FtpCore::WaitForReplyOr(const Socket& other, Millis timeout) {
    if (!m_control.IsOpen()) throw NetError(ERROR_INTERNET_CONNECTION_ABORTED, "no control connection");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (!m_reader.Buffered().empty()) return true;
        // Decrypted bytes may wait inside the channel with nothing left on the socket.
        if (m_control.Tls() && m_control.Tls()->HasBuffered() && m_control.InputNow() != InputState::Nothing) {
            return true;
        }
        // The other socket first: what is ready there was ready before a reply
        // that follows it could be sent.
        const Millis left = std::chrono::ceil<Millis>(deadline - std::chrono::steady_clock::now());
        if (WaitReadable({other.fd(), m_control.fd()}, left) == 0) return false;
        // Readable is a reply, except on TLS where it may be a handshake message
        // or part of a record: then the wait goes on.
        if (m_control.InputNow() != InputState::Nothing) return true;
    }
}

FtpReply FtpCore::Command(std::string_view verb, std::string_view argument) {
    ReturnIfAway(verb, argument);
    Send(verb, argument);
    FtpReply reply = Receive();
    for (int i = 0; reply.Preliminary(); ++i) {
        if (i >= kMaxPreliminaryReplies) {
            MarkLost();
            throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "too many preliminary replies");
        }
        reply = Receive();
    }
    return reply;
}

FtpReply FtpCore::Expect(std::string_view verb, std::string_view argument) {
    FtpReply reply = Command(verb, argument);
    if (reply.Negative()) Refused(reply);
    return reply;
}

void FtpCore::EnsureType(char type) {
    if (m_type == type) return;
    const char argument[2] = {type, '\0'};
    Expect("TYPE", argument);
    m_type = type;
}

void FtpCore::ReturnIfAway(std::string_view verb, std::string_view argument) {
    if (!awayFromCurrent || !DependsOnCurrentFolder(verb, argument)) return;
    awayFromCurrent = false;
    const std::string back = *currentFolder;
    const FtpReply returned = Command("CWD", back);
    if (returned.Negative()) {
        // Nobody knows where the connection stands now: it is not used again.
        currentFolder.reset();
        MarkLost();
        throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "the way back to " + back + " was refused: " + Shown(returned));
    }
}

const std::string& FtpCore::KnownFolder() {
    if (!currentFolder) currentFolder = QuotedPath(Expect("PWD").text);
    return *currentFolder;
}

void FtpCore::Refused(const FtpReply& reply) { throw NetError(ERROR_INTERNET_EXTENDED_ERROR, reply.text); }

std::string FtpCore::LastResponse() const {
    std::lock_guard<std::mutex> lock(m_responseMutex);
    return m_lastResponse;
}

void FtpCore::SetLastResponse(std::string text) {
    std::lock_guard<std::mutex> lock(m_responseMutex);
    m_lastResponse = std::move(text);
}

// ---- Data connection slot ----

void FtpCore::AttachData(Socket socket) {
    std::lock_guard<std::mutex> lock(m_sockMutex);
    m_data = std::move(socket);
    if (m_shut) m_data.ShutdownBoth();
}

void FtpCore::CloseData(bool abortive) {
    std::lock_guard<std::mutex> lock(m_sockMutex);
    if (abortive && m_data.IsOpen()) {
        // A reset, not an orderly end: the server must not take a cut-off
        // upload for a whole file.
        const linger reset{1, 0};
        ::setsockopt(m_data.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    m_data.Close();
}

// ---- Closing ----

void FtpCore::MarkLost() {
    LoseControl();
    AnnounceClosed();
}

void FtpCore::LoseControl() {
    m_lost = true;
    std::lock_guard<std::mutex> lock(m_sockMutex);
    m_control.Close();
    m_data.Close();
}

void FtpCore::AnnounceClosed() {
    if (m_closeAnnounced.exchange(true)) return;
    Notify(INTERNET_STATUS_CLOSING_CONNECTION);
    Notify(INTERNET_STATUS_CONNECTION_CLOSED);
}

NetError FtpCore::Translate(const NetError& error) const {
    if (m_shut && error.code() != ERROR_INVALID_HANDLE) {
        return NetError(ERROR_INTERNET_OPERATION_CANCELLED, "the connection was closed while in use");
    }
    return error;
}

void FtpCore::Rethrow(const NetError& error) { throw Translate(error); }

void FtpCore::Shutdown() {
    std::lock_guard<std::mutex> lock(m_sockMutex);
    m_shut = true;
    m_control.ShutdownBoth();
    m_data.ShutdownBoth();
}

void FtpCore::Close() {
    // A thread blocked on the connection is woken first; the lock is then ours.
    std::unique_lock<std::recursive_mutex> lock(opMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        Shutdown();
        lock.lock();
    }
    if (m_registration != 0) {
        session->Unregister(m_registration);
        m_registration = 0;
    }
    if (!m_control.IsOpen()) return;  // never opened, closed, or lost (and so announced)
    const bool announce = !m_closeAnnounced.exchange(true);
    if (announce) Notify(INTERNET_STATUS_CLOSING_CONNECTION);
    CloseData(true);
    if (m_open && !m_lost && !m_shut && !transferOpen) {
        try {
            // A courtesy, not waited for: the server ends the session when
            // it reads QUIT or sees the connection close, whatever it answers.
            Send("QUIT");
        } catch (const NetError&) {
            // the goodbye is best effort
        }
    }
    {
        std::lock_guard<std::mutex> sockLock(m_sockMutex);
        m_control.Close();
        m_shut = true;
    }
    m_open = false;
    if (announce) Notify(INTERNET_STATUS_CONNECTION_CLOSED);
}

}  // namespace inet
