// File queries against real servers: FTPFileExists and FTPFileSize on
// files, folders and missing names, their attempts, the shared find objects,
// refused calls; and, from the scripted server, answers no real server gives.
#include "listing_servers.h"
#include "listing_spy.h"
#include "runner_ftp_fixture.h"
#include "server_suite.h"

#include <win/winbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>

namespace listingtest {
namespace {

const std::string kUmlautName =
    "gr\xc3\xbc\xc3\x9f"
    "e \xe2\x82\xac.txt";  // UTF-8 "grüße €.txt"

bool StartsWith(const char* text, const std::string& prefix) {
    return std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
}

void Populate(const TestFtpServer& server) {
    MakeFolder(server.Local("data"));
    MakeFile(server.Local("data/report.txt"), "hello world");
    MakeFile(server.Local("data/empty.txt"), "");
    MakeFolder(server.Local("data/inner"));
    MakeFolder(server.Local("sub folder"));
    MakeFile(server.Local("sub folder/inner file.txt"), "abc");
    MakeFile(server.Local(kUmlautName), "12345");
}

class QueriesTest : public ServerSuite<Populate> {};

TEST_P(QueriesTest, AnswersForFilesFoldersAndMissingNames) {
    struct Case {
        std::string path;
        bool exists;
        std::optional<DWORD> size;  // none: not asked
    };
    const Case cases[] = {
        {"/data/report.txt", true, 11},          {"\\data\\report.txt", true, 11}, {"/data/empty.txt", true, 0},
        {"/sub folder/inner file.txt", true, 3}, {"/" + kUmlautName, true, 5},     {"/data/missing.txt", false, 0},
        {"/data/inner", false, std::nullopt},  // a folder is no file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_record = TErrorInfo{};
        EXPECT_EQ(c.exists, m_session->FTPFileExists(c.path.c_str(), 0, 0, 0) != FALSE);
        // A file that is not there is reported like a failure.
        EXPECT_EQ(!c.exists, m_record.bError != 0);
        if (!c.exists) {
            EXPECT_TRUE(StartsWith(m_record.szText, "TQVIP::FTPFileExists '" + c.path + "' failed! "))
                << m_record.szText;
        }
        if (c.size) {
            EXPECT_EQ(*c.size, m_session->FTPFileSize(c.path.c_str(), 0, 0, 0));
        }
    }
}

TEST_P(QueriesTest, MissingFileIsOneAttemptForExistenceAndFourForTheSize) {
    m_session->connects = 0;
    EXPECT_FALSE(m_session->FTPFileExists("/data/missing.txt", 3, 0, 0));
    EXPECT_EQ(1, m_session->connects);
    EXPECT_TRUE(m_session->ipErrors.empty()) << "a missing file is an answer";

    m_session->connects = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(0u, m_session->FTPFileSize("/data/missing.txt", 3, 0, 0));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(4, m_session->connects);
    ASSERT_EQ(4u, m_session->ipErrors.size());
    for (const IPErrorCall& call : m_session->ipErrors) {
        EXPECT_EQ("FTP-Error!", call.text);
        EXPECT_TRUE(call.withRetryCount);
    }
    EXPECT_GE(elapsed, std::chrono::milliseconds(30)) << "three pauses of 10 ms";
}

TEST_P(QueriesTest, SharedFindObjectsAnswerOnTheSessionsConnection) {
    ASSERT_TRUE(m_session->FTPConnect("127.0.0.1", kUser, kPassword, m_server->port(), TRUE, 0, nullptr));
    m_session->connects = 0;
    EXPECT_TRUE(m_session->FTPFileExists("/data/report.txt", 0, 0, 0));
    EXPECT_FALSE(m_session->FTPFileExists("/data/missing.txt", 0, 0, 0));
    EXPECT_EQ(11u, m_session->FTPFileSize("/data/report.txt", 0, 0, 0));
    const Listing listing = ListBoth(*m_session, "/data");
    EXPECT_TRUE(listing.listed);
    EXPECT_EQ(3u, listing.entries.size());
    DWORD files = 0, folders = 0;
    EXPECT_TRUE(m_session->FTPCountFolderItems("/data", &files, &folders, 0));
    EXPECT_EQ(2u, files);
    EXPECT_EQ(1u, folders);
    EXPECT_EQ(0, m_session->connects) << "no private connection was made";
    EXPECT_TRUE(m_session->FTPDisconnect());
}

INSTANTIATE_TEST_SUITE_P(Servers, QueriesTest, testing::Values(ServerKind::Pyftpdlib, ServerKind::Vsftpd),
                         [](const testing::TestParamInfo<ServerKind>& info) { return KindName(info.param); });

// ---- Refused calls ----

class QueryRefusalsTest : public testing::Test {
protected:
    void SetUp() override {
        m_session.reset(new SpySession(&m_record));
        UseServer(*m_session, m_refusing.port());  // any attempt would fail and call OnIPError
        std::strcpy(m_session->m_szLastMessage, "before");
    }

