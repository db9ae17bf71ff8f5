// Connection management against a real FTP server: server names and their
// prefixes, the stored parameters, connects that work and fail, disconnects,
// the refusing settings, the status events, and the keep-alive wait.
#include "paths.h"
#include "runner_ftp_fixture.h"
#include "vizi.h"

#include <doz_ariv32.h>

#include <win/afxinet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using sessiontest::FtpTestServer;
using sessiontest::kPassword;
using sessiontest::kUser;
using sessiontest::MessageWindow;
using sessiontest::SessionPtr;

// ---- NormalizeServerName ----

struct NormalizeCase {
    std::string input;
    bool result;
    std::string output;
};

TEST(NormalizeServerName, PrefixesBackslashesAndPlainNames) {
    const std::string thirty(30, 'a');
    const std::string thirtyOne(31, 'a');
    const NormalizeCase cases[] = {
        {"ftp://host.example", true, "host.example"},
        {"HTTPS://HOST", true, "HOST"},
        {"Http://h", true, "h"},
        {"FTP://", true, ""},
        {"\\\\server", true, "\\\\server"},
        {"\\x", true, "\\x"},
        {"plain", true, "\\\\plain"},
        {"ftp:/x", true, "\\\\ftp:/x"},  // shorter than any prefix: a plain name
        {"https:/", true, "\\\\https:/"},
        {"", false, ""},
        {thirty, true, "\\\\" + thirty},
        {thirtyOne, false, thirtyOne},  // no room for the two backslashes
    };
    for (const NormalizeCase& c : cases) {
        char buffer[64];
        std::strcpy(buffer, c.input.c_str());
        EXPECT_EQ(NormalizeServerName(buffer, sizeof(buffer)), c.result) << c.input;
        EXPECT_EQ(std::string(buffer), c.output) << c.input;
    }
    EXPECT_FALSE(NormalizeServerName(nullptr, 64));
}

