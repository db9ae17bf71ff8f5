// ftp_control.h - the control connection of an FTP connection: log-in,
// features, commands and replies, and the state that finds and file streams
// opened on the connection share with it.
//
// Threads: public operations lock opMutex, so two threads using one
// connection take turns. Shutdown() may be called from any thread at any time
// (it only shuts the sockets down); closing a socket's descriptor happens
// under sockMutex so it never races with such a shutdown. IsConnected() too
// may be called from any thread at any time: it never waits for the lock.
//
// Closing: however the connection ends (Close(), or lost: the server closed
// or reset it, said 421, or left the reply stream out of step), the owner
// hears INTERNET_STATUS_CLOSING_CONNECTION and INTERNET_STATUS_CONNECTION_CLOSED
// once, from the thread that found out, with no lock of this object held but
// the operation's own opMutex.
#pragma once

#include "ftp_reply.h"
#include "session_core.h"
#include "socket.h"
#include "tls_settings.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace inet {

// What the server's FEAT reply offers.
struct FtpFeatures {
    bool mlsd = false;      // MLSD and MLST (RFC 3659)
    std::string mlstFacts;  // the facts the server offers, as FEAT lists them
    bool utf8 = false;
    bool authTls = false;  // AUTH TLS (RFC 4217), as in "AUTH TLS" or "AUTH SSL;TLS"
    // APPE listed. Few servers list it (it is a command of the base protocol),
    // so a server that does not is asked all the same (FtpCore::appeRefused).
    bool appe = false;
    // REST STREAM listed: a transfer may start at an offset of the file
    // (RFC 3659), so a broken one can go on where it stopped.
    bool restStream = false;
    bool mdtm = false;  // MDTM: a file's modification time
};

// The features a FEAT reply lists (its whole text, every line).
FtpFeatures ParseFeatures(const std::string& reply);

struct FtpCore : std::enable_shared_from_this<FtpCore> {
    FtpCore(std::shared_ptr<SessionCore> session, bool passive);
    ~FtpCore();
    FtpCore(const FtpCore&) = delete;
    FtpCore& operator=(const FtpCore&) = delete;

    // Resolves, connects (with the session's retries), reads the greeting,
    // encrypts the connection as the TLS policy says (tls_settings.h; the
    // password goes out only once that is settled), logs in and prepares
    // binary transfers. Throws NetError: 12007, 12029, 12002, 12030,
    // 12013 (user name refused), 12014 (password refused), 12015 (an account
    // was asked for), 12003 (other refusal), ERROR_FTP_TLS_REQUIRED (the
    // policy is require and TLS or a verified certificate could not be had:
    // the text says which), ERROR_INTERNET_SECURITY_CHANNEL_ERROR (the server
    // agreed to TLS but the handshake failed: never retried in the clear).
    // minProtection: the least FTP_PROTECTION_ level the connection may have
    // (GetFtpConnection in afxinet.h); short of it, ERROR_FTP_TLS_REQUIRED.
    void Open(const std::string& server, uint16_t port, const std::string& user, const std::string& password,
              DWORD minProtection = FTP_PROTECTION_NONE);

    // Says goodbye and releases the sockets. Never throws; safe to repeat.
    void Close();
    // From any thread: ends whatever blocks on the connection's sockets.
    void Shutdown();

    // Throws NetError unless a new operation may start now; a file stream in
    // progress excludes every other operation but its own.
    void CheckUsable(bool ownTransfer = false) const;

    // True while logged in and neither closed nor lost. When no operation
    // holds the connection, also looks at the control socket without waiting:
    // a server that closed it or said 421 makes the connection lost (with its
    // closing notifications) and the answer false.
    bool IsConnected();
    // True while logged in, neither closed nor lost, with no reply owed, no
    // file stream open, no operation holding the connection and nothing
    // unsettled on it (NoteUnsettled). Never waits.
    bool IsIdle();
    // A transfer was abandoned or failed on the connection. Its control
    // stream was read up to the transfer's end, so the operation in progress
    // goes on; but a server may still send a late second reply or keep a
    // stale data connector, so the connection is never handed to another
    // user as idle (IsIdle answers false from now on).
    void NoteUnsettled() { m_unsettled = true; }
    // Final replies read so far (a 421 not counted): a user that took the
    // connection sees whether its first command got an answer.
    uint64_t RepliesRead() const { return m_repliesRead.load(); }

