// tls_channel.cpp - TLS client streams over non-blocking sockets.
#include "tls_channel.h"

#include "tls_context.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace inet {

// What the channel's BIO reads and writes through: the descriptor, and the
// error of the last failed system call, which OpenSSL does not keep.
struct TlsTransport {
    // Connect sets this to the caller's descriptor. No BIO destroy method is installed, so freeing
    // the BIO does not close it.
    int fd = -1;
    // Handshake, Read, Write and Probe reset this to 0 before each OpenSSL call, so a nonzero
    // value after a failure comes from that call. FailHandshake and Fail turn it into strerror
    // text.
    int lastErrno = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

// Bytes Probe() looks at; a reply code starts a line, so a few suffice.
constexpr size_t kProbeBytes = 512;

// ---- The BIO: send() without SIGPIPE, recv(), nothing else ----
//
// OpenSSL's own socket BIO writes with write(), which raises SIGPIPE when the
// server has gone; a host must not die of that.

TlsTransport& TransportOf(BIO* bio) { return *static_cast<TlsTransport*>(BIO_get_data(bio)); }

// EINTR is treated like EAGAIN. The caller then polls and retries the same OpenSSL call rather
// than failing.
bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

int TransportWrite(BIO* bio, const char* data, int length) {
    TlsTransport& transport = TransportOf(bio);
    BIO_clear_retry_flags(bio);
    // MSG_NOSIGNAL makes a send to a vanished peer fail with EPIPE instead of raising SIGPIPE.
    const ssize_t sent = ::send(transport.fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<int>(sent);
    if (WouldBlock(errno)) {
        // The retry flag makes SSL_get_error answer SSL_ERROR_WANT_WRITE, which WaitAs turns into
        // a poll for POLLOUT.
        BIO_set_retry_write(bio);
    } else {
        // Without a retry flag, OpenSSL treats the -1 as a hard failure. The errno kept here is
        // what Fail reports as a lost connection.
        transport.lastErrno = errno;
    }
    return -1;
}

int TransportRead(BIO* bio, char* data, int length) {
    TlsTransport& transport = TransportOf(bio);
    BIO_clear_retry_flags(bio);
    const ssize_t got = ::recv(transport.fd, data, static_cast<size_t>(length), 0);
    if (got >= 0) return static_cast<int>(got);  // 0: the peer closed the connection
    if (WouldBlock(errno)) {
        BIO_set_retry_read(bio);
    } else {
        transport.lastErrno = errno;
    }
    return -1;
}

// Every send goes straight to the socket, so there is nothing to flush. Answering 1 lets OpenSSL's
// flushes succeed; every other control answers 0, meaning unsupported.
long TransportControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int TransportCreate(BIO* bio) {
    // The BIO is usable at once. Its data, the TlsTransport, is attached later by Connect with
    // BIO_set_data.
    BIO_set_init(bio, 1);
    return 1;
}

const BIO_METHOD* TransportMethod() {
    static BIO_METHOD* method = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        // The method is built once per process. If allocation fails it stays null for good, and
        // every Connect then throws ERROR_INTERNET_SECURITY_CHANNEL_ERROR.
        method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "doz socket");
        if (method == nullptr) return;
        BIO_meth_set_write(method, TransportWrite);
        BIO_meth_set_read(method, TransportRead);
        BIO_meth_set_ctrl(method, TransportControl);
        BIO_meth_set_create(method, TransportCreate);
    });
    return method;
}

std::string OpenSslErrorText() {
    char text[256] = "";
    // The newest queued error is peeked, not removed. An empty queue gives "", which FailHandshake
    // uses to fall back to errno or end-of-stream text.
    if (const unsigned long code = ERR_peek_last_error()) ERR_error_string_n(code, text, sizeof text);
    return text;
}

bool IsAddress(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// The certificate must be for this name or address: the handshake checks it
// as part of the chain (X509_V_ERR_HOSTNAME_MISMATCH, _IP_ADDRESS_MISMATCH).
bool NameTheServer(SSL* ssl, const std::string& host) {
    // A literal address is matched against the certificate's IP entries and is sent without SNI,
    // which carries names only.
    if (IsAddress(host)) return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str()) == 1;
    // A wildcard must be a whole label: "*.example.org" can match, "f*.example.org" cannot.
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    return SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 && SSL_set1_host(ssl, host.c_str()) == 1;
}

Millis Left(Clock::time_point deadline) {
    // Rounding up turns 0.4 ms left into 1 ms rather than 0. A deadline already past gives 0 ms,
    // so the next wait times out unless the descriptor is ready.
    return std::chrono::ceil<Millis>(std::max(deadline - Clock::now(), Clock::duration::zero()));
}

}  // namespace

// ---- TlsOutcome ----

std::string TlsOutcome::Describe() const {
    const std::string how = version + " (" + cipher + "), certificate of '" + host + "'";
    // For example: "encrypted and verified: TLSv1.3 (TLS_AES_256_GCM_SHA384), certificate of 'h'
    // verified".
    if (verified) return "encrypted and verified: " + how + " verified";
    return "encrypted but NOT verified: " + how + " not verified (" + verifyProblem + ")";
}

