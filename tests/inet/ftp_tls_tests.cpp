// Explicit TLS on FTP against real servers (vsftpd with its session reuse
// demand, pure-ftpd, pyftpdlib's TLS handler), each requiring TLS, with
// certificates from a private authority made for the run: everything crosses
// encrypted (a capture of the loopback interface shows it), the TLS policies
// off, auto and require do what they say, and servers that drop, refuse or
// fake AUTH TLS are met as the rules demand.
#include "ftp_servers.h"
#include "loopback_capture.h"
#include "private_network.h"
#include "scoped_tls.h"
#include "suite_servers.h"
#include "test_ca.h"

#include "inet/tls_settings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
using ftptest::FtpServer;
using inet::FtpTlsPolicy;
using testsupport::Certificates;
using testsupport::Contains;
using testsupport::LoopbackCapture;
using testsupport::PrivateNetwork;
using Kind = FtpServer::Kind;

constexpr auto kCallBound = std::chrono::seconds(30);
constexpr uint64_t kFileSize = 384 * 1024 + 7;

// Slices of a file that a capture must not show: none of them may cross in
// the clear. 40 bytes of random data do not occur anywhere by chance.
std::vector<std::string> Samples(const std::string& path) {
    const std::string content = ftptest::ReadTextFile(path);
    std::vector<std::string> samples;
    for (size_t at = 0; at + 40 <= content.size(); at += content.size() / 9) samples.push_back(content.substr(at, 40));
    return samples;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Why a server of this kind cannot run here, or empty.
std::string Unavailable(Kind kind) {
    if (kind == Kind::Vsftpd) return testsupport::VsftpdUnavailable();
    if (kind == Kind::PureFtpd) return testsupport::PureFtpdUnavailable();
    return std::string();
}

// A server of a kind that requires TLS, with the certificate of the test
// authority or the stranger's.
std::unique_ptr<FtpServer> TlsServer(Kind kind, bool stranger) {
    FtpServer::Options options;
    options.tlsCertificate = stranger ? Certificates().strangerCert : Certificates().serverCert;
    options.tlsKey = stranger ? Certificates().strangerKey : Certificates().serverKey;
    return FtpServer::Make(kind, options);
}

// Why the wire cannot be watched here (a network of the test's own and a
// capture of its loopback need root), or empty.
std::string NoCapture() {
    std::string why = PrivateNetwork::Unavailable();
    if (why.empty()) why = LoopbackCapture::Unavailable();
    return why;
}

struct Param {
    Kind kind;
    bool passive;
};

std::string Name(const testing::TestParamInfo<Param>& info) {
    std::string kind = testsupport::KindName(info.param.kind);
    kind.erase(std::remove(kind.begin(), kind.end(), '-'), kind.end());
    return kind + (info.param.passive ? "_passive" : "_active");
}

class FtpTlsServer : public testing::TestWithParam<Param> {
protected:
    static void TearDownTestSuite() { s_servers.Clear(); }

    void SetUp() override {
        if (const std::string why = Unavailable(GetParam().kind); !why.empty()) GTEST_SKIP() << why;
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        m_folder = std::string(test->name()).substr(0, std::string(test->name()).find('/')) +
                   (GetParam().passive ? "-passive" : "-active");
    }

    // The server of this test's kind with the test authority's certificate
    // or the stranger's, one of each kept for the suite.
    FtpServer* SharedServer(bool stranger) {
        const Kind kind = GetParam().kind;
        return s_servers.Get(
            {kind, stranger}, [&](std::string*) { return TlsServer(kind, stranger); }, nullptr);
    }
    // Uses server from here on, in this test's folder.
    void Use(FtpServer* server) {
        m_server = server;
        m_server->MakeFolder(m_folder);
    }
    CFtpConnection* Connect() {
        return m_session.GetFtpConnection("localhost", ftptest::kUser, ftptest::kPassword, m_server->port(),
                                          GetParam().passive);
    }
    std::string Remote(const std::string& name) const { return "/" + m_folder + "/" + name; }
    std::string Served(const std::string& name) const { return m_server->Local(m_folder + "/" + name); }

    // Copies a remote file to another remote name through two streams, as a
    // copy between paths of one server goes.
    void CopyRemote(CFtpConnection& connection, const std::string& from, const std::string& to) {
        std::string content;
        {
            std::unique_ptr<CInternetFile> in(connection.OpenFile(from.c_str(), GENERIC_READ));
            char buffer[8192];
            while (const UINT got = in->Read(buffer, sizeof buffer)) content.append(buffer, got);
            in->Close();
        }
        std::unique_ptr<CInternetFile> out(connection.OpenFile(to.c_str(), GENERIC_WRITE));
        out->Write(content.data(), static_cast<UINT>(content.size()));
        out->Close();
    }

    static inline testsupport::SuiteServers<std::pair<Kind, bool>> s_servers;
    FtpServer* m_server = nullptr;
    std::string m_folder;
    ftptest::RecordingSession m_session;
    testsupport::TempDir m_local{"doz-ftp-tls-local"};
};

// Listing, upload, download and a copy, all under require, with the loopback
// interface of a network of the test's own captured: the control
// connection's AUTH TLS shows, the password, the names and the file's
// content do not.
TEST_P(FtpTlsServer, EverythingCrossesEncryptedAndVerified) {
    if (const std::string why = NoCapture(); !why.empty()) GTEST_SKIP() << why;
    const testsupport::ScopedTlsSettings policy(FtpTlsPolicy::Require, Certificates().ca);
    const std::string source = m_local / "source.bin";
    ftptest::WriteRandomFile(source, kFileSize, 4217);

    const auto start = Clock::now();
    const PrivateNetwork network;
    const std::unique_ptr<FtpServer> server = TlsServer(GetParam().kind, false);
    Use(server.get());
    LoopbackCapture capture;
    {
        std::unique_ptr<CFtpConnection> connection(Connect());
        ASSERT_TRUE(connection->PutFile(source.c_str(), Remote("up.bin").c_str())) << connection->GetLastResponse();
        EXPECT_EQ(ftptest::FileChecksum(source), ftptest::FileChecksum(Served("up.bin")));

        CFtpFileFind find(connection.get());
        ASSERT_TRUE(find.FindFile(Remote("*").c_str()));
        find.FindNextFile();
        EXPECT_EQ(find.GetFileName(), "up.bin");
        EXPECT_EQ(find.GetLength(), kFileSize);
        find.Close();

        const std::string back = m_local / "back.bin";
        ASSERT_TRUE(connection->GetFile(Remote("up.bin").c_str(), back.c_str(), FALSE))
            << connection->GetLastResponse();
        EXPECT_EQ(ftptest::FileChecksum(source), ftptest::FileChecksum(back));

        CopyRemote(*connection, Remote("up.bin"), Remote("copy.bin"));
        EXPECT_EQ(ftptest::FileChecksum(source), ftptest::FileChecksum(Served("copy.bin")));
        connection->Close();
    }
    const std::string wire = capture.Stop();
    EXPECT_LT(Clock::now() - start, kCallBound);

    EXPECT_TRUE(Contains(wire, "AUTH TLS")) << "the capture saw the control connection";
    EXPECT_FALSE(Contains(wire, ftptest::kPassword));
    EXPECT_FALSE(Contains(wire, "PASS "));
    EXPECT_FALSE(Contains(wire, "up.bin")) << "file names cross encrypted too";
    for (const std::string& sample : Samples(source)) EXPECT_FALSE(Contains(wire, sample));

    const std::vector<std::string> security = m_session.SecurityTexts();
    ASSERT_EQ(security.size(), 1u);
    EXPECT_TRUE(StartsWith(security[0], "encrypted and verified: TLSv1.")) << security[0];
    EXPECT_TRUE(Contains(security[0], "'localhost'")) << security[0];
}

// Under auto a certificate from an authority nobody trusts still encrypts,
// and the status says it is not verified.
TEST_P(FtpTlsServer, AutoEncryptsAnUnverifiedServerAndSaysSo) {
    Use(SharedServer(true));
    m_server->MakeFile(m_folder + "/hello.txt", "hello over TLS\n");
    const testsupport::ScopedTlsSettings policy(FtpTlsPolicy::Auto, Certificates().ca);

    std::unique_ptr<CFtpConnection> connection(Connect());
    const std::string local = m_local / "hello.txt";
    ASSERT_TRUE(connection->GetFile(Remote("hello.txt").c_str(), local.c_str(), FALSE))
        << connection->GetLastResponse();
    EXPECT_EQ(ftptest::ReadTextFile(local), "hello over TLS\n");
    const std::vector<std::string> security = m_session.SecurityTexts();
    ASSERT_EQ(security.size(), 1u);
    EXPECT_TRUE(StartsWith(security[0], "encrypted but NOT verified: ")) << security[0];
    EXPECT_TRUE(Contains(security[0], "unable to get local issuer certificate")) << security[0];
}

// Under require the same certificate fails the connect with its own number
// and a text that says why; nothing is logged in.
TEST_P(FtpTlsServer, RequireRefusesACertificateFromAnotherAuthority) {
    Use(SharedServer(true));
    const testsupport::ScopedTlsSettings policy(FtpTlsPolicy::Require, Certificates().ca);
    const auto start = Clock::now();
    try {
        delete Connect();
        ADD_FAILURE() << "connected to a server whose certificate does not verify";
    } catch (const CInternetException& e) {
        EXPECT_EQ(e.m_dwError, ERROR_FTP_TLS_REQUIRED);
        const std::string text = e.ErrorText();
        EXPECT_TRUE(Contains(text, "did not verify")) << text;
        EXPECT_TRUE(Contains(text, "unable to get local issuer certificate")) << text;
        EXPECT_EQ(GetLastError(), ERROR_FTP_TLS_REQUIRED);
    }
    EXPECT_LT(Clock::now() - start, kCallBound);
}

// The level a connection reached is what the caller can ask of the next one:
// with the least protection of an earlier connection, an unverified
// certificate still encrypts when only encryption was had, and fails with its
// own number once a verified one was had.
TEST_P(FtpTlsServer, LeastProtectionOfEarlierConnectionsIsHeldToTheCertificate) {
    const testsupport::ScopedTlsSettings policy(FtpTlsPolicy::Auto, Certificates().ca);
    Use(SharedServer(false));
    std::unique_ptr<CFtpConnection> verified(Connect());
    EXPECT_EQ(verified->GetProtection(), FTP_PROTECTION_VERIFIED);
    EXPECT_TRUE(StartsWith(verified->GetSecurity(), "encrypted and verified: ")) << verified->GetSecurity();
    verified.reset();

    Use(SharedServer(true));
    std::unique_ptr<CFtpConnection> encrypted(m_session.GetFtpConnection("localhost", ftptest::kUser,
                                                                         ftptest::kPassword, m_server->port(),
                                                                         GetParam().passive, FTP_PROTECTION_ENCRYPTED));
    EXPECT_EQ(encrypted->GetProtection(), FTP_PROTECTION_ENCRYPTED);
    EXPECT_TRUE(StartsWith(encrypted->GetSecurity(), "encrypted but NOT verified: ")) << encrypted->GetSecurity();
    encrypted.reset();

    const auto start = Clock::now();
    try {
        delete m_session.GetFtpConnection("localhost", ftptest::kUser, ftptest::kPassword, m_server->port(),
                                          GetParam().passive, FTP_PROTECTION_VERIFIED);
        ADD_FAILURE() << "an unverified certificate was taken where a verified one was had before";
    } catch (const CInternetException& e) {
        EXPECT_EQ(e.m_dwError, ERROR_FTP_TLS_REQUIRED);
        const std::string text = e.ErrorText();
        EXPECT_TRUE(Contains(text, "earlier connections to this server were encrypted and verified")) << text;
        EXPECT_TRUE(Contains(text, "unable to get local issuer certificate")) << text;
    }
    EXPECT_LT(Clock::now() - start, kCallBound);
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpTlsServer,
                         testing::Values(Param{Kind::Vsftpd, true}, Param{Kind::Vsftpd, false},
                                         Param{Kind::PureFtpd, true}, Param{Kind::PureFtpd, false},
                                         Param{Kind::Pyftpdlib, true}, Param{Kind::Pyftpdlib, false}),
                         Name);

// ---- Servers without TLS ----

class FtpPlainServer : public testing::Test {
protected:
    static void SetUpTestSuite() { s_server = FtpServer::Pyftpdlib().release(); }
    static void TearDownTestSuite() { delete s_server; }

    static FtpServer* s_server;
    ftptest::RecordingSession m_session;
};

FtpServer* FtpPlainServer::s_server = nullptr;

TEST_F(FtpPlainServer, RequireFailsWhereNoTlsIsOffered) {
    const testsupport::ScopedTlsSettings policy(FtpTlsPolicy::Require, Certificates().ca);
    try {
        delete m_session.GetFtpConnection("127.0.0.1", ftptest::kUser, ftptest::kPassword, s_server->port(), TRUE);
        ADD_FAILURE() << "connected in the clear under require";
    } catch (const CInternetException& e) {
        EXPECT_EQ(e.m_dwError, ERROR_FTP_TLS_REQUIRED);
        EXPECT_TRUE(Contains(e.ErrorText(), "refused AUTH TLS")) << e.ErrorText();
        EXPECT_TRUE(Contains(e.ErrorText(), "DOZ_ARIV32_FTP_TLS=require")) << e.ErrorText();
    }
}

// A caller that had the server encrypted before asks AUTH TLS whatever FEAT
// lists and whatever the policy: a server that refuses it is a failed
// connect, not a step down, and nothing but AUTH was said.
TEST_F(FtpPlainServer, LeastProtectionRefusesToStepDownUnderEveryPolicy) {
    for (const FtpTlsPolicy tls : {FtpTlsPolicy::Auto, FtpTlsPolicy::Off}) {
        SCOPED_TRACE(inet::PolicyName(tls));
        const testsupport::ScopedTlsSettings policy(tls, Certificates().ca);
        s_server->ClearCommands();
        try {
            delete m_session.GetFtpConnection("127.0.0.1", ftptest::kUser, ftptest::kPassword, s_server->port(), TRUE,
                                              FTP_PROTECTION_ENCRYPTED);
            ADD_FAILURE() << "connected in the clear to a server that was encrypted before";
        } catch (const CInternetException& e) {
            EXPECT_EQ(e.m_dwError, ERROR_FTP_TLS_REQUIRED);
            EXPECT_TRUE(Contains(e.ErrorText(),
                                 "earlier connections to this server were encrypted, so this one "
                                 "must be too, but the server refused AUTH TLS"))
                << e.ErrorText();
        }
        EXPECT_EQ(s_server->Commands(), std::vector<std::string>{"AUTH TLS"});
    }
    // Without a least protection the same server is used in the clear.
    const testsupport::ScopedTlsSettings policy(FtpTlsPolicy::Auto, Certificates().ca);
    std::unique_ptr<CFtpConnection> plain(
        m_session.GetFtpConnection("127.0.0.1", ftptest::kUser, ftptest::kPassword, s_server->port(), TRUE));
    EXPECT_EQ(plain->GetProtection(), FTP_PROTECTION_NONE);
    EXPECT_TRUE(StartsWith(plain->GetSecurity(), "not encrypted: ")) << plain->GetSecurity();
}

// auto and off against a server without TLS work as ever, in the clear, and
// say so; the capture sees the password (which shows that it would see one).
TEST_F(FtpPlainServer, AutoAndOffSpeakPlainFtpAndSaySo) {
    const std::string why = NoCapture();
    std::unique_ptr<PrivateNetwork> network(why.empty() ? new PrivateNetwork : nullptr);
    const std::unique_ptr<FtpServer> server = FtpServer::Pyftpdlib();
    server->MakeFile("plain.txt", "in the clear\n");
    struct Case {
        FtpTlsPolicy policy;
        const char* says;
    };
    for (const Case& c : {Case{FtpTlsPolicy::Auto, "not encrypted: the server offers no TLS"},
                          Case{FtpTlsPolicy::Off, "not encrypted: TLS is switched off"}}) {
        SCOPED_TRACE(inet::PolicyName(c.policy));
        const testsupport::ScopedTlsSettings policy(c.policy, Certificates().ca);
        m_session.Clear();
        std::unique_ptr<LoopbackCapture> capture(why.empty() ? new LoopbackCapture : nullptr);
        std::unique_ptr<CFtpConnection> connection(
            m_session.GetFtpConnection("127.0.0.1", ftptest::kUser, ftptest::kPassword, server->port(), TRUE));
        testsupport::TempDir local("doz-ftp-plain");
        ASSERT_TRUE(connection->GetFile("/plain.txt", (local / "plain.txt").c_str(), FALSE));
        EXPECT_EQ(ftptest::ReadTextFile(local / "plain.txt"), "in the clear\n");
        connection->Close();
        const std::vector<std::string> security = m_session.SecurityTexts();
        ASSERT_EQ(security.size(), 1u);
        EXPECT_TRUE(StartsWith(security[0], c.says)) << security[0];
        if (capture) {
            const std::string wire = capture->Stop();
            EXPECT_TRUE(Contains(wire, std::string("PASS ") + ftptest::kPassword));
            EXPECT_EQ(Contains(wire, "AUTH TLS"), false);
        }
    }
}

// ---- Servers that meet AUTH TLS badly ----

class FtpAuthMisbehaviour : public testing::Test {
protected:
    // The error number of connecting to a scripted server in this mode, or 0.
    DWORD ConnectError(const std::string& mode, FtpTlsPolicy tls, std::string* text = nullptr) {
        m_server = FtpServer::Scripted(mode);
        const testsupport::ScopedTlsSettings policy(tls, Certificates().ca);
        ftptest::SetTimeouts(m_session, 3000);
        const auto start = Clock::now();
        DWORD code = 0;
        try {
            m_connection.reset(
                m_session.GetFtpConnection("127.0.0.1", ftptest::kUser, ftptest::kPassword, m_server->port(), TRUE));
        } catch (const CInternetException& e) {
            code = e.m_dwError;
            if (text) *text = e.ErrorText();
        }
        EXPECT_LT(Clock::now() - start, kCallBound);
        return code;
    }

    std::unique_ptr<FtpServer> m_server;
    ftptest::RecordingSession m_session;
    std::unique_ptr<CFtpConnection> m_connection;
};

// A server that never answered AUTH TLS with 234 is asked again in the clear
// under auto, once; under require that is a failed connect.
TEST_F(FtpAuthMisbehaviour, AuthTlsDroppedRetriesInTheClearOnlyUnderAuto) {
    EXPECT_EQ(ConnectError("auth-drop", FtpTlsPolicy::Auto), 0u);
    EXPECT_EQ(m_server->AcceptedConnections(), 2u);
    ASSERT_EQ(m_session.SecurityTexts().size(), 1u);
    EXPECT_TRUE(StartsWith(m_session.SecurityTexts()[0], "not encrypted: AUTH TLS went unanswered"))
        << m_session.SecurityTexts()[0];
    std::string folder;
    EXPECT_TRUE(m_connection->GetCurrentDirectory(folder)) << GetLastError() << " " << m_connection->GetLastResponse();
    m_connection.reset();

    std::string text;
    EXPECT_EQ(ConnectError("auth-drop", FtpTlsPolicy::Require, &text), ERROR_FTP_TLS_REQUIRED);
    EXPECT_EQ(m_server->AcceptedConnections(), 1u);
    EXPECT_TRUE(Contains(text, "AUTH TLS got no answer")) << text;
}

TEST_F(FtpAuthMisbehaviour, AuthTlsRefusedGoesOnInTheClearUnderAuto) {
    EXPECT_EQ(ConnectError("auth-refuse", FtpTlsPolicy::Auto), 0u);
    EXPECT_EQ(m_server->AcceptedConnections(), 1u);
    ASSERT_EQ(m_session.SecurityTexts().size(), 1u);
    EXPECT_TRUE(StartsWith(m_session.SecurityTexts()[0], "not encrypted: the server refused AUTH TLS (534"))
        << m_session.SecurityTexts()[0];
    m_connection.reset();
    EXPECT_EQ(ConnectError("auth-refuse", FtpTlsPolicy::Require), ERROR_FTP_TLS_REQUIRED);
}

// With the least protection of an earlier encrypted connection, no way that
// AUTH TLS can fail leads to the clear: each is a failed connect with its
// own number (bytes injected after the 234 stay the attack they are under
// every policy), on one connection, before the log-in.
TEST_F(FtpAuthMisbehaviour, LeastProtectionNeverFallsBackToTheClear) {
    struct Case {
        const char* mode;
        DWORD code;
        const char* says;
    };
    for (const Case& c : {Case{"auth-drop", ERROR_FTP_TLS_REQUIRED, "AUTH TLS got no answer"},
                          Case{"auth-refuse", ERROR_FTP_TLS_REQUIRED, "refused AUTH TLS (534"},
                          Case{"auth-fake", ERROR_FTP_TLS_REQUIRED, "handshake"},
                          Case{"auth-inject", ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "unencrypted bytes followed"}}) {
        SCOPED_TRACE(c.mode);
        m_session.Clear();
        m_server = FtpServer::Scripted(c.mode);
        const testsupport::ScopedTlsSettings policy(FtpTlsPolicy::Auto, Certificates().ca);
        ftptest::SetTimeouts(m_session, 3000);
        const auto start = Clock::now();
        try {
            delete m_session.GetFtpConnection("127.0.0.1", ftptest::kUser, ftptest::kPassword, m_server->port(), TRUE,
                                              FTP_PROTECTION_ENCRYPTED);
            ADD_FAILURE() << "connected without TLS";
        } catch (const CInternetException& e) {
            EXPECT_EQ(e.m_dwError, c.code);
            EXPECT_TRUE(Contains(e.ErrorText(), c.says)) << e.ErrorText();
            if (c.code == ERROR_FTP_TLS_REQUIRED) {
                EXPECT_TRUE(Contains(e.ErrorText(), "earlier connections to this server were encrypted"))
                    << e.ErrorText();
            }
        }
        EXPECT_LT(Clock::now() - start, kCallBound);
        EXPECT_EQ(m_server->AcceptedConnections(), 1u);
        EXPECT_TRUE(m_session.SecurityTexts().empty());
    }
}

// Once the server said 234 a failed handshake is never retried in the clear:
// an attacker who broke it on purpose would have the password otherwise.
TEST_F(FtpAuthMisbehaviour, AgreedButFailedHandshakeIsNotRetriedInTheClear) {
    struct Case {
        const char* mode;
        FtpTlsPolicy policy;
        DWORD code;
        const char* says;
    };
    for (const Case& c :
         {Case{"auth-fake", FtpTlsPolicy::Auto, ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "not retried in the clear"},
          Case{"auth-fake", FtpTlsPolicy::Require, ERROR_FTP_TLS_REQUIRED, "handshake"},
          Case{"auth-inject", FtpTlsPolicy::Auto, ERROR_INTERNET_SECURITY_CHANNEL_ERROR,
               "unencrypted bytes followed"}}) {
        SCOPED_TRACE(c.mode);
        m_session.Clear();
        std::string text;
        EXPECT_EQ(ConnectError(c.mode, c.policy, &text), c.code);
        EXPECT_TRUE(Contains(text, c.says)) << text;
        EXPECT_EQ(m_server->AcceptedConnections(), 1u);
        EXPECT_TRUE(m_session.SecurityTexts().empty());
    }
}

}  // namespace