    // Sends one command. Replies that came unasked before it are read off
    // first (a 421 or the end of the stream among them loses the connection:
    // NetError 12030). Throws NetError; a failure marks the connection lost.
    void Send(std::string_view verb, std::string_view argument = {});
    // Reads one reply and keeps it as the last response. A 421 (the server is
    // closing) loses the connection and throws NetError 12030. Throws like Send.
    FtpReply Receive(Millis timeout);
    FtpReply Receive() { return Receive(Options().receiveTimeout); }
    // Sends a command and reads replies up to the first that is not
    // preliminary; refusals come back as replies, not as errors.
    FtpReply Command(std::string_view verb, std::string_view argument = {});
    // As Command, but a reply outside 2xx/3xx throws NetError 12003.
    FtpReply Expect(std::string_view verb, std::string_view argument = {});
    // Sets the transfer type ('I' or 'A') when it differs from the current
    // one; none is set at the log-in.
    void EnsureType(char type);
    // The current folder: as kept in currentFolder, else asked with PWD (and
    // kept). Throws like Expect.
    const std::string& KnownFolder();
    // Before a command: when a visit left the connection elsewhere and the
    // command depends on the current folder, goes back to it (CWD). A refused
    // way back loses the connection (NetError 12003).
    void ReturnIfAway(std::string_view verb, std::string_view argument);
    // Asks, once per connection and only where FEAT offers them, for the MLST
    // facts the listings read (the mode bits among them, which servers often
    // leave out unless asked). Before the first MLSD, and the first MLST
    // whose entry is shown as a listing's; a lookup that only asks whether a
    // path is there and what it is needs the default facts alone.
    void EnsureFacts();

    // Throws NetError 12003 with the reply as the last response.
    [[noreturn]] void Refused(const FtpReply& reply);
    // Closes the control socket after a failure that leaves the reply stream
    // out of step, so later operations fail at once, and tells the owner that
    // the connection closed (once per connection).
    void MarkLost();
    // Waits until other is readable or a reply arrives on the control
    // connection (true). Throws NetError 12002 on time-out, 995 on a stop.
    bool WaitForReplyOr(const Socket& other, Millis timeout);
    // Turns an error seen after Shutdown() into the cancellation it is.
    NetError Translate(const NetError& error) const;

    // The data connection of the transfer in progress (see ftp_data.h).
    void AttachData(Socket socket);
    // Encrypts the attached data connection, resuming the control
    // connection's TLS session. Throws NetError (tls_channel.h).
    void SecureData();
    // Whether data connections are to be encrypted (PROT P was accepted).
    bool DataProtected() const { return m_dataProtected; }
    // How the connection is protected, as announced with
    // INTERNET_STATUS_CONNECTION_SECURITY; empty before it is settled.
    std::string Security() const;
    // The FTP_PROTECTION_ level announced with it; NONE before.
    DWORD Protection() const;
    // The control connection's handshake resumed an earlier session.
    bool TlsResumed() const;
    void CloseData(bool abortive);
    Socket& Data() { return m_data; }

    void Notify(DWORD status, const void* data = nullptr, DWORD length = 0) { session->Notify(status, data, length); }
    void Notify(DWORD status, const std::string& text) { session->Notify(status, text); }
    inet::Options Options() const { return session->GetOptions(); }

    std::string LastResponse() const;
    // For failures the layer finds itself, such as a listing over its bounds.
    void SetLastResponse(std::string text);
    bool Passive() const { return m_passive; }
    const Endpoint& Peer() const { return m_peer; }
    const Endpoint& Local() const { return m_local; }
    const FtpFeatures& Features() const { return m_features; }

    std::shared_ptr<SessionCore> session;
    mutable std::recursive_mutex opMutex;