// ---- TlsChannel ----

TlsChannel::TlsChannel(ssl_st* ssl, std::unique_ptr<TlsTransport> transport)
    : m_ssl(ssl), m_transport(std::move(transport)) {}

// SSL_free also frees the BIO. m_transport is destroyed only after this body runs, so the BIO's
// data pointer stays valid throughout.
TlsChannel::~TlsChannel() { SSL_free(m_ssl); }

std::unique_ptr<TlsChannel> TlsChannel::Connect(int fd, const TlsTarget& target, Millis timeout) {
    const TlsContext context = ClientContext();
    // Clearing the queue first means OpenSslErrorText describes only this connection's failure.
    ERR_clear_error();
    SSL* ssl = SSL_new(context.ctx.get());
    BIO* bio = TransportMethod() != nullptr ? BIO_new(TransportMethod()) : nullptr;
    if (ssl == nullptr || bio == nullptr) {
        SSL_free(ssl);
        BIO_free(bio);
        throw NetError(ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "no TLS connection object: " + OpenSslErrorText());
    }
    auto transport = std::make_unique<TlsTransport>();
    transport->fd = fd;
    // The transport lives on the heap, so this pointer stays valid after the unique_ptr moves into
    // the channel.
    BIO_set_data(bio, transport.get());
    SSL_set_bio(ssl, bio, bio);  // the SSL owns the BIO from here on
    std::unique_ptr<TlsChannel> channel(new TlsChannel(ssl, std::move(transport)));
    channel->m_trustProblem = context.trustProblem;
    // If the handshake throws, the unique_ptr frees the channel, its SSL and its BIO; fd stays
    // open for the caller.
    channel->Handshake(target, timeout);
    return channel;
}

void TlsChannel::Handshake(const TlsTarget& target, Millis timeout) {
    if (!NameTheServer(m_ssl, target.host)) {
        throw NetError(ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "cannot check certificates for '" + target.host + "'");
    }
    // With SSL_VERIFY_NONE, OpenSSL still checks the chain and name and records the result without
    // failing the handshake. That recorded result fills m_outcome.verified below.
    SSL_set_verify(m_ssl, target.requireVerified ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    if (target.resume) SSL_set_session(m_ssl, target.resume.get());
    m_outcome.host = target.host;

    // One deadline covers the whole handshake. Read and Write, by contrast, give each wait the
    // full timeout.
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        ERR_clear_error();
        m_transport->lastErrno = 0;
        const int rc = SSL_connect(m_ssl);
        if (rc == 1) break;
        const int error = SSL_get_error(m_ssl, rc);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) FailHandshake(target);
        WaitAs(error, Left(deadline));
    }
    m_outcome.version = SSL_get_version(m_ssl);
    m_outcome.cipher = SSL_get_cipher_name(m_ssl);
    m_outcome.resumed = SSL_session_reused(m_ssl) == 1;
    const long verify = SSL_get_verify_result(m_ssl);
    const bool hasCertificate = SSL_get0_peer_certificate(m_ssl) != nullptr;
    // SSL_get_verify_result answers X509_V_OK even when no certificate was presented, so a
    // certificate is required as well.
    m_outcome.verified = verify == X509_V_OK && hasCertificate;
    if (!m_outcome.verified) m_outcome.verifyProblem = VerifyProblem(verify, hasCertificate);
}

std::string TlsChannel::VerifyProblem(long verify, bool hasCertificate) const {
    // For example: "unable to get local issuer certificate", followed by "; " and the context's
    // trust problem when there is one.
    std::string problem = hasCertificate ? X509_verify_cert_error_string(verify) : "the server showed no certificate";
    if (!m_trustProblem.empty()) problem += "; " + m_trustProblem;
    return problem;
}

void TlsChannel::FailHandshake(const TlsTarget& target) {
    m_failed = true;
    const long verify = SSL_get_verify_result(m_ssl);
    // A failed verification only becomes a certificate error when verification was required.
    // Otherwise it could not have stopped the handshake.
    if (target.requireVerified && verify != X509_V_OK) {
        throw NetError(ERROR_INTERNET_SEC_CERT_ERRORS,
                       "the certificate of '" + target.host + "' did not verify: " + VerifyProblem(verify, true));
    }
    std::string reason = OpenSslErrorText();
    if (reason.empty()) {
        // The reason is chosen in order: OpenSSL's text, then the socket error, then an end of
        // stream with neither.
        reason =
            m_transport->lastErrno != 0 ? std::strerror(m_transport->lastErrno) : "the server closed the connection";
    }
    throw NetError(ERROR_INTERNET_SECURITY_CHANNEL_ERROR,
                   "the TLS handshake with '" + target.host + "' failed: " + reason);
}

void TlsChannel::WaitAs(int sslError, Millis timeout) const {
    // WaitForEvents throws 12002 on time-out and 995 on a stop request; either leaves the OpenSSL
    // call unfinished.
    WaitForEvents(m_transport->fd, sslError == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN, timeout);
}

