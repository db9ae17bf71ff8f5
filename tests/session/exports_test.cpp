// The exported functions and the arguments they are handed.
#include "session_probe.h"

#include <doz_ariv32.h>

#include <gtest/gtest.h>
#include <win/afxinet.h>

#include <string>

namespace {

TEST(Exports, FactoryMakesASessionThatTakesNamesAsGiven) {
    TQVIPIFInt* session = CreateQVIPIFInstance(nullptr);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->m_bFindAsGiven, 0);
    EXPECT_EQ(session->m_nRefCount, 1u);
    EXPECT_TRUE(FreeQVIPIFInstance(session));
}

TEST(Exports, NullInterfacesAreRefused) {
    EXPECT_FALSE(FreeQVIPIFInstance(nullptr));
    EXPECT_FALSE(DoFTPConnect(nullptr, "ftp.example.org", "anna", "secret", 21, 1, 0, nullptr));
    EXPECT_FALSE(DoFTPConnect(nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr));
}

TEST(Exports, DoFTPConnectHandsTheSevenValuesOnUnchanged) {
    auto* session = new SessionProbe(nullptr);
    const std::string server = "ftp.example.org";
    const std::string user = "anna";
    const std::string password = "secret";
    auto* other = reinterpret_cast<CInternetSession*>(0x1000);
    EXPECT_EQ(DoFTPConnect(session, server.c_str(), user.c_str(), password.c_str(), 0x12345, 7, 0xDEADBEEF, other),
              0x5A);
    ASSERT_TRUE(session->connect.made);
    EXPECT_EQ(session->connect.server, server.c_str());
    EXPECT_EQ(session->connect.user, user.c_str());
    EXPECT_EQ(session->connect.password, password.c_str());
    EXPECT_EQ(session->connect.port, 0x12345u);
    EXPECT_EQ(session->connect.passive, 7);
    EXPECT_EQ(session->connect.unused, 0xDEADBEEFu);
    EXPECT_EQ(session->connect.session, other);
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

// How the last connection was protected, as the session was told it.
TEST(Exports, ConnectionSecurityIsTheLastOneTold) {
    TQVIPIFInt* session = CreateQVIPIFInstance(nullptr);
    ASSERT_NE(session, nullptr);
    char text[64] = "stale";
    EXPECT_FALSE(GetConnectionSecurity(session, text, sizeof text));
    EXPECT_STREQ(text, "");
    EXPECT_FALSE(GetConnectionSecurity(nullptr, text, sizeof text));
    EXPECT_FALSE(GetConnectionSecurity(session, nullptr, sizeof text));
    EXPECT_FALSE(GetConnectionSecurity(session, text, 0));

    auto* own = dynamic_cast<TQVIP*>(session);
    ASSERT_NE(own, nullptr);
    char first[] = "not encrypted: the server offers no TLS";
    own->OnStatusCallback(1, INTERNET_STATUS_CONNECTION_SECURITY, first, sizeof first);
    char last[] = "encrypted and verified: TLSv1.3 (TLS_AES_256_GCM_SHA384)";
    own->OnStatusCallback(1, INTERNET_STATUS_CONNECTION_SECURITY, last, sizeof last);
    own->OnStatusCallback(1, INTERNET_STATUS_REQUEST_SENT, nullptr, 0);
    EXPECT_TRUE(GetConnectionSecurity(session, text, sizeof text));
    EXPECT_STREQ(text, last);
    char small[10];
    EXPECT_TRUE(GetConnectionSecurity(session, small, sizeof small));
    EXPECT_STREQ(small, "encrypted");
    EXPECT_TRUE(FreeQVIPIFInstance(session));
}

}  // namespace
