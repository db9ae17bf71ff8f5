// A session does not step down from TLS: every command opens connections of
// its own, and a network that strips AUTH TLS from FEAT on those (a relay
// here, which leaves the first connection alone) must get neither the
// password in the clear nor a quiet plain connection while the host shows
// the lock of the connect. The server offers TLS without requiring it, so a
// session that stepped down would succeed, in the clear. And what
// GetConnectionSecurity answers is the connection of the last command.
#include "ftp_test_server.h"
#include "loopback_capture.h"
#include "private_network.h"
#include "report.h"
#include "scoped_tls.h"
#include "test_ca.h"
#include "tls_strip_relay.h"
#include "vizi.h"

#include "inet/tls_settings.h"

#include <doz_ariv32.h>
#include <gtest/gtest.h>
#include <win/winbase.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

using testsupport::Certificates;
using testsupport::Contains;
using testsupport::FtpServer;
using testsupport::TlsStripRelay;
using Clock = std::chrono::steady_clock;

constexpr auto kBound = std::chrono::seconds(60);
constexpr DWORD kRetries = 0;
constexpr const char* kContent = "content that must not be had in the clear\n";

struct ReleaseSession {
    void operator()(TQVIPIFInt* p) const { p->Release(); }
};
using Session = std::unique_ptr<TQVIP, ReleaseSession>;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Security(TQVIP& session) {
    char told[512];
    return GetConnectionSecurity(&session, told, sizeof told) ? told : "(none)";
}

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// pyftpdlib offering TLS with the test authority's certificate, plain FTP
// allowed too, behind a relay that strips AUTH TLS after the first
// connection; the wire of a network of the test's own is captured.
class SessionTlsStepDown : public testing::Test {
protected:
    void SetUp() override {
        std::string why = testsupport::PrivateNetwork::Unavailable();
        if (why.empty()) why = testsupport::LoopbackCapture::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        m_network = std::make_unique<testsupport::PrivateNetwork>();
        FtpServer::Options options;
        options.tlsCertificate = Certificates().serverCert;
        options.tlsKey = Certificates().serverKey;
        options.tlsOptional = true;
        m_server = FtpServer::Make(FtpServer::Kind::Pyftpdlib, options);
        m_server->MakeFile("source.txt", kContent);
    }

    void StartRelay(TlsStripRelay::Mode mode) {
        m_relay = std::make_unique<TlsStripRelay>("127.0.0.1", m_server->port(), mode);
    }
    BYTE Connect(TQVIP& session) {
        return session.FTPConnect("localhost", testsupport::kUser, testsupport::kPassword, m_relay->port(), TRUE, 0,
                                  nullptr);
    }

    const testsupport::ScopedTlsSettings m_tls{inet::FtpTlsPolicy::Auto, Certificates().ca};
    std::unique_ptr<testsupport::PrivateNetwork> m_network;
    std::unique_ptr<FtpServer> m_server;
    std::unique_ptr<TlsStripRelay> m_relay;
    testsupport::TempDir m_local{"doz-step-down"};
};