void TlsChannel::Fail(const char* step, int sslError) {
    m_failed = true;
    const int err = m_transport->lastErrno;
    // A reset is a lost connection like any other; the text says which.
    if (err != 0) throw NetError(ERROR_INTERNET_CONNECTION_ABORTED, std::string(step) + ": " + std::strerror(err));
    const unsigned long code = ERR_peek_last_error();
    // OpenSSL 3 reports a missing close_notify as SSL_R_UNEXPECTED_EOF_WHILE_READING. An
    // SSL_ERROR_SYSCALL with no errno is likewise an end without it; both become 12030.
    if (sslError == SSL_ERROR_SYSCALL ||
        (ERR_GET_LIB(code) == ERR_LIB_SSL && ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
        throw NetError(ERROR_INTERNET_CONNECTION_ABORTED,
                       std::string(step) + ": the server ended the encrypted stream without close_notify");
    }
    throw NetError(ERROR_INTERNET_SECURITY_CHANNEL_ERROR, std::string(step) + ": " + OpenSslErrorText());
}

size_t TlsChannel::Read(void* buf, size_t n, Millis timeout) {
    // An empty buffer returns 0 at once, so the caller cannot tell it from an orderly end.
    if (n == 0) return 0;
    for (;;) {
        ERR_clear_error();
        m_transport->lastErrno = 0;
        size_t got = 0;
        const int rc = SSL_read_ex(m_ssl, buf, n, &got);
        if (rc == 1) return got;
        const int error = SSL_get_error(m_ssl, rc);
        // The server sent its close_notify.
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) Fail("TLS receive", error);
        // Each wait gets the full timeout, so a stream that keeps moving is never cut off here. A
        // read may also need to write, hence WANT_WRITE.
        WaitAs(error, timeout);
    }
}

void TlsChannel::Write(const void* buf, size_t n, Millis timeout) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ERR_clear_error();
        m_transport->lastErrno = 0;
        size_t written = 0;
        const int rc = SSL_write_ex(m_ssl, p, n, &written);
        if (rc == 1) {
            // The write is advanced by whatever SSL_write_ex reports, whether all of n or part of
            // it.
            p += written;
            n -= written;
            continue;
        }
        const int error = SSL_get_error(m_ssl, rc);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) Fail("TLS send", error);
        WaitAs(error, timeout);
    }
}

void TlsChannel::SendCloseNotify(Millis timeout) noexcept {
    if (m_failed) return;  // a broken channel has no orderly end
    const auto deadline = Clock::now() + timeout;
    try {
        for (;;) {
            ERR_clear_error();
            const int rc = SSL_shutdown(m_ssl);
            // 0 means this side's close_notify went out and the server's has not arrived; 1 means
            // both have. Neither is waited for further.
            if (rc >= 0) break;  // sent; the server's own may or may not have come
            const int error = SSL_get_error(m_ssl, rc);
            // Only a blocked send is worth waiting for. WANT_READ or any failure gives up.
            if (error != SSL_ERROR_WANT_WRITE) break;
            WaitAs(error, Left(deadline));
        }
    } catch (const NetError&) {
        // best effort: the caller goes on to close the connection
    }
    // Errors left by the shutdown are cleared so they do not surface in the thread's next OpenSSL
    // call.
    ERR_clear_error();
}

InputState TlsChannel::Probe(std::string* peeked) {
    if (m_failed) return InputState::Ended;
    char buffer[kProbeBytes];
    size_t got = 0;
    ERR_clear_error();
    m_transport->lastErrno = 0;
    // Peeking does not consume the bytes. On the non-blocking socket it answers WANT_READ instead
    // of waiting, and it may process handshake messages along the way.
    const int rc = SSL_peek_ex(m_ssl, buffer, sizeof buffer, &got);
    if (rc == 1) {
        if (peeked) peeked->assign(buffer, got);
        return InputState::Data;
    }
    const int error = SSL_get_error(m_ssl, rc);
    ERR_clear_error();
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return InputState::Nothing;
    // Only an orderly close_notify leaves the channel usable. Any other failure marks it failed,
    // so later probes answer Ended at once and SendCloseNotify does nothing.
    if (error != SSL_ERROR_ZERO_RETURN) m_failed = true;
    return InputState::Ended;
}

// The count includes both decrypted bytes and received record bytes not yet processed.
bool TlsChannel::HasBuffered() const { return SSL_has_pending(m_ssl) == 1; }

TlsSession TlsChannel::Session() const {
    // SSL_get1_session takes a reference. It is released here when the session cannot be resumed,
    // or else by the shared_ptr's deleter.
    SSL_SESSION* session = SSL_get1_session(m_ssl);
    if (session == nullptr) return nullptr;
    if (SSL_SESSION_is_resumable(session) != 1) {
        SSL_SESSION_free(session);
        return nullptr;
    }
    return TlsSession(session, SSL_SESSION_free);
}

}  // namespace inet