    const sessiontest::RefusingPort m_refusing;
    TErrorInfo m_record{};
    SpyPtr m_session;
};

TEST_F(QueryRefusalsTest, RefusedPathsStartNoWorker) {
    const std::string longPath = "/" + std::string(255, 'p');  // 256 characters
    struct Case {
        const char* path;
        const char* shown;
        DWORD code;
    };
    const Case cases[] = {
        {nullptr, "NULL", ERROR_INVALID_PARAMETER},
        {longPath.c_str(), longPath.c_str(), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        m_record = TErrorInfo{};
        std::strcpy(m_session->m_szLastMessage, "before");
        EXPECT_EQ(0u, m_session->FTPFileSize(c.path, 3, 0, 0));
        EXPECT_STREQ("before", m_session->m_szLastMessage) << "the size query writes no failure text";
        EXPECT_FALSE(m_record.bError);

        EXPECT_FALSE(m_session->FTPFileExists(c.path, 3, 0, 0));
        const std::string failed = "TQVIP::FTPFileExists '" + std::string(c.shown) + "' failed!";
        EXPECT_EQ(failed, m_session->m_szLastMessage);
        ASSERT_TRUE(m_record.bError);
        EXPECT_EQ(c.code, m_record.nCode);
        EXPECT_TRUE(StartsWith(m_record.szText, failed + " ")) << m_record.szText;
        EXPECT_TRUE(m_session->ipErrors.empty());
    }
    EXPECT_EQ(0u, m_session->FTPFileSize("", 3, 0, 0));
    EXPECT_TRUE(m_session->ipErrors.empty());
}

TEST_F(QueryRefusalsTest, SessionNotReadyStartsNoWorker) {
    m_session->m_bReady = FALSE;
    EXPECT_FALSE(m_session->FTPFileExists("/data/report.txt", 0, 0, 0));
    EXPECT_TRUE(m_record.bError);
    EXPECT_EQ(0u, m_session->FTPFileSize("/data/report.txt", 0, 0, 0));
    EXPECT_TRUE(m_session->ipErrors.empty());
    m_session->m_bReady = TRUE;
}

TEST_F(QueryRefusalsTest, EmptyPathFailsEveryAttemptInTheWorker) {
    std::string why;
    const auto server = TestFtpServer::Start(ServerKind::Pyftpdlib, &why);
    UseServer(*m_session, server->port());
    EXPECT_FALSE(m_session->FTPFileExists("", 2, 0, 0));
    EXPECT_EQ(3, m_session->connects);
    ASSERT_EQ(3u, m_session->ipErrors.size());
    for (const IPErrorCall& call : m_session->ipErrors) {
        EXPECT_EQ(ERROR_INVALID_NAME, DWORD(call.code));
        EXPECT_EQ("FTP-Error!", call.text);
        EXPECT_TRUE(call.withRetryCount);
    }
    EXPECT_TRUE(m_record.bError);
    EXPECT_STREQ("TQVIP::FTPFileExists '' failed!", m_session->m_szLastMessage);
}

// ---- What only a scripted server shows ----

TEST(QueriesScripted, FiveGiBSizeGivesItsLow32Bits) {
    const auto server = TestFtpServer::Scripted("huge-file");
    TErrorInfo record{};
    SpyPtr session(new SpySession(&record));
    UseServer(*session, server->port());
    EXPECT_EQ(1073741947u, session->FTPFileSize("/huge.iso", 0, 0, 0));  // 5368709243 - 4 GiB
}

TEST(QueriesScripted, NamePartsAreComparedWithoutRegardToCase) {
    // The server shows huge.iso whatever path it is asked for.
    const auto server = TestFtpServer::Scripted("huge-file");
    TErrorInfo record{};
    SpyPtr session(new SpySession(&record));
    UseServer(*session, server->port());
    EXPECT_TRUE(session->FTPFileExists("/DATA/HUGE.ISO", 0, 0, 0));
    EXPECT_FALSE(session->FTPFileExists("/DATA/other.iso", 0, 0, 0));
}

TEST(QueriesScripted, LocalisedAndIsoDatesKeepEveryEntry) {
    const auto server = TestFtpServer::Scripted("localised-dates");
    TErrorInfo record{};
    SpyPtr session(new SpySession(&record));
    UseServer(*session, server->port());
    DWORD files = 0, folders = 0;
    ASSERT_TRUE(session->FTPCountFolderItems("/dir", &files, &folders, 0));
    EXPECT_EQ(5u, files);
    EXPECT_EQ(1u, folders);
    EXPECT_EQ(42u, session->FTPFileSize("/dir/cjk-plain-day.txt", 0, 0, 0));
    EXPECT_EQ(1234u, session->FTPFileSize("/dir/cygwin.txt", 0, 0, 0));
    EXPECT_TRUE(session->FTPDirExist("/dir/cjk-year", 0, 0, 0));
}

TEST(QueriesScripted, RepeatedEntryEndsTheFolderSearch) {
    // The listing shows "other" twice before "wanted".
    const auto server = TestFtpServer::Scripted("repeated-entry");
    TErrorInfo record{};
    SpyPtr session(new SpySession(&record));
    UseServer(*session, server->port());
    EXPECT_TRUE(session->FTPDirExist("/dir/other", 0, 0, 0));
    EXPECT_FALSE(session->FTPDirExist("/dir/wanted", 0, 0, 0));
}

}  // namespace
}  // namespace listingtest