// AUTH TLS is asked whatever FEAT says: the stripped FEAT changes nothing,
// every later connection (transfer, change, connect again) is encrypted.
TEST_F(SessionTlsStepDown, LaterConnectionsStayEncryptedWhenFeatNoLongerListsTls) {
    StartRelay(TlsStripRelay::Mode::StripFeat);
    const auto start = Clock::now();
    testsupport::LoopbackCapture capture;
    TErrorInfo record{};
    Session session(new TQVIP(&record, FALSE));
    ASSERT_TRUE(Connect(*session)) << record.szText;
    EXPECT_TRUE(StartsWith(Security(*session), "encrypted and verified: ")) << Security(*session);
    // The session would run both commands on the connection it holds: it is
    // made to let its connections go, so that each logs in anew.
    session->m_connectionPool.Forget();
    EXPECT_TRUE(session->FTPDownloadFile("/source.txt", (m_local / "down.txt").c_str(), kRetries)) << record.szText;
    EXPECT_EQ(ReadAll(m_local / "down.txt"), kContent);
    session->m_connectionPool.Forget();
    EXPECT_TRUE(session->FTPRenameFile("/source.txt", "/renamed.txt", kRetries)) << record.szText;
    EXPECT_TRUE(session->FTPDisconnect());
    ASSERT_TRUE(Connect(*session)) << record.szText;
    EXPECT_TRUE(StartsWith(Security(*session), "encrypted and verified: ")) << Security(*session);
    session.reset();
    const std::string wire = capture.Stop();
    EXPECT_LT(Clock::now() - start, kBound);
    EXPECT_EQ(record.bError, 0) << record.szText;
    EXPECT_GE(m_relay->Connections(), 4u) << "connect, download, rename and connect again went through the relay";
    EXPECT_TRUE(Contains(wire, "AUTH TLS"));
    EXPECT_FALSE(Contains(wire, testsupport::kPassword));
    EXPECT_FALSE(Contains(wire, kContent));

    // The relay does strip: a new session, which knows nothing of the
    // server, is spoken to in the clear on a later connection.
    TErrorInfo fresh{};
    Session newcomer(new TQVIP(&fresh, FALSE));
    ASSERT_TRUE(Connect(*newcomer)) << fresh.szText;
    EXPECT_EQ(Security(*newcomer), "not encrypted: the server offers no TLS (FEAT lists no AUTH TLS)");
    EXPECT_GT(m_relay->Tampered(), 0u);
}

// A server that no longer agrees to TLS: every command that needs a new
// connection fails with 12113 and says why, the session's memory outlives
// FTPDisconnect, the host's files are untouched, and the password never
// crosses in the clear. What needs no new connection still works.
TEST_F(SessionTlsStepDown, AServerThatStopsOfferingTlsFailsEveryNewConnection) {
    StartRelay(TlsStripRelay::Mode::StripFeatRefuseAuth);
    const auto start = Clock::now();
    testsupport::LoopbackCapture capture;
    TErrorInfo record{};
    Session session(new TQVIP(&record, FALSE));
    ASSERT_TRUE(Connect(*session)) << record.szText;
    const std::string connected = Security(*session);
    EXPECT_TRUE(StartsWith(connected, "encrypted and verified: ")) << connected;

    const auto failsWithWhy = [&](const char* what, BYTE answer) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(answer);
        EXPECT_EQ(record.nCode, ERROR_FTP_TLS_REQUIRED);
        EXPECT_NE(std::strstr(record.szText, "earlier connections to this server were encrypted and verified"),
                  nullptr)
            << record.szText;
        EXPECT_NE(std::strstr(record.szText, "refused AUTH TLS (502"), nullptr) << record.szText;
        ClearErrorInfo(&record);
    };
    // The session would run the commands below on the connection it holds:
    // it is made to let that go before each, so that each needs a new one.
    const auto newConnections = [&] { session->m_connectionPool.Forget(); };
    newConnections();
    failsWithWhy("download", session->FTPDownloadFile("/source.txt", (m_local / "down.txt").c_str(), kRetries));
    EXPECT_FALSE(std::ifstream(m_local / "down.txt").good());
    newConnections();
    failsWithWhy("rename", session->FTPRenameFile("/source.txt", "/renamed.txt", kRetries));
    EXPECT_EQ(ReadAll(m_server->Local("source.txt")), kContent);
    // The session's own connection stands and is encrypted.
    EXPECT_TRUE(session->FTPDirExist("/", kRetries, 0, 0)) << record.szText;

    newConnections();
    failsWithWhy("a folder made on a private connection", session->FTPCreateDir("/made", kRetries, 0, 0));

    // FTPDisconnect forgets the parameters, not what the session learnt.
    EXPECT_TRUE(session->FTPDisconnect());
    failsWithWhy("connect again", Connect(*session));
    EXPECT_EQ(Security(*session), connected) << "no command used another connection";
    session.reset();

    const std::string wire = capture.Stop();
    EXPECT_LT(Clock::now() - start, kBound);
    EXPECT_GT(m_relay->Tampered(), 0u);
    EXPECT_TRUE(Contains(wire, "502 AUTH is not available here")) << "the capture saw the later connections";
    EXPECT_FALSE(Contains(wire, testsupport::kPassword));
    EXPECT_FALSE(Contains(wire, "PASS "));
    EXPECT_FALSE(Contains(wire, kContent));
}

