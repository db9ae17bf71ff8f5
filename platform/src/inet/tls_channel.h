// tls_channel.h - TLS as the client over a connected non-blocking socket:
// OpenSSL 3, TLS 1.2 or later, the server's certificate checked against the
// trusted authorities (tls_context.h) and against the server's name or
// address. Every blocking step waits in poll() under a time-out and watches
// the thread's stop descriptor, like the plain socket's (socket.h); nothing
// spins. A Socket carries its channel once attached (Socket::AttachTls).
#pragma once

#include "socket.h"

#include <memory>
#include <string>

struct ssl_st;
struct ssl_session_st;

namespace inet {

struct TlsTransport;  // the descriptor, for the channel's BIO

// A session to resume on a further connection to the same server: FTP data
// connections resume the control connection's (servers may insist on it).
using TlsSession = std::shared_ptr<ssl_session_st>;

struct TlsTarget {
    std::string host;  // the name or address the certificate must be for
    // false: a certificate that does not verify still encrypts, and the
    // outcome says so; true: it fails the handshake.
    bool requireVerified = true;
    TlsSession resume;  // may be null
};

// What a handshake established.
struct TlsOutcome {
    std::string host;
    std::string version;  // "TLSv1.3"
    std::string cipher;   // "TLS_AES_256_GCM_SHA384"
    bool verified = false;
    std::string verifyProblem;  // why the certificate did not verify
    bool resumed = false;

    // "encrypted and verified: ..." or "encrypted but NOT verified: ...", the
    // wording of INTERNET_STATUS_CONNECTION_SECURITY.
    std::string Describe() const;
};

class TlsChannel {
public:
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    // Runs the client handshake on fd (which stays the caller's) within
    // timeout. Throws NetError: ERROR_INTERNET_SEC_CERT_ERRORS when the
    // certificate must verify and does not (the reason in the text),
    // ERROR_INTERNET_SECURITY_CHANNEL_ERROR for any other failed handshake,
    // 12002 on time-out, 995 when the thread is asked to stop.
    static std::unique_ptr<TlsChannel> Connect(int fd, const TlsTarget& target, Millis timeout);

    // Up to n bytes; 0 once the server ended the stream with its close_notify.
    // Throws NetError: 12002 when nothing arrives within timeout, 12030 on a
    // reset or when the stream ends without close_notify (it may have been
    // cut off), ERROR_INTERNET_SECURITY_CHANNEL_ERROR on a damaged record.
    size_t Read(void* buf, size_t n, Millis timeout);
    // Writes everything; no progress within timeout throws 12002.
    void Write(const void* buf, size_t n, Millis timeout);
    // Says this side's orderly end (close_notify), waiting at most timeout
    // to get it out. Never throws; an abandoned stream must not call it, so
    // that the server cannot take a cut-off upload for a whole one.
    void SendCloseNotify(Millis timeout) noexcept;

    // Without waiting: whether decrypted bytes can be read now (the first of
    // them in *peeked when given), the stream has ended or failed, or nothing
    // is there yet (also when only handshake messages or part of a record came).
    InputState Probe(std::string* peeked);
    // Whether bytes received from the socket wait inside the channel.
    bool HasBuffered() const;

    const TlsOutcome& Outcome() const { return m_outcome; }
    // The session to resume on another connection, or null.
    TlsSession Session() const;

private:
    TlsChannel(ssl_st* ssl, std::unique_ptr<TlsTransport> transport);
    void Handshake(const TlsTarget& target, Millis timeout);
    std::string VerifyProblem(long verify, bool hasCertificate) const;
    [[noreturn]] void FailHandshake(const TlsTarget& target);
    [[noreturn]] void Fail(const char* step, int sslError);
    // Waits for what the last call wanted: readable, or writable.
    void WaitAs(int sslError, Millis timeout) const;

    ssl_st* m_ssl;
    std::unique_ptr<TlsTransport> m_transport;
    TlsOutcome m_outcome;
    std::string m_trustProblem;  // why no certificate can verify, or empty
    bool m_failed = false;       // a fatal error: no orderly end, no more input
};

}  // namespace inet
