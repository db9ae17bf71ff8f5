// The session over explicit TLS, as a host meets it: the same calls as ever
// against vsftpd requiring TLS (its session reuse demand left on), with a
// certificate of a private authority trusted for the run. Listing, download,
// upload and a copy between two server paths cross encrypted (a capture of
// a private loopback shows neither password nor content), the status text
// and the trace say the connection is encrypted and verified, and under
// require a server without TLS is a failed connect with its own number.
#include "ftp_test_server.h"
#include "loopback_capture.h"
#include "private_network.h"
#include "scoped_tls.h"
#include "test_ca.h"
#include "vizi.h"

#include "inet/tls_settings.h"

#include <doz_ariv32.h>
#include <gtest/gtest.h>
#include <win/winbase.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using testsupport::Certificates;
using testsupport::Contains;
using testsupport::FtpServer;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = std::chrono::seconds(60);
constexpr DWORD kRetries = 0;

// A session that keeps its status texts, and the trace line that was
// written as each came.
class StatusSession : public TQVIP {
public:
    explicit StatusSession(TErrorInfo* record) : TQVIP(record, FALSE) {}
    void OnStatusText(const char* text) override {
        texts.emplace_back(text);
        traces.emplace_back(m_szLastMessage);
    }
    std::vector<std::string> texts;
    std::vector<std::string> traces;
};

struct ReleaseSession {
    void operator()(TQVIPIFInt* p) const { p->Release(); }
};

