// The event operations: OnIPError's retry rule and its record-replacing
// report, the reporting events, the status texts, and OnConnect replacing
// the shared find objects without freeing one that is leased.
#include "runner_ftp_fixture.h"
#include "shared_finds.h"
#include "suite_servers.h"
#include "vizi.h"

#include <doz_ariv32.h>

#include <win/afxinet.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using sessiontest::SessionPtr;

using testsupport::FtpServer;

// A pyftpdlib server for the cases that need the session's own connection
// to stand, started by the first of them.
testsupport::SuiteServers<FtpServer::Kind>& Servers() {
    static testsupport::SuiteServers<FtpServer::Kind> servers;
    return servers;
}

// Connects the session to the suite's server with FTPConnect.
void ConnectForReal(TQVIPIFInt& session) {
    std::string why;
    const FtpServer* server = Servers().GetStarted(FtpServer::Kind::Pyftpdlib, FtpServer::Kind::Pyftpdlib, &why);
    ASSERT_NE(server, nullptr) << why;
    ASSERT_TRUE(
        session.FTPConnect("127.0.0.1", sessiontest::kUser, sessiontest::kPassword, server->port(), TRUE, 0, nullptr));
}

class Events : public sessiontest::NewSessionTest {
protected:
    static void TearDownTestSuite() { Servers().Clear(); }
};

struct RetryCase {
    int32_t code;
    bool connected;
    DWORD retriesIn;
    DWORD retriesOut;
};

TEST_F(Events, OnIPErrorGrantsAnotherTryOnlyToTimedOutCommandsOfAConnectedSession) {
    ConnectForReal(*session);
    const RetryCase cases[] = {
        {12002, true, 0, 1},  {12002, true, 3, 3}, {12030, true, 0, 1}, {12030, true, 5, 5}, {12002, false, 0, 0},
        {12002, false, 4, 4}, {12029, true, 0, 0}, {12029, true, 2, 2}, {5, true, 0, 0},     {-1, true, 1, 1},
    };
    for (const RetryCase& c : cases) {
        session->m_bConnected = c.connected ? TRUE : FALSE;
        DWORD retries = c.retriesIn;
        session->OnIPError(c.code, "timed out", &retries);
        EXPECT_EQ(retries, c.retriesOut) << c.code << " connected " << c.connected << " in " << c.retriesIn;
    }
    session->m_bConnected = TRUE;
    session->OnIPError(12002, "no retry count", nullptr);  // nothing to grant
    session->m_bConnected = FALSE;
}

// The extra try is for a command of a live connection: a session merely
// marked connected (as a worker's private connection marks it) has no
// connection of its own to try again on.
TEST_F(Events, OnIPErrorGrantsNoTryWithoutAConnectionOfTheSessionsOwn) {
    session->m_bConnected = TRUE;
    DWORD retries = 0;
    session->OnIPError(12002, "timed out", &retries);
    EXPECT_EQ(retries, 0u);
    session->m_bConnected = FALSE;
}

TEST_F(Events, OnIPErrorReplacesAnEarlierReport) {
    record.bError = 1;
    record.nCode = 99;
    std::strcpy(record.szText, "earlier");
    session->OnIPError(12007, "Name not resolved", nullptr);
    EXPECT_EQ(record.bError, 1);
    EXPECT_EQ(record.nCategory, DOZ_ERROR_CATEGORY);
    EXPECT_EQ(record.nCode, 12007u);
    EXPECT_EQ(std::strncmp(record.szText, "Name not resolved ", 18), 0) << record.szText;
    EXPECT_NE(std::strstr(record.szText, "[12007 vizi.cpp "), nullptr) << record.szText;
    EXPECT_STREQ(session->m_szLastMessage, "TQVIP::OnIPError: 'Name not resolved' (12007)");

    session->OnIPError(12029, nullptr, nullptr);
    EXPECT_EQ(record.nCode, 12029u);
    EXPECT_EQ(std::strncmp(record.szText, "Error ", 6), 0) << record.szText;
    EXPECT_STREQ(session->m_szLastMessage, "TQVIP::OnIPError: 'NULL'");
}