TEST(NormalizeServerName, NeverWritesPastTheCallersBuffer) {
    char buffer[8] = "abcdef";  // two more characters would not fit
    EXPECT_FALSE(NormalizeServerName(buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "abcdef");
    char exact[8] = "abcde";
    EXPECT_TRUE(NormalizeServerName(exact, sizeof(exact)));
    EXPECT_STREQ(exact, "\\\\abcde");
}

// ---- Storing the server parameters ----

class ServerParameters : public sessiontest::NewSessionTest {};

TEST_F(ServerParameters, StoredNameLosesItsPrefixOrBackslashes) {
    const std::pair<const char*, const char*> cases[] = {
        {"ftp://127.0.0.1", "127.0.0.1"},
        {"HTTPS://Files.Example", "Files.Example"},
        {"http://h", "h"},
        {"\\\\nas", "nas"},
        {"plain.example", "plain.example"},
        {"\\", ""},
        {"FTP://", ""},
    };
    for (const auto& [given, stored] : cases) {
        EXPECT_TRUE(session->FTPSetServer(given, "anna", "pw", 2121, 1, 0)) << given;
        EXPECT_STREQ(session->m_RemoteSystem, stored) << given;
    }
    EXPECT_STREQ(session->m_UserName, "anna");
    EXPECT_STREQ(session->m_Password, "pw");
    EXPECT_EQ(session->m_nPort, 2121u);
    EXPECT_EQ(session->m_bPassive, 1);
}

TEST_F(ServerParameters, NullNamesKeepWhatWasStored) {
    ASSERT_TRUE(session->FTPSetServer("first", "anna", "pw", 2121, 1, 0));
    EXPECT_TRUE(session->FTPSetServer("second", nullptr, nullptr, 21, 0, 0));
    EXPECT_STREQ(session->m_RemoteSystem, "second");
    EXPECT_STREQ(session->m_UserName, "anna");
    EXPECT_STREQ(session->m_Password, "pw");
    EXPECT_EQ(session->m_nPort, 21u);
    EXPECT_EQ(session->m_bPassive, 0);
}

// Texts longer than their fields are refused whole: nothing is cut, nothing stored.
TEST_F(ServerParameters, NullServerAndOverLongTextsAreRefused) {
    ASSERT_TRUE(session->FTPSetServer("kept", "anna", "pw", 2121, 1, 0));
    const std::string server33(33, 's');
    const std::string plain31(31, 's');
    const std::string user65(65, 'u');
    const std::string password257(257, 'p');
    EXPECT_FALSE(session->FTPSetServer(nullptr, "other", "other", 1, 0, 0));
    EXPECT_FALSE(session->FTPSetServer(server33.c_str(), "other", nullptr, 1, 0, 0));
    EXPECT_FALSE(session->FTPSetServer(plain31.c_str(), "other", nullptr, 1, 0, 0));
    EXPECT_FALSE(session->FTPSetServer("other", user65.c_str(), nullptr, 1, 0, 0));
    EXPECT_FALSE(session->FTPSetServer("other", nullptr, password257.c_str(), 1, 0, 0));
    EXPECT_STREQ(session->m_RemoteSystem, "kept");
    EXPECT_STREQ(session->m_UserName, "anna");
    EXPECT_STREQ(session->m_Password, "pw");
    EXPECT_EQ(session->m_nPort, 2121u);

    // The longest texts that fit are stored whole.
    const std::string prefixed32 = "ftp://" + std::string(26, 'h');
    const std::string user64(64, 'u');
    const std::string password256(256, 'p');
    EXPECT_TRUE(session->FTPSetServer(prefixed32.c_str(), user64.c_str(), password256.c_str(), 21, 0, 0));
    EXPECT_EQ(std::string(session->m_RemoteSystem), std::string(26, 'h'));
    EXPECT_EQ(std::string(session->m_UserName), user64);
    EXPECT_EQ(std::string(session->m_Password), password256);
}

TEST_F(ServerParameters, FirewallAndProxyAreRefusedWithReportsReConnectAlwaysSucceeds) {
    int proxy = 0;
    const std::pair<const char*, std::function<BYTE()>> refusals[] = {
        {"TQVIP::FTPSetFirewall failed!", [&] { return session->FTPSetFirewall(2, 0, 0, 0); }},
        {"TQVIP::FTPSetFirewall failed!", [&] { return session->FTPSetFirewall(7, 0, 0, 0); }},
        {"TQVIP::FTPSetProxy failed!", [&] { return session->FTPSetProxy(&proxy, 0); }},
        {"TQVIP::FTPSetProxy failed!", [&] { return session->FTPSetProxy(nullptr, 0); }},
    };
    for (const auto& [text, call] : refusals) {
        record = TErrorInfo{};
        EXPECT_FALSE(call()) << text;
        EXPECT_EQ(record.bError, 1) << text;
        EXPECT_EQ(record.nCategory, DOZ_ERROR_CATEGORY) << text;
        EXPECT_EQ(std::strncmp(record.szText, text, std::strlen(text)), 0) << record.szText;
    }
    EXPECT_TRUE(session->FTPReConnect(0, 0));
    session->m_bReady = FALSE;
    EXPECT_TRUE(session->FTPReConnect(7, 7));
    session->m_bReady = TRUE;
}

// ---- Connecting to a real server ----

// A session that records its connection events (and still acts on them).
class EventRecorder : public TQVIP {
public:
    explicit EventRecorder(TErrorInfo* pErrorInfo) : TQVIP(pErrorInfo, FALSE) {}

    void OnConnect() override {
        Note("OnConnect");
        TQVIP::OnConnect();
    }
    void OnDisconnect() override {
        Note("OnDisconnect");
        TQVIP::OnDisconnect();
    }
    void OnSuccess() override {
        Note("OnSuccess");
        TQVIP::OnSuccess();
    }
    size_t Count(const std::string& name) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<size_t>(std::count(m_events.begin(), m_events.end(), name));
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.clear();
    }

private:
    void Note(const char* name) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.emplace_back(name);
    }
    mutable std::mutex m_mutex;  // events arrive on worker threads too
    std::vector<std::string> m_events;
};