// What a session learnt of one server asks nothing of another: a server that
// never offered TLS keeps working in the clear under auto, in the same
// session. And GetConnectionSecurity follows the connection of the last
// command, a worker's private one or the session's own, also for a session
// without an error record (which hears no status notifications).
TEST(SessionTlsMemory, ServersAreRememberedApartAndTheLastCommandsConnectionIsTold) {
    const testsupport::ScopedTlsSettings tls(inet::FtpTlsPolicy::Auto, Certificates().ca);
    FtpServer::Options options;
    options.tlsCertificate = Certificates().serverCert;
    options.tlsKey = Certificates().serverKey;
    const std::unique_ptr<FtpServer> encrypted = FtpServer::Make(FtpServer::Kind::Pyftpdlib, options);
    const std::unique_ptr<FtpServer> plain = FtpServer::Pyftpdlib();
    plain->MakeFile("plain.txt", "plain\n");
    testsupport::TempDir local("doz-tls-memory");

    for (TErrorInfo* record : {static_cast<TErrorInfo*>(nullptr), new TErrorInfo{}}) {
        const std::unique_ptr<TErrorInfo> owned(record);
        SCOPED_TRACE(record != nullptr ? "with an error record" : "without an error record");
        Session session(new TQVIP(record, FALSE));
        ASSERT_TRUE(session->FTPConnect("localhost", testsupport::kUser, testsupport::kPassword, encrypted->port(),
                                        TRUE, 0, nullptr));
        EXPECT_TRUE(StartsWith(Security(*session), "encrypted and verified: ")) << Security(*session);

        // A download from the plain server on a worker's private connection.
        ASSERT_TRUE(
            session->FTPSetServer("127.0.0.1", testsupport::kUser, testsupport::kPassword, plain->port(), TRUE, 0));
        const std::string target = local / (record != nullptr ? "with.txt" : "without.txt");
        EXPECT_TRUE(session->FTPDownloadFile("/plain.txt", target.c_str(), kRetries));
        EXPECT_EQ(Security(*session), "not encrypted: the server offers no TLS (FEAT lists no AUTH TLS)");
        // A query on the session's own connection, to the encrypted server.
        EXPECT_TRUE(session->FTPDirExist("/", kRetries, 0, 0));
        EXPECT_TRUE(StartsWith(Security(*session), "encrypted and verified: ")) << Security(*session);

        // The plain server, connected to, stays plain; the encrypted one is
        // still asked for TLS (it gives it).
        ASSERT_TRUE(session->FTPConnect("127.0.0.1", testsupport::kUser, testsupport::kPassword, plain->port(), TRUE,
                                        0, nullptr));
        EXPECT_TRUE(StartsWith(Security(*session), "not encrypted: ")) << Security(*session);
        ASSERT_TRUE(session->FTPConnect("LOCALHOST", testsupport::kUser, testsupport::kPassword, encrypted->port(),
                                        TRUE, 0, nullptr));
        EXPECT_TRUE(StartsWith(Security(*session), "encrypted and verified: ")) << Security(*session);
        if (record != nullptr) {
            EXPECT_EQ(record->bError, 0) << record->szText;
        }
    }
}

}  // namespace