TEST(EventsWithoutRecord, NothingIsReportedAndTheRetryRuleStillHolds) {
    SessionPtr session(CreateQVIPIFInstance(nullptr));
    ASSERT_NE(session, nullptr);
    ConnectForReal(*session);
    ASSERT_TRUE(session->m_bConnected);
    DWORD retries = 0;
    session->OnIPError(12002, "timed out", &retries);
    EXPECT_EQ(retries, 1u);
    session->OnFailure();
    session->OnAuthenticationFailed();
    EXPECT_STREQ(session->m_szLastMessage, "TQVIP::OnIPError: 'timed out' (12002)");
}

TEST_F(Events, ReportingEventsWriteTheirTextWithTheLastError) {
    const std::pair<const char*, std::function<void()>> events[] = {
        {"TQVIP::Authentication failed!", [&] { session->OnAuthenticationFailed(); }},
        {"TQVIP::Authentication needed!", [&] { session->OnAuthenticationNeeded(); }},
        {"TQVIP::Failure!", [&] { session->OnFailure(); }},
    };
    for (const auto& [text, raise] : events) {
        record = TErrorInfo{};
        SetLastError(ERROR_ACCESS_DENIED);
        raise();
        EXPECT_EQ(record.bError, 1) << text;
        EXPECT_EQ(record.nCode, ERROR_ACCESS_DENIED) << text;
        EXPECT_EQ(std::strncmp(record.szText, text, std::strlen(text)), 0) << record.szText;

        // A record that already holds a report keeps it.
        std::strcpy(record.szText, "kept");
        raise();
        EXPECT_STREQ(record.szText, "kept") << text;
    }
    record = TErrorInfo{};
    for (const auto& quiet : std::vector<std::function<void()>>{
             [&] { session->OnSuccess(); }, [&] { session->OnTransactionStart(); },
             [&] { session->OnTransactionStop(); }, [&] { session->OnStatus(3); }, [&] { session->OnNotify(4); }}) {
        quiet();
    }
    EXPECT_EQ(record.bError, 0);
}

// A session that keeps the texts OnStatusCallback hands on.
class TextRecorder : public TQVIP {
public:
    TextRecorder() : TQVIP(nullptr, FALSE) {}
    void OnStatusText(const char* pszText) override { texts.emplace_back(pszText); }
    std::vector<std::string> texts;
};

struct StatusTextCase {
    DWORD status;
    const char* data;
    std::vector<std::string> texts;
};

TEST(StatusTexts, EachCodeHandsOnItsText) {
    const StatusTextCase cases[] = {
        {10, "ftp.example.org", {"Resolving name ftp.example.org"}},
        {11, "127.0.0.1:21", {"Name resolved 127.0.0.1:21"}},
        {10, nullptr, {"Resolving name "}},
        {20, "ignored", {"Connecting to socket address"}},
        {21, nullptr, {"Connected to socket address"}},
        {30, nullptr, {"Sending request"}},
        {31, nullptr, {"Request sent"}},
        {40, nullptr, {}},
        {41, nullptr, {"Response received"}},
        {50, nullptr, {"Closing the connection to the server"}},
        {51, nullptr, {"Connection to the server closed"}},
        {60, nullptr, {"Handle created"}},
        {70, nullptr, {}},
        {100, nullptr, {"Request complete"}},
        {110, nullptr, {"Being redirected"}},
        {150, "encrypted and verified: TLSv1.3 (X)", {"Connection encrypted and verified: TLSv1.3 (X)"}},
        {150, "not encrypted: the server offers no TLS", {"Connection not encrypted: the server offers no TLS"}},
        {999, nullptr, {"Unknown status: 999"}},
    };
    for (const StatusTextCase& c : cases) {
        SessionPtr holder(new TextRecorder);
        auto* session = static_cast<TextRecorder*>(holder.get());
        const DWORD length = c.data != nullptr ? static_cast<DWORD>(std::strlen(c.data) + 1) : 0;
        session->OnStatusCallback(1, c.status, const_cast<char*>(c.data), length);
        EXPECT_EQ(session->texts, c.texts) << c.status;
    }
}