std::string Random(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Texts of the security status among all status texts.
std::vector<std::string> SecurityTexts(const std::vector<std::string>& texts) {
    std::vector<std::string> found;
    for (const std::string& text : texts) {
        if (text.rfind("Connection ", 0) == 0 && text.find("encrypted") != std::string::npos) found.push_back(text);
    }
    return found;
}

TEST(SessionTls, CommandsCrossEncryptedAndTheHostIsTold) {
    std::string why = testsupport::VsftpdUnavailable();
    if (why.empty()) why = testsupport::PrivateNetwork::Unavailable();
    if (why.empty()) why = testsupport::LoopbackCapture::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    const testsupport::ScopedTlsSettings tls(inet::FtpTlsPolicy::Require, Certificates().ca);
    const testsupport::PrivateNetwork network;
    FtpServer::Options options;
    options.tlsCertificate = Certificates().serverCert;
    options.tlsKey = Certificates().serverKey;
    const std::unique_ptr<FtpServer> server = FtpServer::Make(FtpServer::Kind::Vsftpd, options);
    const std::string content = Random(200 * 1024 + 3, 990);
    server->MakeFile("source.bin", content);
    testsupport::TempDir local("doz-session-tls");
    std::ofstream(local / "up.bin", std::ios::binary) << content;

    const auto start = Clock::now();
    testsupport::LoopbackCapture capture;
    TErrorInfo record{};
    std::unique_ptr<StatusSession, ReleaseSession> session(new StatusSession(&record));
    ASSERT_TRUE(
        session->FTPConnect("localhost", testsupport::kUser, testsupport::kPassword, server->port(), TRUE, 0, nullptr))
        << record.szText;
    char told[256];
    EXPECT_TRUE(GetConnectionSecurity(session.get(), told, sizeof told));
    EXPECT_EQ(std::string(told).rfind("encrypted and verified: TLSv1.", 0), 0u) << told;
    DWORD count = 0;
    EXPECT_TRUE(session->FTPGetDirectory("/", nullptr, &count, "*.*", kRetries)) << record.szText;
    EXPECT_EQ(count, 1u);
    std::vector<FtpDirEntry> entries(count + 1);
    EXPECT_TRUE(session->FTPGetDirectory("/", entries.data(), &count, "*.*", kRetries)) << record.szText;
    EXPECT_STREQ(entries[0].FindData.cFileName, "source.bin");
    EXPECT_TRUE(session->FTPDownloadFile("/source.bin", (local / "down.bin").c_str(), kRetries)) << record.szText;
    EXPECT_TRUE(ReadAll(local / "down.bin") == content);
    EXPECT_TRUE(session->FTPUploadFile("/up.bin", (local / "up.bin").c_str(), kRetries)) << record.szText;
    EXPECT_TRUE(ReadAll(server->Local("up.bin")) == content);
    EXPECT_TRUE(session->FTPCpyFile("/source.bin", "/copy.bin", nullptr, kRetries, 0, 0)) << record.szText;
    EXPECT_TRUE(ReadAll(server->Local("copy.bin")) == content);
    session->FTPDisconnect();
    const std::string wire = capture.Stop();
    EXPECT_LT(Clock::now() - start, kBound);
    EXPECT_EQ(record.bError, 0) << record.szText;

    EXPECT_TRUE(Contains(wire, "AUTH TLS")) << "the capture saw the control connections";
    EXPECT_FALSE(Contains(wire, testsupport::kPassword));
    for (size_t at = 0; at + 40 <= content.size(); at += content.size() / 7) {
        EXPECT_FALSE(Contains(wire, content.substr(at, 40))) << "content at " << at;
    }

    // Every connection (the session's own, and the workers' private ones)
    // tells the host, in its status text and in the trace it can follow.
    const std::vector<std::string> security = SecurityTexts(session->texts);
    ASSERT_FALSE(security.empty());
    for (const std::string& text : security) {
        EXPECT_EQ(text.rfind("Connection encrypted and verified: TLSv1.", 0), 0u) << text;
    }
    bool traced = false;
    for (const std::string& trace : session->traces) {
        traced = traced || trace.rfind("TQVIP::OnStatusText: Connection encrypted and verified: ", 0) == 0;
    }
    EXPECT_TRUE(traced);
}

TEST(SessionTls, RequireAgainstAPlainServerIsAFailedConnectWithItsOwnNumber) {
    const testsupport::ScopedTlsSettings tls(inet::FtpTlsPolicy::Require, Certificates().ca);
    const std::unique_ptr<FtpServer> server = FtpServer::Pyftpdlib();
    TErrorInfo record{};
    std::unique_ptr<StatusSession, ReleaseSession> session(new StatusSession(&record));
    const auto start = Clock::now();
    EXPECT_FALSE(
        session->FTPConnect("127.0.0.1", testsupport::kUser, testsupport::kPassword, server->port(), TRUE, 0, nullptr));
    EXPECT_LT(Clock::now() - start, kBound);
    EXPECT_EQ(record.bError, 1);
    EXPECT_EQ(record.nCode, ERROR_FTP_TLS_REQUIRED);
    EXPECT_NE(std::strstr(record.szText, "refused AUTH TLS"), nullptr) << record.szText;
    EXPECT_EQ(session->m_bConnected, 0);
}

TEST(SessionTls, AutoAgainstAPlainServerWorksAsBeforeAndSaysSo) {
    const testsupport::ScopedTlsSettings tls(inet::FtpTlsPolicy::Auto, Certificates().ca);
    const std::unique_ptr<FtpServer> server = FtpServer::Pyftpdlib();
    server->MakeFile("plain.txt", "plain\n");
    TErrorInfo record{};
    std::unique_ptr<StatusSession, ReleaseSession> session(new StatusSession(&record));
    ASSERT_TRUE(
        session->FTPConnect("127.0.0.1", testsupport::kUser, testsupport::kPassword, server->port(), TRUE, 0, nullptr))
        << record.szText;
    testsupport::TempDir local("doz-session-plain");
    EXPECT_TRUE(session->FTPDownloadFile("/plain.txt", (local / "plain.txt").c_str(), kRetries)) << record.szText;
    EXPECT_EQ(ReadAll(local / "plain.txt"), "plain\n");
    const std::vector<std::string> security = SecurityTexts(session->texts);
    ASSERT_FALSE(security.empty());
    EXPECT_EQ(security[0], "Connection not encrypted: the server offers no TLS (FEAT lists no AUTH TLS)");
    char told[256];
    EXPECT_TRUE(GetConnectionSecurity(session.get(), told, sizeof told));
    EXPECT_STREQ(told, "not encrypted: the server offers no TLS (FEAT lists no AUTH TLS)");
}

}  // namespace