    // Set while a file stream holds the connection for its transfer.
    std::atomic<bool> transferOpen{false};
    // Fallbacks learnt from refusals, so they are not asked again.
    bool epsvRefused = false;
    bool eprtRefused = false;
    // The current folder as the last PWD named it, kept until a CWD; none
    // before the first PWD. Under opMutex.
    std::optional<std::string> currentFolder;
    // A folder visit (VisitFolder) left the connection in another folder than
    // currentFolder, the one relative names resolve against: the next command
    // that depends on it goes back first (ReturnIfAway). Under opMutex.
    bool awayFromCurrent = false;
    // APPE answered "not understood" or "not implemented" (500, 502) by a
    // server whose FEAT does not list it.
    bool appeRefused = false;
    bool mlstRefused = false;  // FEAT offered it, the server did not know it
    bool sizeRefused = false;
    bool restRefused = false;  // REST answered other than 350: no restart on this connection
    bool mdtmRefused = false;
    bool listAllRefused = false;  // "LIST -a" (ftp_list_transfer.h)

private:
    void ConnectControl(const std::string& server, uint16_t port);
    void ReadGreeting();
    void LogIn(const std::string& user, const std::string& password);
    void ReadFeatures();
    // The TLS steps (ftp_security.cpp).
    void Secure(const std::string& server, uint16_t port);
    bool OffersTls();
    void ReconnectInTheClear(const std::string& server, uint16_t port, const NetError& why);
    void StartTls();
    void ProtectData();
    void AnnounceSecurity();
    // Keeps the control connection's TLS session for later connections to the server.
    void KeepTlsSession();
    [[noreturn]] void FailRequired(const std::string& why) const;
    [[noreturn]] void Rethrow(const NetError& error);
    [[noreturn]] void LostWith(const FtpReply& reply);
    bool ReplyWaiting();
    void DrainStrayReplies();
    bool ControlGone();
    void LoseControl();
    void AnnounceClosed();

    bool m_passive;
    Socket m_control;
    BufferedReader m_reader{m_control};
    Socket m_data;
    std::mutex m_sockMutex;
    std::atomic<bool> m_shut{false};
    std::atomic<bool> m_open{false};            // logged in and not closed
    std::atomic<bool> m_lost{false};            // the control connection failed
    std::atomic<bool> m_closeAnnounced{false};  // 50 and 51 were sent
    std::atomic<bool> m_unsettled{false};       // NoteUnsettled
    std::atomic<uint64_t> m_repliesRead{0};
    bool m_replyOwed = false;                   // a command (or the greeting) awaits its final reply
    char m_type = 0;                            // current transfer type
    Endpoint m_peer, m_local;
    FtpFeatures m_features;
    bool m_featuresRead = false;  // FEAT answered; not asked again
    bool m_factsAsked = false;    // EnsureFacts has run
    // TLS: the policy this connection was opened under, the name its
    // certificate must carry, what the handshake gave, and the data's fate.
    TlsSettings m_tls;
    std::string m_server;
    std::string m_tlsPeer;  // "server:port", whose TLS session a later connection resumes
    DWORD m_minProtection = FTP_PROTECTION_NONE;  // the caller's least (Open)
    bool m_mustEncrypt = false;                   // the policy or the caller's least demand TLS
    bool m_mustVerify = false;                    // ... and a verified certificate
    bool m_controlVerified = false;
    bool m_dataProtected = false;
    std::string m_securityDraft;  // written while opening, announced when settled
    std::string m_security;       // as announced; under m_responseMutex
    DWORD m_protection = FTP_PROTECTION_NONE;  // as announced; under m_responseMutex
    mutable std::mutex m_responseMutex;
    std::string m_lastResponse;
    uint64_t m_registration = 0;
};

// Runs an operation of the connection with its lock held.
template <class F>
auto WithCore(FtpCore& core, F&& f) {
    std::lock_guard<std::recursive_mutex> lock(core.opMutex);
    core.CheckUsable();
    return f();
}

}  // namespace inet