// How a connection is protected also goes to the trace, which is how a host
// (that cannot override OnStatusText) sees it; other texts do not.
TEST(StatusTexts, ConnectionSecurityIsTraced) {
    SessionPtr holder(new TextRecorder);
    auto* session = static_cast<TextRecorder*>(holder.get());
    char data[] = "encrypted but NOT verified: TLSv1.2 (Y), certificate of 'h' not verified (why)";
    session->OnStatusCallback(1, INTERNET_STATUS_CONNECTION_SECURITY, data, sizeof data);
    EXPECT_STREQ(session->m_szLastMessage,
                 "TQVIP::OnStatusText: Connection encrypted but NOT verified: TLSv1.2 (Y), certificate of 'h' not "
                 "verified (why)");
    session->OnStatusCallback(1, INTERNET_STATUS_REQUEST_SENT, nullptr, 0);
    EXPECT_EQ(std::string(session->m_szLastMessage).find("Request sent"), std::string::npos);
}

// The status data is a text: read to its zero, whatever length comes with
// it (lengths may count the zero or not, or count something else).
TEST(StatusTexts, StatusDataIsReadAsAText) {
    SessionPtr holder(new TextRecorder);
    auto* session = static_cast<TextRecorder*>(holder.get());
    char data[] = "abcdef";
    for (const DWORD length : {DWORD{0}, DWORD{4}, DWORD{sizeof(data)}}) {
        session->texts.clear();
        session->OnStatusCallback(1, 10, data, length);
        ASSERT_EQ(session->texts.size(), 1u);
        EXPECT_EQ(session->texts[0], "Resolving name abcdef") << length;
    }
}

// ---- OnConnect and the shared find objects ----

class SharedFinds : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<sessiontest::FtpTestServer>();
        server->MakeFolder("sub");
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        session.reset(CreateQVIPIFInstance(&record));
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(
            session->FTPConnect("127.0.0.1", sessiontest::kUser, sessiontest::kPassword, server->port(), 1, 0, nullptr))
            << record.szText;
    }
    TQVIP& Session() { return *static_cast<TQVIP*>(session.get()); }

    static std::unique_ptr<sessiontest::FtpTestServer> server;
    TErrorInfo record{};
    SessionPtr session;
};
std::unique_ptr<sessiontest::FtpTestServer> SharedFinds::server;

// The sanitizer build turns a freed leased object into a use-after-free
// report, and a retired object never freed into a leak report.
TEST_F(SharedFinds, OnConnectRetiresALeasedObjectAndFreesItWithTheLastLease) {
    auto lease = std::make_unique<SharedFindLease>(Session(), "M_PFTPDIRFIND");
    ASSERT_EQ(lease->get(), session->m_pFTPDirFind);
    CFtpFileFind* const leased = lease->get();
    {
        SharedFindLease second(Session(), "m_pFTPDirFind");
        EXPECT_EQ(second.get(), leased);
    }
    session->OnConnect();
    EXPECT_NE(session->m_pFTPDirFind, nullptr);
    EXPECT_NE(session->m_pFTPDirFind, leased);
    EXPECT_TRUE(session->m_bConnected);
    // Still alive and still searching on the connection it was made on.
    EXPECT_TRUE(leased->FindFile("/", INTERNET_FLAG_RELOAD));
    leased->Close();
    lease.reset();
}

TEST_F(SharedFinds, OtherNamesLeaseAFreshObjectOfTheirOwn) {
    SharedFindLease lease(Session(), "m_pSomethingElse");
    ASSERT_NE(lease.get(), nullptr);
    for (CFtpFileFind* shared :
         {session->m_pFTPFileFind, session->m_pFTPDirFind, session->m_pFTPGetDir, session->m_pFTPFileSize}) {
        EXPECT_NE(lease.get(), shared);
    }
    EXPECT_FALSE(lease.get()->FindFile("/nothing-here", INTERNET_FLAG_RELOAD));
}

TEST_F(SharedFinds, OnConnectWithoutAConnectionLeavesNoFindObject) {
    CFtpConnection* const connection = session->m_pConnection;
    session->m_pConnection = nullptr;
    session->OnConnect();
    session->m_pConnection = connection;
    EXPECT_EQ(session->m_pFTPFileFind, nullptr);
    EXPECT_EQ(session->m_pFTPDirFind, nullptr);
    EXPECT_EQ(session->m_pFTPGetDir, nullptr);
    EXPECT_EQ(session->m_pFTPFileSize, nullptr);
    SharedFindLease lease(Session(), "m_pFTPGetDir");
    EXPECT_EQ(lease.get(), nullptr);
}

}  // namespace