class Connecting : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<FtpTestServer>();
        server->MakeFolder("sub");
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        session.reset(CreateQVIPIFInstance(&record));
        ASSERT_NE(session, nullptr);
    }
    BYTE Connect(const char* name = "127.0.0.1", const char* password = kPassword) {
        return session->FTPConnect(name, kUser, password, server->port(), 1, 0, nullptr);
    }

    static std::unique_ptr<FtpTestServer> server;
    TErrorInfo record{};
    SessionPtr session;
};
std::unique_ptr<FtpTestServer> Connecting::server;

TEST_F(Connecting, PrefixedNameAndNullUserNameUseTheStoredOnes) {
    ASSERT_TRUE(session->FTPSetServer("elsewhere", kUser, kPassword, 1, 0, 0));
    // Only the stored user name and password can log this in.
    ASSERT_TRUE(session->FTPConnect("ftp://127.0.0.1", nullptr, nullptr, server->port(), 1, 0, nullptr))
        << record.szText;
    EXPECT_STREQ(session->m_RemoteSystem, "127.0.0.1");
    EXPECT_STREQ(session->m_UserName, kUser);
    EXPECT_EQ(session->m_nPort, server->port());
    EXPECT_TRUE(session->m_bConnected);
    EXPECT_NE(session->m_pConnection, nullptr);
    CFtpFileFind* finds[] = {session->m_pFTPFileFind, session->m_pFTPDirFind, session->m_pFTPGetDir,
                             session->m_pFTPFileSize};
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_NE(finds[i], nullptr) << i;
        for (size_t j = 0; j < i; ++j) EXPECT_NE(finds[i], finds[j]);
    }
    EXPECT_STREQ(session->m_szLastMessage, "TQVIP::FTPConnect - OUT: OK!");
    EXPECT_EQ(record.bError, 0) << record.szText;
}

TEST_F(Connecting, UpperCaseSchemeAndBackslashesConnectToo) {
    for (const char* name : {"HTTPS://127.0.0.1", "\\\\127.0.0.1", "127.0.0.1"}) {
        EXPECT_TRUE(Connect(name)) << name << ": " << record.szText;
        EXPECT_STREQ(session->m_RemoteSystem, "127.0.0.1") << name;
    }
}

// The second connect rebinds the shared find objects to the new connection
// and frees the first (the sanitizer build reports a leak or a use after free).
// Closing the first must not leave the session marked not connected.
TEST_F(Connecting, SecondConnectReplacesTheFirstConnection) {
    ASSERT_TRUE(Connect());
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(session->m_bConnected);
    EXPECT_TRUE(session->FTPDirExist("/sub", 0, 0, 0)) << record.szText;
    EXPECT_FALSE(session->FTPDirExist("/missing", 0, 0, 0));
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(session->m_bConnected);
    EXPECT_TRUE(session->FTPDisconnect());
    EXPECT_STREQ(session->m_RemoteSystem, "");
    EXPECT_FALSE(session->m_bConnected);
}

// A failed reconnect frees the earlier connection and with it the shared find
// objects: commands then work on private connections again.
TEST_F(Connecting, FailedReconnectLeavesNoFindObjectsOnTheClosedConnection) {
    sessiontest::RefusingPort refusing;
    ASSERT_TRUE(Connect());
    EXPECT_FALSE(session->FTPConnect("127.0.0.1", kUser, kPassword, refusing.port(), 1, 0, nullptr));
    EXPECT_EQ(session->m_pConnection, nullptr);
    EXPECT_EQ(session->m_pFTPDirFind, nullptr);
    ASSERT_TRUE(session->FTPSetServer("127.0.0.1", kUser, kPassword, server->port(), 1, 0));
    record = TErrorInfo{};
    EXPECT_TRUE(session->FTPDirExist("/sub", 0, 0, 0)) << record.szText;
}

