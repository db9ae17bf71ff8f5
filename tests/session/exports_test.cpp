// The exported functions and the arguments they are handed.
#include "ftp_test_server.h"
#include "scoped_tls.h"
#include "session_probe.h"
#include "test_ca.h"

#include "inet/tls_settings.h"

#include <doz_ariv32.h>

#include <gtest/gtest.h>
#include <win/afxinet.h>

#include <memory>
#include <string>

namespace {

TEST(Exports, FactoryMakesASessionThatTakesNamesAsGiven) {
    TQVIPIFInt* session = CreateQVIPIFInstance(nullptr);
    ASSERT_NE(session, nullptr);
    // A session from the factory starts with m_bFindAsGiven at 0 and one reference, which
    // FreeQVIPIFInstance gives up, answering TRUE.
    EXPECT_EQ(session->m_bFindAsGiven, 0);
    EXPECT_EQ(session->m_nRefCount, 1u);
    EXPECT_TRUE(FreeQVIPIFInstance(session));
}

TEST(Exports, NullInterfacesAreRefused) {
    // A null interface is refused by each export, whatever the other arguments are.
    EXPECT_FALSE(FreeQVIPIFInstance(nullptr));
    EXPECT_FALSE(DoFTPConnect(nullptr, "ftp.example.org", "anna", "secret", 21, 1, 0, nullptr));
    EXPECT_FALSE(DoFTPConnect(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr));
}

TEST(Exports, DoFTPConnectHandsTheSevenValuesOnUnchanged) {
    auto* session = new SessionProbe(nullptr);
    const std::string server = "ftp.example.org";
    const std::string user = "anna";
    const std::string password = "secret";
    // A pointer value that is only compared afterwards, to prove the export passes the caller's
    // session pointer through unchanged.
    auto* other = reinterpret_cast<CInternetSession*>(0x1000);
    // The port is wider than 16 bits and the other values are distinctive, so any narrowing or
    // swap would show. The result must be 0x5A.
    EXPECT_EQ(DoFTPConnect(session, server.c_str(), user.c_str(), password.c_str(), 0x12345, 7, 0xDEADBEEF, other),
              0x5A);
    ASSERT_TRUE(session->connect.made);
    // Compared as pointers: the export must pass the caller's own strings, not copies.
    EXPECT_EQ(session->connect.server, server.c_str());
    EXPECT_EQ(session->connect.user, user.c_str());
    EXPECT_EQ(session->connect.password, password.c_str());
    EXPECT_EQ(session->connect.port, 0x12345u);
    EXPECT_EQ(session->connect.passive, 7);
    EXPECT_EQ(session->connect.unused, 0xDEADBEEFu);
    EXPECT_EQ(session->connect.session, other);
    // The probe is freed through Release, since sessions are reference counted.
    session->Release();
}

TEST(Exports, DoFTPConnectPassesNullsThrough) {
    auto* session = new SessionProbe(nullptr);
    DoFTPConnect(session, nullptr, nullptr, nullptr, 21, 0, 0, nullptr);
    ASSERT_TRUE(session->connect.made);
    EXPECT_EQ(session->connect.server, nullptr);
    EXPECT_EQ(session->connect.user, nullptr);
    EXPECT_EQ(session->connect.password, nullptr);
    session->Release();
}

// How the connection of the last command was protected, as the connection
// itself says: a status text handed to the session's OnStatusCallback (as a
// host may) is traced, but is no connection of the session's.
TEST(Exports, ConnectionSecurityIsTheLastConnections) {
    const testsupport::ScopedTlsSettings tls(inet::FtpTlsPolicy::Auto, testsupport::Certificates().ca);
    const std::unique_ptr<testsupport::FtpServer> server = testsupport::FtpServer::Pyftpdlib();
    TQVIPIFInt* session = CreateQVIPIFInstance(nullptr);
    ASSERT_NE(session, nullptr);
    char text[96] = "stale";
    // Before any connection there is nothing to report: the answer is FALSE and the buffer is
    // emptied ("stale" is gone).
    EXPECT_FALSE(GetConnectionSecurity(session, text, sizeof text));
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(GetConnectionSecurity(nullptr, text, sizeof text));
    EXPECT_FALSE(GetConnectionSecurity(session, nullptr, sizeof text));
    // A null session, a null buffer or a size of 0 each answer FALSE.
    EXPECT_FALSE(GetConnectionSecurity(session, text, 0));

    char told[] = "encrypted and verified: TLSv1.3 (TLS_AES_256_GCM_SHA384)";
    session->OnStatusCallback(1, INTERNET_STATUS_CONNECTION_SECURITY, told, sizeof told);
    // A security text handed in by the host is not a connection of the session's, so it still
    // answers FALSE.
    EXPECT_FALSE(GetConnectionSecurity(session, text, sizeof text));
    ASSERT_TRUE(session->FTPConnect("127.0.0.1", testsupport::kUser, testsupport::kPassword, server->port(), TRUE, 0,
                                    nullptr));
    EXPECT_TRUE(GetConnectionSecurity(session, text, sizeof text));
    EXPECT_STREQ(text, "not encrypted: the server offers no TLS (FEAT lists no AUTH TLS)");
    char small[10];
    // Ten bytes hold nine characters and the terminator, so the text is cut to "not encry" and the
    // answer is still TRUE.
    EXPECT_TRUE(GetConnectionSecurity(session, small, sizeof small));
    EXPECT_STREQ(small, "not encry");
    EXPECT_TRUE(FreeQVIPIFInstance(session));
}

}  // namespace
