// ftp_security.cpp - explicit TLS on an FTP connection (RFC 4217): FEAT to
// see whether the server offers it, AUTH TLS, the handshake, PBSZ 0 and
// PROT P, and data connections that resume the control connection's session.
#include "ftp_control.h"

#include "connect_policy.h"
#include "tls_channel.h"
#include "tls_context.h"

#include <string>

namespace inet {

namespace {

constexpr const char* kNotEncrypted = "not encrypted: ";
constexpr int kAuthTlsAgreed = 234;

// Failures of AUTH TLS after which a server that never agreed to TLS may be
// asked again in the clear: it dropped the connection, stopped answering, or
// answered nonsense. A stop or a closed session is no such failure.
bool WorthRetryingInTheClear(const NetError& error) {
    switch (error.code()) {
        case ERROR_INTERNET_CONNECTION_ABORTED:
        case ERROR_INTERNET_TIMEOUT:
        case ERROR_INTERNET_EXTENDED_ERROR:
            return true;
        default:
            return false;
    }
}

}  // namespace

void FtpCore::Secure(const std::string& server, uint16_t port) {
    m_tls = CurrentTlsSettings();
    m_server = server;
    m_tlsPeer = server + ":" + std::to_string(port);
    // The caller's least protection holds whatever the policy: it had this
    // server encrypted before, and a step down now is what an attacker on
    // the way would bring about.
    m_mustEncrypt = m_tls.ftp == FtpTlsPolicy::Require || m_minProtection >= FTP_PROTECTION_ENCRYPTED;
    m_mustVerify = m_tls.ftp == FtpTlsPolicy::Require || m_minProtection >= FTP_PROTECTION_VERIFIED;
    if (!m_mustEncrypt && m_tls.ftp == FtpTlsPolicy::Off) {
        m_securityDraft = std::string(kNotEncrypted) + "TLS is switched off (DOZ_ARIV32_FTP_TLS=off)";
        return;
    }
    FtpReply answer;
    try {
        // Where TLS is a must, AUTH TLS is asked whatever FEAT says: a
        // refusal is as good an answer, and a FEAT reply stripped on the way
        // changes nothing.
        if (!m_mustEncrypt && !OffersTls()) {
            m_securityDraft = std::string(kNotEncrypted) + "the server offers no TLS (FEAT lists no AUTH TLS)";
            return;
        }
        answer = Command("AUTH", "TLS");
    } catch (const NetError& error) {
        if (m_shut || !WorthRetryingInTheClear(error)) throw;
        if (m_mustEncrypt) FailRequired(std::string("AUTH TLS got no answer (") + error.what() + ")");
        ReconnectInTheClear(server, port, error);
        return;
    }
    if (answer.code != kAuthTlsAgreed) {
        if (m_mustEncrypt) FailRequired("the server refused AUTH TLS (" + answer.text + ")");
        m_securityDraft = std::string(kNotEncrypted) + "the server refused AUTH TLS (" + answer.text + ")";
        return;
    }
    StartTls();
}

bool FtpCore::OffersTls() {
    ReadFeatures();  // kept for after the log-in
    return m_features.authTls;
}

void FtpCore::ReconnectInTheClear(const std::string& server, uint16_t port, const NetError& why) {
    // The server never agreed to TLS, so nothing of a secure channel is lost:
    // this is the server of before, spoken to as before. The failed command
    // lost the first connection and announced its closing; the new one is a
    // connection of its own.
    {
        std::lock_guard<std::mutex> lock(m_sockMutex);
        m_control.Close();
    }
    m_lost = false;
    m_closeAnnounced = false;
    ConnectControl(server, port);
    ReadGreeting();
    m_securityDraft = std::string(kNotEncrypted) + "AUTH TLS went unanswered (" + why.what() +
                      "), so the connection was made again in the clear";
}

void FtpCore::StartTls() {
    // Bytes that came after the 234 were sent in the clear: taking them as
    // part of the encrypted conversation would let anyone on the way inject
    // replies. No server sends any.
    if (!m_reader.Buffered().empty()) {
        MarkLost();
        throw NetError(ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "unencrypted bytes followed the server's 234");
    }
    // A session of an earlier verified connection to the server is offered
    // for resumption: the server may take it and spare the full handshake.
    TlsTarget target{m_server, m_mustVerify, ResumableSession(m_tlsPeer)};
    try {
        std::unique_ptr<TlsChannel> channel = TlsChannel::Connect(m_control.fd(), target, Options().connectTimeout);
        m_controlVerified = channel->Outcome().verified;
        m_securityDraft = channel->Outcome().Describe();
        std::lock_guard<std::mutex> lock(m_sockMutex);
        m_control.AttachTls(std::move(channel));
    } catch (const NetError& error) {
        // The server agreed to TLS: whatever broke the handshake, the
        // connection is not retried in the clear, where an attacker who broke
        // it on purpose would have it.
        MarkLost();
        if (m_shut || error.code() == ERROR_OPERATION_ABORTED) throw;
        if (m_mustEncrypt) FailRequired(error.what());
        throw NetError(ERROR_INTERNET_SECURITY_CHANNEL_ERROR,
                       std::string(error.what()) + " (the server had agreed to TLS; not retried in the clear)");
    }
}

void FtpCore::ProtectData() {
    FtpReply reply = Command("PBSZ", "0");
    if (reply.Complete()) reply = Command("PROT", "P");
    m_dataProtected = reply.Complete();
    if (m_dataProtected) return;
    if (m_tls.ftp == FtpTlsPolicy::Require) {
        FailRequired("the server refused to encrypt data connections (" + reply.text + ")");
    }
    m_securityDraft = "partly encrypted: commands and the password are (" + m_securityDraft +
                      "), data connections are not, the server refused PROT P (" + reply.text + ")";
}

bool FtpCore::TlsResumed() const { return m_control.Tls() != nullptr && m_control.Tls()->Outcome().resumed; }

void FtpCore::KeepTlsSession() {
    if (m_control.Tls() == nullptr || !m_controlVerified) return;
    KeepResumableSession(m_tlsPeer, m_control.Tls()->Session());
}

void FtpCore::SecureData() {
    // Verified as strictly as the control connection was: a data connection
    // must not be the weaker way in.
    TlsTarget target{m_server, m_mustVerify || m_controlVerified,
                     m_control.Tls() ? m_control.Tls()->Session() : nullptr};
    std::unique_ptr<TlsChannel> channel = TlsChannel::Connect(m_data.fd(), target, Options().dataTimeout);
    std::lock_guard<std::mutex> lock(m_sockMutex);
    m_data.AttachTls(std::move(channel));
}

void FtpCore::AnnounceSecurity() {
    {
        std::lock_guard<std::mutex> lock(m_responseMutex);
        m_security = m_securityDraft;
        m_protection = !m_control.Tls() ? FTP_PROTECTION_NONE
                       : m_controlVerified ? FTP_PROTECTION_VERIFIED
                                           : FTP_PROTECTION_ENCRYPTED;
    }
    Notify(INTERNET_STATUS_CONNECTION_SECURITY, m_securityDraft);
}

std::string FtpCore::Security() const {
    std::lock_guard<std::mutex> lock(m_responseMutex);
    return m_security;
}

DWORD FtpCore::Protection() const {
    std::lock_guard<std::mutex> lock(m_responseMutex);
    return m_protection;
}

void FtpCore::FailRequired(const std::string& why) const {
    std::string text;
    if (m_tls.ftp == FtpTlsPolicy::Require) {
        text = "DOZ_ARIV32_FTP_TLS=require: " + why;
        if (!m_tls.problem.empty()) text += " (" + m_tls.problem + ")";
    } else {
        text = std::string("earlier connections to this server were ") +
               (m_minProtection >= FTP_PROTECTION_VERIFIED ? "encrypted and verified" : "encrypted") +
               ", so this one must be too, but " + why + "; nothing is sent in the clear";
    }
    throw NetError(ERROR_FTP_TLS_REQUIRED, text);
}

}  // namespace inet