TEST_F(Connecting, DisconnectForgetsTheServerOnlyWhenConnected) {
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(session->FTPDisconnect());
    EXPECT_STREQ(session->m_RemoteSystem, "");
    EXPECT_STREQ(session->m_UserName, "");
    EXPECT_STREQ(session->m_Password, "");
    EXPECT_EQ(session->m_nPort, 21u);
    EXPECT_EQ(session->m_bPassive, 0);
    EXPECT_FALSE(session->m_bConnected);

    ASSERT_TRUE(session->FTPSetServer("kept", "anna", "pw", 2121, 1, 0));
    EXPECT_TRUE(session->FTPDisconnect());
    EXPECT_STREQ(session->m_RemoteSystem, "kept");
    EXPECT_STREQ(session->m_UserName, "anna");
    EXPECT_EQ(session->m_nPort, 2121u);
    EXPECT_EQ(record.bError, 0);
}

struct FailedConnect {
    const char* what;
    std::string server;
    bool refusedPort;
    const char* password;
    DWORD code;
};

// Each failure reaches the host's record through OnIPError: category 1000,
// the internet error number as the code, and the report names vizi.cpp.
TEST_F(Connecting, FailuresReportTheInternetErrorNumber) {
    sessiontest::RefusingPort refusing;
    const FailedConnect cases[] = {
        {"refused port", "127.0.0.1", true, kPassword, 12029},
        {"unknown host", "no-such-host.invalid", false, kPassword, 12007},
        {"wrong password", "127.0.0.1", false, "wrong", 12014},
    };
    for (const FailedConnect& c : cases) {
        record = TErrorInfo{};
        const DWORD port = c.refusedPort ? refusing.port() : server->port();
        EXPECT_FALSE(session->FTPConnect(c.server.c_str(), kUser, c.password, port, 1, 0, nullptr)) << c.what;
        EXPECT_EQ(record.bError, 1) << c.what;
        EXPECT_EQ(record.nCategory, DOZ_ERROR_CATEGORY) << c.what;
        EXPECT_EQ(record.nCode, c.code) << c.what << ": " << record.szText;
        const std::string where = "[" + std::to_string(c.code) + " vizi.cpp ";
        EXPECT_NE(std::strstr(record.szText, where.c_str()), nullptr) << c.what << ": " << record.szText;
        EXPECT_EQ(session->m_pConnection, nullptr) << c.what;
        // The "connecting" event of a failed attempt is answered by a closing one.
        EXPECT_FALSE(session->m_bConnected) << c.what;
        EXPECT_STREQ(session->m_szLastMessage, "TQVIP::FTPConnect - OUT: Failed!") << c.what;
    }
}

TEST_F(Connecting, SessionNotReadyOrNullServerFailsWithTheConnectReport) {
    session->m_bReady = FALSE;
    EXPECT_FALSE(session->FTPConnect("127.0.0.1", kUser, kPassword, 2121, 0, 0, nullptr));
    session->m_bReady = TRUE;
    EXPECT_NE(std::strstr(record.szText, "TQVIP::FTPConnect to '127.0.0.1:2121' failed!"), nullptr) << record.szText;

    record = TErrorInfo{};
    EXPECT_FALSE(session->FTPConnect(nullptr, kUser, kPassword, 21, 0, 0, nullptr));
    EXPECT_NE(std::strstr(record.szText, "TQVIP::FTPConnect to 'NULL:21' failed!"), nullptr) << record.szText;
    EXPECT_STREQ(session->m_RemoteSystem, "");
}

// An internet session the host passes is used instead of the session's own:
// closing it closes the session's connection, which the session then finds
// gone, answering over a private connection instead.
TEST_F(Connecting, HostsInternetSessionIsUsed) {
    CInternetSession own;
    ASSERT_TRUE(session->FTPConnect("127.0.0.1", kUser, kPassword, server->port(), 0, 0, &own));
    ASSERT_NE(session->m_pConnection, nullptr);
    EXPECT_TRUE(session->m_pConnection->IsConnected());
    own.Close();  // closes the connection made through it
    EXPECT_FALSE(session->m_pConnection->IsConnected());
    EXPECT_TRUE(session->FTPDirExist("/sub", 0, 0, 0)) << record.szText;
    EXPECT_FALSE(session->m_bConnected);
    EXPECT_EQ(session->m_pFTPDirFind, nullptr);
}

// ---- Status events ----

