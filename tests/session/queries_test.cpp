// File queries against real servers: FTPFileExists and FTPFileSize on
// files, folders and missing names, their attempts, the shared find objects,
// refused calls; names differing in case only, dot-files and the commands
// each query sends; and, from the scripted server, answers no real server
// gives.
#include "listing_servers.h"
#include "listing_spy.h"
#include "runner_ftp_fixture.h"
#include "scoped_tls.h"
#include "server_suite.h"
#include "suite_servers.h"
#include "test_ca.h"

#include <win/winbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace listingtest {
namespace {

// A name in UTF-8 bytes, so every query is also checked with a non-ASCII path. The literal is
// split after "\x9f" because a following "e" is a hex digit and would otherwise be read as part of
// that escape.
const std::string kUmlautName =
    "gr\xc3\xbc\xc3\x9f"
    "e \xe2\x82\xac.txt";  // UTF-8 "grüße €.txt"

bool StartsWith(const char* text, const std::string& prefix) {
    // Only prefix.size() bytes are compared. strncmp stops at the text's terminator, so a text
    // shorter than the prefix fails the check.
    return std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
}

// The contents are chosen to fit the tests below. The sizes are 11, 0, 3 and 5 bytes, and "data"
// holds two files and one folder, which matches the counts and the three-entry listing in
// SharedFindObjectsAnswerOnTheSessionsConnection.
void Populate(const TestFtpServer& server) {
    MakeFolder(server.Local("data"));
    MakeFile(server.Local("data/report.txt"), "hello world");
    MakeFile(server.Local("data/empty.txt"), "");
    MakeFolder(server.Local("data/inner"));
    MakeFolder(server.Local("sub folder"));
    MakeFile(server.Local("sub folder/inner file.txt"), "abc");
    MakeFile(server.Local(kUmlautName), "12345");
}

// Each TEST_P below runs once for each ServerKind in the Servers instantiation, against a server
// filled by Populate.
class QueriesTest : public ServerSuite<Populate> {};

TEST_P(QueriesTest, AnswersForFilesFoldersAndMissingNames) {
    struct Case {
        std::string path;
        bool exists;
        std::optional<DWORD> size;  // none: not asked
    };
    // The backslash spelling of the report path gives the same answer as the slash spelling.
    const Case cases[] = {
        {"/data/report.txt", true, 11},          {"\\data\\report.txt", true, 11}, {"/data/empty.txt", true, 0},
        {"/sub folder/inner file.txt", true, 3}, {"/" + kUmlautName, true, 5},     {"/data/missing.txt", false, 0},
        {"/data/inner", false, std::nullopt},  // a folder is no file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The record is reset so that bError reflects only this row's query.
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
    // The existence query with 3 retries takes one connection and no OnIPError call, because a
    // missing file is a valid answer. The size query treats 0 as a failure and retries: 1 + 3 = 4
    // connections and four IP errors, each reported with a retry count.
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
    // Four attempts leave three gaps between them, which is where the 30 ms lower bound comes
    // from.
    EXPECT_GE(elapsed, std::chrono::milliseconds(30)) << "three pauses of 10 ms";
}

TEST_P(QueriesTest, SharedFindObjectsAnswerOnTheSessionsConnection) {
    // Once the session is connected, every query, the listing and the folder count run over that
    // connection. Resetting connects to zero lets the final check prove this. The listing of
    // "/data" holds report.txt, empty.txt and inner.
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

// The generator turns each ServerKind into the instance's name.
INSTANTIATE_TEST_SUITE_P(Servers, QueriesTest, testing::Values(ServerKind::Pyftpdlib, ServerKind::Vsftpd),
                         [](const testing::TestParamInfo<ServerKind>& info) { return KindName(info.param); });

// ---- Exact names ----

// The servers of the exact-name cases: pyftpdlib (MLST), pyftpdlib without
// MLST (SIZE, then LIST, which it does not take with "-a"), vsftpd (SIZE,
// "LIST -a"; a plain LIST hides dot-files) and pure-ftpd (MLST; TLS only).
enum class ExactServer { Pyftpdlib, PyftpdlibWithoutMlst, Vsftpd, PureFtpd };

// The names must stay made of letters and underscores because they become test instance names.
// "unknown" covers values outside the four enumerators.
const char* ExactServerName(ExactServer server) {
    switch (server) {
        case ExactServer::Pyftpdlib:
            return "pyftpdlib";
        case ExactServer::PyftpdlibWithoutMlst:
            return "pyftpdlib_without_mlst";
        case ExactServer::Vsftpd:
            return "vsftpd";
        case ExactServer::PureFtpd:
            return "pure_ftpd";
    }
    return "unknown";
}

// 5 * 2^30 + 123 = 5368709243. Its low 32 bits are 5368709243 - 4294967296 = 1073741947, the size
// expected in the cases below and in the scripted tests.
constexpr uint64_t kHugeLength = (uint64_t{5} << 30) + 123;  // 5 GiB and 123 bytes

// Both.txt and both.txt differ only in case and have different lengths (3 and 5 bytes), so the
// returned size shows which of the two was answered. The folder Data sits beside the file data.
void PopulateExact(const TestFtpServer& server) {
    MakeFolder(server.Local("d"));
    MakeFile(server.Local("d/README.TXT"), "upper");
    MakeFile(server.Local("d/Both.txt"), "abc");
    MakeFile(server.Local("d/both.txt"), "abcde");
    MakeFolder(server.Local("d/Data"));  // a folder listed before the file
    MakeFile(server.Local("d/data"), "1234567");
    MakeFile(server.Local("d/.hidden"), "hidden");
    MakeFolder(server.Local("d/sub"));
    MakeSparseFile(server.Local("d/big.iso"), kHugeLength);
}

// For vsftpd and pure-ftpd, *why receives the reason the server cannot run, and nullptr is
// returned. pure-ftpd also gets the test CA's server certificate and key, and the MLST-less
// pyftpdlib gets only an option flag.
std::unique_ptr<TestFtpServer> StartExact(ExactServer which, std::string* why) {
    TestFtpServer::Options options;
    ServerKind kind = ServerKind::Pyftpdlib;
    switch (which) {
        case ExactServer::Pyftpdlib:
            break;
        case ExactServer::PyftpdlibWithoutMlst:
            options.withoutMlst = true;
            break;
        case ExactServer::Vsftpd:
            if (*why = testsupport::VsftpdUnavailable(); !why->empty()) return nullptr;
            kind = ServerKind::Vsftpd;
            break;
        case ExactServer::PureFtpd:
            if (*why = testsupport::PureFtpdUnavailable(); !why->empty()) return nullptr;
            kind = ServerKind::PureFtpd;
            options.tlsCertificate = testsupport::Certificates().serverCert;
            options.tlsKey = testsupport::Certificates().serverKey;
            break;
    }
    return TestFtpServer::Make(kind, options);
}

class ExactNamesTest : public testing::TestWithParam<ExactServer> {
protected:
    static void TearDownTestSuite() { s_servers.Clear(); }

    void SetUp() override {
        const ExactServer which = GetParam();
        std::string why;
        // s_servers is static, so the suite's tests share what it holds, and TearDownTestSuite
        // clears it once. The factory fills a freshly started server with PopulateExact, and a
        // null result skips the test with its reason.
        m_server = s_servers.Get(
            which,
            [which](std::string* startWhy) {
                std::unique_ptr<TestFtpServer> server = StartExact(which, startWhy);
                if (server) PopulateExact(*server);
                return server;
            },
            &why);
        if (m_server == nullptr) GTEST_SKIP() << why;
        if (GetParam() == ExactServer::PureFtpd) {
            // pure-ftpd speaks TLS only, so the fixture requires TLS trusting the test CA for as
            // long as it lives. The other servers leave the optional empty.
            m_tls.emplace(inet::FtpTlsPolicy::Require, testsupport::Certificates().ca);
        }
        m_session.reset(new SpySession(&m_record));
        UseServer(*m_session, m_server->port());
    }

    static inline testsupport::SuiteServers<ExactServer> s_servers;

    const TestFtpServer* m_server = nullptr;
    std::optional<testsupport::ScopedTlsSettings> m_tls;
    TErrorInfo m_record{};
    SpyPtr m_session;
};

// Each query answers for the name exactly as asked, over a private
// connection and over the session's own.
TEST_P(ExactNamesTest, EachNameAnswersForItself) {
    struct Case {
        const char* path;
        bool exists;
        DWORD size;  // a folder: the length listed for it, which is 0
    };
    const Case cases[] = {
        {"/d/readme.txt", false, 0},                            // only README.TXT is there
        {"/d/README.TXT", true, 5},                             // as stored
        {"/d/Both.txt", true, 3},                               // both there: each its own
        {"/d/both.txt", true, 5},                               // the other one
        {"/d/data", true, 7},                                   // a file beside the folder Data
        {"/d/Data", false, 0},                                  // the folder
        {"/d/.hidden", true, 6},                                // hidden from vsftpd's plain LIST
        {"/d/sub", false, 0},                                   // a folder
        {"/d/big.iso", true, static_cast<DWORD>(kHugeLength)},  // the low 32 bits
        {"/d/missing.txt", false, 0},                           // not there
    };
    // The cases run first with a private connection per query, then over the session's own
    // connection. Resetting connects after FTPConnect lets the final check show that no query
    // opened another connection.
    for (const bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "the session's connection" : "private connections");
        if (connected) {
            ASSERT_TRUE(m_session->FTPConnect("127.0.0.1", kUser, kPassword, m_server->port(), TRUE, 0, nullptr));
            m_session->connects = 0;
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.path);
            m_record = TErrorInfo{};
            EXPECT_EQ(c.exists, m_session->FTPFileExists(c.path, 0, 0, 0) != FALSE);
            EXPECT_EQ(!c.exists, m_record.bError != 0) << "a FALSE answer is reported";
            EXPECT_EQ(c.size, m_session->FTPFileSize(c.path, 0, 0, 0));
        }
        if (connected) {
            EXPECT_EQ(0, m_session->connects) << "no private connection was made";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ExactNamesTest,
                         testing::Values(ExactServer::Pyftpdlib, ExactServer::PyftpdlibWithoutMlst, ExactServer::Vsftpd,
                                         ExactServer::PureFtpd),
                         [](const testing::TestParamInfo<ExactServer>& info) { return ExactServerName(info.param); });

// What each query sends, on the session's own connection, in order: a file
// costs one command (MLST, else SIZE, with the binary type set once a
// connection), a "no" the parent's listing; a server that takes "-a" for a
// name is listed plainly from then on.
TEST(ExactNameCommands, OneCommandForAFileAndTheListingForANo) {
    using Commands = std::vector<std::string>;
    struct Step {
        const char* query;  // "exists" or "size"
        const char* path;
        Commands commands;
    };
    const struct {
        ExactServer server;
        std::vector<Step> steps;
    } tables[] = {
        {ExactServer::Pyftpdlib,
         {
             {"exists", "/d/README.TXT", {"MLST /d/README.TXT"}},
             {"size", "/d/both.txt", {"MLST /d/both.txt"}},
             {"exists", "/d/Data", {"MLST /d/Data"}},  // a folder: the facts say so
             // The first listing of a connection asks for the facts it
             // reads, and sets the type.
             {"exists",
              "/d/readme.txt",
              {"MLST /d/readme.txt", "OPTS MLST type;size;modify;perm;unix.mode;", "TYPE I", "EPSV", "MLSD /d"}},
             {"size", "/d/missing.txt", {"MLST /d/missing.txt", "EPSV", "MLSD /d"}},
         }},
        {ExactServer::PyftpdlibWithoutMlst,
         {
             {"exists", "/d/README.TXT", {"TYPE I", "SIZE /d/README.TXT"}},  // once a connection
             {"exists", "/d/.hidden", {"SIZE /d/.hidden"}},
             // pyftpdlib takes "-a /d" for a path and finds nothing there.
             {"exists", "/d/readme.txt", {"SIZE /d/readme.txt", "EPSV", "LIST -a /d", "EPSV", "LIST /d"}},
             {"exists", "/d/Data", {"SIZE /d/Data", "EPSV", "LIST /d"}},
             {"size", "/d/big.iso", {"SIZE /d/big.iso"}},
         }},
    };
    for (const auto& table : tables) {
        SCOPED_TRACE(ExactServerName(table.server));
        std::string why;
        // why is not checked here because both tables use pyftpdlib, which StartExact starts
        // without any availability check.
        const auto server = StartExact(table.server, &why);
        PopulateExact(*server);
        TErrorInfo record{};
        SpyPtr session(new SpySession(&record));
        UseServer(*session, server->port());
        ASSERT_TRUE(session->FTPConnect("127.0.0.1", kUser, kPassword, server->port(), TRUE, 0, nullptr));
        for (const Step& step : table.steps) {
            SCOPED_TRACE(std::string(step.query) + " " + step.path);
            // The log is cleared before each step so that Commands() holds only that query's
            // commands.
            server->ClearCommands();
            if (std::string(step.query) == "exists") {
                session->FTPFileExists(step.path, 0, 0, 0);
            } else {
                session->FTPFileSize(step.path, 0, 0, 0);
            }
            EXPECT_EQ(step.commands, server->Commands());
        }
        EXPECT_TRUE(session->FTPDisconnect());
    }
}

// ---- Refused calls ----

class QueryRefusalsTest : public testing::Test {
protected:
    void SetUp() override {
        m_session.reset(new SpySession(&m_record));
        // Any connection attempt to this port fails and would show up in ipErrors. The empty
        // ipErrors checks therefore prove that no attempt was made.
        UseServer(*m_session, m_refusing.port());  // any attempt would fail and call OnIPError
        std::strcpy(m_session->m_szLastMessage, "before");
    }

    const sessiontest::RefusingPort m_refusing;
    TErrorInfo m_record{};
    SpyPtr m_session;
};

TEST_F(QueryRefusalsTest, RefusedPathsStartNoWorker) {
    // "/" plus 255 characters gives 256 characters, which is refused with
    // ERROR_FILENAME_EXCED_RANGE. A null path is shown as "NULL" in the failure text.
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
        // The size query refuses without a trace: it returns 0, leaves m_szLastMessage as "before"
        // and sets no error record. The existence query refuses with a message and an error code.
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
    // An empty path is also refused by the size query before any attempt. The existence query
    // instead takes it into the worker, as the EmptyPathFailsEveryAttemptInTheWorker test shows.
    EXPECT_EQ(0u, m_session->FTPFileSize("", 3, 0, 0));
    EXPECT_TRUE(m_session->ipErrors.empty());
}

TEST_F(QueryRefusalsTest, SessionNotReadyStartsNoWorker) {
    m_session->m_bReady = FALSE;
    EXPECT_FALSE(m_session->FTPFileExists("/data/report.txt", 0, 0, 0));
    EXPECT_TRUE(m_record.bError);
    EXPECT_EQ(0u, m_session->FTPFileSize("/data/report.txt", 0, 0, 0));
    EXPECT_TRUE(m_session->ipErrors.empty());
    // m_bReady is restored so that the session is left as the fixture set it up.
    m_session->m_bReady = TRUE;
}

TEST_F(QueryRefusalsTest, EmptyPathFailsEveryAttemptInTheWorker) {
    std::string why;
    const auto server = TestFtpServer::Start(ServerKind::Pyftpdlib, &why);
    UseServer(*m_session, server->port());
    // With 2 retries there are 3 attempts against a real server, and each one fails with
    // ERROR_INVALID_NAME.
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
    // The scripted server reports /huge.iso at 5368709243 bytes, and the DWORD keeps 1073741947.
    EXPECT_EQ(1073741947u, session->FTPFileSize("/huge.iso", 0, 0, 0));  // 5368709243 - 4 GiB
}

TEST(QueriesScripted, OnlyAServerThatFoldsCaseAnswersForAnotherCase) {
    // Each server holds huge.iso alone. One whose names tell case apart has
    // no HUGE.ISO; one that folds case answers MLST or SIZE for it.
    const struct {
        const char* mode;
        bool exists;
    } cases[] = {{"huge-file", false}, {"folds-case-mlst", true}, {"folds-case-size", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto server = TestFtpServer::Scripted(c.mode);
        TErrorInfo record{};
        SpyPtr session(new SpySession(&record));
        UseServer(*session, server->port());
        EXPECT_EQ(c.exists, session->FTPFileExists("/DATA/HUGE.ISO", 0, 0, 0) != FALSE);
        // The size follows the existence answer: a name the server does not answer for gives 0.
        EXPECT_EQ(c.exists ? 1073741947u : 0u, session->FTPFileSize("/DATA/HUGE.ISO", 0, 0, 0));
        EXPECT_TRUE(session->FTPFileExists("/DATA/huge.iso", 0, 0, 0));
        EXPECT_FALSE(session->FTPFileExists("/DATA/other.iso", 0, 0, 0));
    }
}

TEST(QueriesScripted, LocalisedAndIsoDatesKeepEveryEntry) {
    const auto server = TestFtpServer::Scripted("localised-dates");
    TErrorInfo record{};
    SpyPtr session(new SpySession(&record));
    UseServer(*session, server->port());
    DWORD files = 0, folders = 0;
    // The scripted listing uses localised and ISO dates. All six entries must survive parsing, and
    // sizes and folder checks must read the right lines.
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
    // "other" is found, but the search stops at its repeated entry, so "wanted", which is listed
    // after it, is reported missing.
    EXPECT_TRUE(session->FTPDirExist("/dir/other", 0, 0, 0));
    EXPECT_FALSE(session->FTPDirExist("/dir/wanted", 0, 0, 0));
}

}  // namespace
}  // namespace listingtest