TEST_F(Connecting, StatusEventsReachOnlyASessionWithAnErrorRecord) {
    for (const bool withRecord : {true, false}) {
        TErrorInfo own{};
        SessionPtr holder(new EventRecorder(withRecord ? &own : nullptr));
        auto* probe = static_cast<EventRecorder*>(holder.get());
        ASSERT_TRUE(probe->FTPConnect("127.0.0.1", kUser, kPassword, server->port(), 1, 0, nullptr));
        // The connect's own OnConnect, plus the one signalled while connecting.
        EXPECT_EQ(probe->Count("OnConnect"), withRecord ? 2u : 1u) << withRecord;
        EXPECT_EQ(probe->Count("OnSuccess") > 0, withRecord) << withRecord;
        EXPECT_TRUE(probe->m_bConnected);
        ASSERT_TRUE(probe->FTPDisconnect());
        // FTPDisconnect's own, then (with a record) the closing and the
        // closed notification of the connection it closes.
        EXPECT_EQ(probe->Count("OnDisconnect"), withRecord ? 3u : 1u);
    }
}

// The connected flag follows the session's own connection: a command's
// private connection, kept by the session afterwards, signals neither its
// connect nor its closing on the session.
TEST_F(Connecting, PrivateConnectionsLeaveTheConnectedFlagAlone) {
    for (const bool withRecord : {true, false}) {
        TErrorInfo own{};
        SessionPtr holder(new EventRecorder(withRecord ? &own : nullptr));
        auto* probe = static_cast<EventRecorder*>(holder.get());
        ASSERT_TRUE(probe->FTPSetServer("127.0.0.1", kUser, kPassword, server->port(), 1, 0));
        EXPECT_TRUE(probe->FTPDirExist("/sub", 0, 0, 0)) << own.szText;
        EXPECT_EQ(probe->m_connectionPool.IdleCount(), 1u);
        EXPECT_FALSE(probe->m_bConnected);
        ASSERT_TRUE(probe->FTPConnect("127.0.0.1", kUser, kPassword, server->port(), 1, 0, nullptr));
        ASSERT_TRUE(probe->m_bConnected);
        const size_t connects = probe->Count("OnConnect");
        probe->m_connectionPool.Forget();  // closes the kept private connection
        EXPECT_EQ(probe->m_connectionPool.IdleCount(), 0u);
        EXPECT_TRUE(probe->m_bConnected);
        EXPECT_EQ(probe->Count("OnDisconnect"), 0u);
        EXPECT_EQ(probe->Count("OnConnect"), connects);
    }
}

// ---- Keep-alive ----

TEST_F(Connecting, KeepAliveReturnsAtOnceWhenNotConnected) {
    session->FTPKeepAlive();
    EXPECT_FALSE(session->m_bConnected);
    session->m_bReady = FALSE;
    session->FTPKeepAlive();
    session->m_bReady = TRUE;
}

TEST_F(Connecting, KeepAliveEndsWhenAHandlerDisconnects) {
    ASSERT_TRUE(Connect());
    int handled = 0;
    MessageWindow window([&](UINT, WPARAM) {
        ++handled;
        session->FTPDisconnect();
    });
    ASSERT_TRUE(PostMessageA(window.hwnd(), WM_USER, 0, 0));
    session->FTPKeepAlive();
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(session->m_bConnected);
}

// A session that stops being ready ends the wait; the worker is stopped and
// waited for before FTPKeepAlive returns.
TEST_F(Connecting, KeepAliveEndsWhenTheSessionIsNoLongerReady) {
    ASSERT_TRUE(Connect());
    int handled = 0;
    MessageWindow window([&](UINT, WPARAM) {
        // Written as the library writes its flags: the keep-alive worker reads it.
        if (++handled == 3) std::atomic_ref<BYTE>(session->m_bReady).store(FALSE);
    });
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(PostMessageA(window.hwnd(), WM_USER, 0, 0));
    session->FTPKeepAlive();
    EXPECT_EQ(handled, 3);
    EXPECT_TRUE(session->m_bConnected);  // nothing disconnected it
    session->m_bReady = TRUE;
}

}  // namespace
