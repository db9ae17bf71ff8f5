// Removing, renaming and moving remote files against real servers: the
// removal with and without a wipe method, its attempts on a missing file,
// renames given in either separator, moves between the local disk and the
// server in both directions and on the server, and the moves that must
// leave their source alone (a failed or stopped copy, two local paths, a
// file moved onto itself).
#include "listing_servers.h"
#include "listing_spy.h"
#include "runner_ftp_fixture.h"
#include "server_process.h"
#include "server_suite.h"
#include "suite_servers.h"

#include <win/winbase.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace listingtest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Nothing here may take long against a server on loopback.
constexpr auto kGenerous = std::chrono::seconds(60);

// Content larger than one block of the copy.
const std::string kLarge = [] {
    std::string text;
    for (int i = 0; text.size() < 3 * 4096 + 17; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}();

bool StartsWith(const char* text, const std::string& prefix) {
    return std::strncmp(text, prefix.c_str(), prefix.size()) == 0;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A local POSIX path in the drive form hosts use: Z:\tmp\x\a.txt.
std::string DrivePath(const std::string& posix) {
    std::string path = "Z:" + posix;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// The progress procedure of the moves: counts its calls and gives the
// answer asked for.
std::atomic<int> g_progressCalls{0};
std::atomic<BYTE> g_progressAnswer{FALSE};
BYTE Progress(const char*, DWORD, DWORD) {
    ++g_progressCalls;
    return g_progressAnswer.load();
}

void Populate(const TestFtpServer& server) {
    server.MakeFolder("rm");
    server.MakeFolder("rn/dir");
    server.MakeFolder("mv/sub");
}

class ChangesTest : public ServerSuite<Populate> {
protected:
    void SetUp() override {
        ServerSuite<Populate>::SetUp();
        g_progressCalls = 0;
        g_progressAnswer = FALSE;
    }

    std::string Disk(const std::string& name) const { return m_server->Local(name); }

    testsupport::TempDir m_local{"doz-changes"};
};

// The file goes; its content is never overwritten first (a second name of
// the same file outside the server's root still reads it).
TEST_P(ChangesTest, RmvFileRemovesWithOrWithoutAWipeMethod) {
    struct Case {
        const char* path;
        const char* onDisk;
        DWORD wipeMethod;
    };
    const Case cases[] = {
        {"/rm/wiped.txt", "rm/wiped.txt", 3},
        {"\\rm\\plain.txt", "rm/plain.txt", 0},
        {"rm/relative.txt", "rm/relative.txt", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_server->MakeFile(c.onDisk, kLarge);
        const std::string secondName = m_local / "second-name";
        fs::remove(secondName);
        ASSERT_EQ(0, ::link(Disk(c.onDisk).c_str(), secondName.c_str()));
        m_record = TErrorInfo{};
        const auto start = Clock::now();
        EXPECT_TRUE(m_session->FTPRmvFile(c.path, c.wipeMethod, 0, 0, 0)) << m_record.szText;
        EXPECT_LT(Clock::now() - start, kGenerous);
        EXPECT_FALSE(fs::exists(Disk(c.onDisk)));
        EXPECT_EQ(kLarge, ReadFile(secondName));
        EXPECT_EQ(0, m_record.bError) << m_record.szText;
        EXPECT_EQ(std::string("TQVIP::FTPRmvFile '") + c.path + "' failed!", m_session->m_szLastMessage);
    }
    EXPECT_TRUE(m_session->FTPDestroyFileContent(nullptr, 3, 0));
    EXPECT_TRUE(m_session->FTPDestroyFileContent("/rm/never-there", 0, 0));
}

TEST_P(ChangesTest, RmvFileOfAMissingFileMakesEveryAttemptAndFails) {
    m_session->ResetLogIns();
    const auto start = Clock::now();
    EXPECT_FALSE(m_session->FTPRmvFile("/rm/missing.txt", 0, 2, 0, 0));
    const auto elapsed = Clock::now() - start;
    EXPECT_LT(elapsed, kGenerous);
    EXPECT_GE(elapsed, std::chrono::milliseconds(20)) << "two pauses of 10 ms";
    EXPECT_EQ(1, m_session->LogIns()) << "the three attempts share one kept connection";
    EXPECT_TRUE(m_session->ipErrors.empty()) << "a refused removal is no connection failure";
    EXPECT_STREQ("TQVIP::FTPRmvFile '/rm/missing.txt' failed!", m_session->m_szLastMessage);
    // The last attempt of the worker reports first, and the record keeps it.
    EXPECT_TRUE(StartsWith(m_record.szText, "TQVIP::FTPRmvFileThr '/rm/missing.txt' failed! ")) << m_record.szText;
}

TEST_P(ChangesTest, RmvFileRefusesMissingAndOverLongPaths) {
    const std::string overLong = "/" + std::string(255, 'f');
    const std::pair<const char*, DWORD> cases[] = {{nullptr, ERROR_INVALID_PARAMETER},
                                                   {"", ERROR_INVALID_PARAMETER},
                                                   {overLong.c_str(), ERROR_FILENAME_EXCED_RANGE}};
    for (const auto& [path, code] : cases) {
        m_record = TErrorInfo{};
        m_session->ResetLogIns();
        EXPECT_FALSE(m_session->FTPRmvFile(path, 0, 3, 0, 0));
        EXPECT_EQ(0, m_session->LogIns());
        EXPECT_EQ(code, m_record.nCode) << m_record.szText;
    }
    EXPECT_STREQ(("TQVIP::FTPRmvFile '" + overLong + "' failed!").c_str(), m_session->m_szLastMessage);
}

TEST_P(ChangesTest, RenameTakesBackslashPathsAsServerPaths) {
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        m_session->m_bPassive = passive ? TRUE : FALSE;
        m_server->MakeFile("rn/dir/old.txt", "renamed content");
        fs::remove(Disk("rn/dir/new.txt"));
        m_session->ResetLogIns();
        EXPECT_TRUE(m_session->FTPRenameFile("\\rn\\dir\\old.txt", "\\rn\\dir\\new.txt", 0)) << m_record.szText;
        EXPECT_LE(m_session->LogIns(), 1) << "a kept connection, or one new log-in";
        EXPECT_FALSE(fs::exists(Disk("rn/dir/old.txt")));
        EXPECT_EQ("renamed content", ReadFile(Disk("rn/dir/new.txt")));
        EXPECT_STREQ("TQVIP::FTPRenameFile from '\\rn\\dir\\old.txt' to '\\rn\\dir\\new.txt' failed!",
                     m_session->m_szLastMessage);
    }
}

TEST_P(ChangesTest, RenameOfAMissingFileRepeatsWithinItsCountThenFails) {
    m_session->ResetLogIns();
    const auto start = Clock::now();
    EXPECT_FALSE(m_session->FTPRenameFile("/rn/missing.txt", "/rn/other.txt", 1));
    EXPECT_LT(Clock::now() - start, kGenerous);
    EXPECT_LE(m_session->LogIns(), 1) << "both attempts on one kept connection";
    EXPECT_FALSE(fs::exists(Disk("rn/other.txt")));
    EXPECT_STREQ("TQVIP::FTPRenameFile from '/rn/missing.txt' to '/rn/other.txt' failed!", m_session->m_szLastMessage);
    EXPECT_TRUE(StartsWith(m_record.szText, "TQVIP::FTPRenameFile from '/rn/missing.txt' to '/rn/other.txt' failed! "))
        << m_record.szText;

    // Refused paths reach no server and are not repeated.
    const std::string overLong = "/" + std::string(255, 'r');
    m_session->ResetLogIns();
    m_record = TErrorInfo{};
    EXPECT_FALSE(m_session->FTPRenameFile(nullptr, "/rn/x.txt", 5));
    EXPECT_STREQ("TQVIP::FTPRenameFile from 'NULL' to '/rn/x.txt' failed!", m_session->m_szLastMessage);
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), m_record.nCode);
    m_record = TErrorInfo{};
    EXPECT_FALSE(m_session->FTPRenameFile("/rn/x.txt", overLong.c_str(), 5));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE), m_record.nCode);
    EXPECT_EQ(0, m_session->LogIns());
}

// ---- Moves ----

TEST_P(ChangesTest, MoveUploadsAndDeletesAReadOnlyLocalSource) {
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        m_session->m_bPassive = passive ? TRUE : FALSE;
        const std::string local = m_local / (passive ? "up-p.txt" : "up-a.txt");
        const std::string remote = passive ? "/mv/up-p.txt" : "\\mv\\up-a.txt";
        WriteFile(local, kLarge);
        ASSERT_EQ(0, ::chmod(local.c_str(), 0444));
        const auto start = Clock::now();
        EXPECT_TRUE(m_session->FTPMovFile(DrivePath(local).c_str(), remote.c_str(), Progress, 0, 0, 0))
            << m_record.szText;
        EXPECT_LT(Clock::now() - start, kGenerous);
        EXPECT_EQ(kLarge, ReadFile(Disk(passive ? "mv/up-p.txt" : "mv/up-a.txt")));
        EXPECT_FALSE(fs::exists(local));
        EXPECT_GT(g_progressCalls.load(), 0);
    }
}

TEST_P(ChangesTest, MoveDownloadsAndRemovesTheRemoteSource) {
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        m_session->m_bPassive = passive ? TRUE : FALSE;
        m_server->MakeFile("mv/down.txt", kLarge);
        const std::string local = m_local / (passive ? "down-p.txt" : "down-a.txt");
        const auto start = Clock::now();
        EXPECT_TRUE(m_session->FTPMovFile("/mv/down.txt", DrivePath(local).c_str(), nullptr, 0, 0, 0))
            << m_record.szText;
        EXPECT_LT(Clock::now() - start, kGenerous);
        EXPECT_EQ(kLarge, ReadFile(local));
        EXPECT_FALSE(fs::exists(Disk("mv/down.txt")));
        EXPECT_EQ("TQVIP::FTPMovFile from '/mv/down.txt' to '" + DrivePath(local) + "' failed!",
                  std::string(m_session->m_szLastMessage));
    }
}

TEST_P(ChangesTest, MoveOnTheServerIsOneRename) {
    m_server->MakeFile("mv/across.txt", kLarge);
    m_session->ResetLogIns();
    const auto start = Clock::now();
    EXPECT_TRUE(m_session->FTPMovFile("/mv/across.txt", "/mv/sub/across.txt", Progress, 0, 0, 0)) << m_record.szText;
    EXPECT_LT(Clock::now() - start, kGenerous);
    EXPECT_EQ(kLarge, ReadFile(Disk("mv/sub/across.txt")));
    EXPECT_FALSE(fs::exists(Disk("mv/across.txt")));
    EXPECT_LE(m_session->LogIns(), 1) << "a kept connection, or one new log-in";
    EXPECT_EQ(0, g_progressCalls.load()) << "nothing was copied";
}

// A copy the progress procedure stops answers TRUE, but it is no move: the
// source stays, the answer is FALSE, and the copy is not made again.
TEST_P(ChangesTest, MoveStoppedByTheProgressProcedureKeepsTheSource) {
    g_progressAnswer = TRUE;
    m_server->MakeFile("mv/stopped.txt", kLarge);
    const std::string downloaded = m_local / "stopped.txt";
    const auto start = Clock::now();
    EXPECT_FALSE(m_session->FTPMovFile("/mv/stopped.txt", DrivePath(downloaded).c_str(), Progress, 3, 0, 0));
    EXPECT_EQ(kLarge, ReadFile(Disk("mv/stopped.txt")));
    EXPECT_EQ(1, g_progressCalls.load());
    EXPECT_EQ(static_cast<DWORD>(ERROR_CANCELLED), m_record.nCode) << m_record.szText;

    g_progressCalls = 0;
    m_record = TErrorInfo{};
    const std::string local = m_local / "kept.txt";
    WriteFile(local, "local content");
    EXPECT_FALSE(m_session->FTPMovFile(DrivePath(local).c_str(), "/mv/kept.txt", Progress, 3, 0, 0));
    EXPECT_LT(Clock::now() - start, kGenerous);
    EXPECT_EQ("local content", ReadFile(local));
    EXPECT_FALSE(fs::exists(Disk("mv/kept.txt")));
    EXPECT_EQ(1, g_progressCalls.load());
}

// A copy that fails leaves the source where it was, after every attempt.
TEST_P(ChangesTest, MoveWhoseCopyFailsKeepsTheSource) {
    const std::string local = m_local / "nowhere.txt";
    WriteFile(local, "must survive");
    m_session->ResetLogIns();
    const auto start = Clock::now();
    EXPECT_FALSE(m_session->FTPMovFile(DrivePath(local).c_str(), "/mv/no-such-folder/nowhere.txt", nullptr, 1, 0, 0));
    EXPECT_LT(Clock::now() - start, kGenerous);
    EXPECT_EQ("must survive", ReadFile(local));
    EXPECT_GE(m_session->LogIns(), 2) << "the whole move was made again";
    EXPECT_NE(0, m_record.bError);
}

// Moves the library does not make: nothing is copied, nothing removed, no
// server is asked.
TEST_P(ChangesTest, MovesThatAreNoMovesTouchNothing) {
    const std::string first = m_local / "first.txt";
    const std::string second = m_local / "second.txt";
    WriteFile(first, "first");
    m_server->MakeFile("mv/self.txt", "self");
    struct Case {
        std::string source;
        std::string destination;
        DWORD code;
    };
    const Case cases[] = {
        {DrivePath(first), DrivePath(second), ERROR_NOT_SUPPORTED},
        {"/mv/self.txt", "/mv/self.txt", ERROR_INVALID_PARAMETER},
        {"/mv/self.txt", "\\mv\\.\\self.txt", ERROR_INVALID_PARAMETER},
        {"/mv/sub/../self.txt", "//mv/self.txt/", ERROR_INVALID_PARAMETER},
        {"", "/mv/x.txt", ERROR_INVALID_PARAMETER},
        {"/mv/self.txt", "/" + std::string(255, 'm'), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.destination);
        m_record = TErrorInfo{};
        m_session->ResetLogIns();
        EXPECT_FALSE(m_session->FTPMovFile(c.source.c_str(), c.destination.c_str(), Progress, 3, 0, 0));
        EXPECT_EQ(0, m_session->LogIns());
        EXPECT_EQ(c.code, m_record.nCode) << m_record.szText;
        EXPECT_EQ("TQVIP::FTPMovFile from '" + c.source + "' to '" + c.destination + "' failed!",
                  std::string(m_session->m_szLastMessage));
    }
    EXPECT_EQ("first", ReadFile(first));
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ("self", ReadFile(Disk("mv/self.txt")));
    EXPECT_EQ(0, g_progressCalls.load());

    m_session->m_bReady = FALSE;
    EXPECT_FALSE(m_session->FTPMovFile("/mv/self.txt", "/mv/sub/self.txt", nullptr, 0, 0, 0));
    m_session->m_bReady = TRUE;
    EXPECT_EQ("self", ReadFile(Disk("mv/self.txt")));
    EXPECT_FALSE(m_session->FTPMovFile(nullptr, "/mv/x.txt", nullptr, 0, 0, 0));
    EXPECT_STREQ("TQVIP::FTPMovFile from 'NULL' to '/mv/x.txt' failed!", m_session->m_szLastMessage);
}

INSTANTIATE_TEST_SUITE_P(Servers, ChangesTest, testing::Values(ServerKind::Pyftpdlib, ServerKind::Vsftpd),
                         [](const testing::TestParamInfo<ServerKind>& info) {
                             return std::string(KindName(info.param));
                         });

// ---- Moves on servers whose login folder is not the root ----

// Where a log-in leaves the user, under the server's root.
constexpr const char* kHome = "home/anna";
// pyftpdlib refuses every rename in this folder (550).
constexpr const char* kNoRename = "nr";

size_t CountVerb(const std::vector<std::string>& commands, const std::string& verb) {
    size_t count = 0;
    for (const std::string& line : commands) count += line == verb || line.starts_with(verb + " ") ? 1 : 0;
    return count;
}

bool Has(const std::vector<std::string>& commands, const std::string& line) {
    return std::find(commands.begin(), commands.end(), line) != commands.end();
}

class LoginFolderMoveTest : public testing::TestWithParam<ServerKind> {
protected:
    static void TearDownTestSuite() { s_servers.Clear(); }

    void SetUp() override {
        const ServerKind kind = GetParam();
        std::string why;
        m_server = s_servers.Get(
            kind,
            [kind](std::string* startWhy) -> std::unique_ptr<TestFtpServer> {
                if (kind == ServerKind::Vsftpd) *startWhy = testsupport::VsftpdUnavailable();
                if (!startWhy->empty()) return nullptr;
                TestFtpServer::Options options;
                options.loginFolder = std::string("/") + kHome;
                if (kind == ServerKind::Pyftpdlib) options.noRenameFolder = kNoRename;
                std::unique_ptr<TestFtpServer> server = TestFtpServer::Make(kind, options);
                server->MakeFolder(std::string(kHome) + "/sub");
                server->MakeFolder("d");
                return server;
            },
            &why);
        if (m_server == nullptr) GTEST_SKIP() << why;
        m_session.reset(new SpySession(&m_record));
        UseServer(*m_session, m_server->port());
        g_progressCalls = 0;
        g_progressAnswer = FALSE;
    }

    // pyftpdlib keeps a log of the commands it receives; vsftpd none.
    bool Logged() const { return GetParam() == ServerKind::Pyftpdlib; }
    std::vector<std::string> TakeCommands() const {
        if (!Logged()) return {};
        std::vector<std::string> commands = m_server->Commands();
        m_server->ClearCommands();
        return commands;
    }
    // The absolute name the server gives a file under its root.
    std::string Abs(const std::string& name) const { return m_server->ServerPath(name); }
    std::string Disk(const std::string& name) const { return m_server->Local(name); }
    static std::string Home(const std::string& name) { return std::string(kHome) + "/" + name; }

    const TestFtpServer* m_server = nullptr;
    TErrorInfo m_record{};
    SpyPtr m_session;
    testsupport::TempDir m_local{"doz-moves"};

private:
    static inline testsupport::SuiteServers<ServerKind> s_servers;
};

// One file named two ways is no move: refused before anything is sent that
// could change it, and not tried again; the file stays byte for byte.
TEST_P(LoginFolderMoveTest, OneFileUnderTwoNamesIsRefusedAndKept) {
    m_server->MakeFile("d/x.txt", kLarge);
    m_server->MakeFile(Home("x.txt"), kLarge + "home");
    struct Case {
        std::string source;
        std::string destination;
    };
    std::vector<Case> cases = {
        {Abs("d/./x.txt"), Abs("d/x.txt")},
        {Abs("d/x.txt"), Abs("d/../d/x.txt")},
        {"./x.txt", "x.txt"},
        {"x.txt", Abs(Home("x.txt"))},
        {"sub/../x.txt", "x.txt/"},
        {"../anna/x.txt", "\\" + Abs(Home("x.txt")).substr(1)},
    };
    if (GetParam() == ServerKind::Pyftpdlib) {
        cases.push_back({"../../d/x.txt", "/d/x.txt"});
        cases.push_back({"../../../../d/x.txt", "/../d/x.txt"});  // ".." above the root stays there
    }
    TakeCommands();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.destination);
        m_record = TErrorInfo{};
        m_session->ResetLogIns();
        const auto start = Clock::now();
        EXPECT_FALSE(m_session->FTPMovFile(c.source.c_str(), c.destination.c_str(), Progress, 3, 0, 0));
        EXPECT_LT(Clock::now() - start, kGenerous);
        EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), m_record.nCode) << m_record.szText;
        EXPECT_LE(m_session->LogIns(), 1) << "not tried again";
        EXPECT_EQ(kLarge, ReadFile(Disk("d/x.txt")));
        EXPECT_EQ(kLarge + "home", ReadFile(Disk(Home("x.txt"))));
        const std::vector<std::string> commands = TakeCommands();
        for (const char* verb : {"RNFR", "RNTO", "RETR", "STOR", "DELE"}) {
            EXPECT_EQ(0u, CountVerb(commands, verb)) << verb;
        }
        EXPECT_LE(CountVerb(commands, "PWD"), 1u);
    }
    EXPECT_EQ(0, g_progressCalls.load());
}

// Names that differ are moved, in one rename by their resolved names: a
// relative name is under the login folder, an absolute one is not, and a
// name differing in case only is another name.
TEST_P(LoginFolderMoveTest, OtherNamesAreMovedInOneRename) {
    struct Case {
        std::string source;       // as the host gives it
        std::string destination;  // as the host gives it
        std::string sourceDisk;   // under the root
        std::string destinationDisk;
        bool relative;  // the login folder is needed
    };
    std::vector<Case> cases = {
        {"a.txt", Abs("d/a.txt"), Home("a.txt"), "d/a.txt", true},
        {Abs("d/b.txt"), "sub/b.txt", "d/b.txt", Home("sub/b.txt"), true},
        {Abs("d/c.txt"), Abs("d/C.txt"), "d/c.txt", "d/C.txt", false},
        {"e.txt", "../anna/sub/./e2.txt", Home("e.txt"), Home("sub/e2.txt"), true},
    };
    if (GetParam() == ServerKind::Pyftpdlib) {
        // The issue's own case: "/a.txt" is the root's, not the login folder's.
        cases.push_back({"f.txt", "/f.txt", Home("f.txt"), "f.txt", true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " -> " + c.destination);
        const std::string content = "moved from " + c.sourceDisk + "\n" + kLarge;
        m_server->MakeFile(c.sourceDisk, content);
        fs::remove(Disk(c.destinationDisk));
        TakeCommands();
        m_record = TErrorInfo{};
        m_session->ResetLogIns();
        const auto start = Clock::now();
        EXPECT_TRUE(m_session->FTPMovFile(c.source.c_str(), c.destination.c_str(), Progress, 0, 0, 0))
            << m_record.szText;
        EXPECT_LT(Clock::now() - start, kGenerous);
        EXPECT_EQ(content, ReadFile(Disk(c.destinationDisk)));
        EXPECT_FALSE(fs::exists(Disk(c.sourceDisk)));
        EXPECT_LE(m_session->LogIns(), 1) << "a kept connection, or one new log-in";
        if (Logged()) {
            const std::vector<std::string> commands = TakeCommands();
            EXPECT_TRUE(Has(commands, "RNFR " + Abs(c.sourceDisk)));
            EXPECT_TRUE(Has(commands, "RNTO " + Abs(c.destinationDisk)));
            EXPECT_EQ(1u, CountVerb(commands, "RNFR"));
            EXPECT_LE(CountVerb(commands, "USER"), 1u);
            // The login folder is asked once per connection, and a kept
            // connection knows it already.
            EXPECT_LE(CountVerb(commands, "PWD"), c.relative ? 1u : 0u);
            for (const char* verb : {"RETR", "STOR", "DELE"}) EXPECT_EQ(0u, CountVerb(commands, verb)) << verb;
        }
    }
    EXPECT_EQ(0, g_progressCalls.load()) << "nothing was copied";
}

// A connected session moves on its own connection, which asks its folder
// once: no further log-in, no second PWD.
TEST_P(LoginFolderMoveTest, AConnectedSessionAsksItsFolderOnce) {
    if (!Logged()) GTEST_SKIP() << "needs the server's command log";
    ASSERT_TRUE(m_session->FTPConnect("127.0.0.1", kUser, kPassword, m_server->port(), TRUE, 0, nullptr))
        << m_record.szText;
    m_server->MakeFile(Home("one.txt"), "one");
    m_server->MakeFile(Home("two.txt"), "two");
    TakeCommands();
    EXPECT_TRUE(m_session->FTPMovFile("one.txt", "sub/one.txt", nullptr, 0, 0, 0)) << m_record.szText;
    EXPECT_TRUE(m_session->FTPMovFile("two.txt", "/d/two.txt", nullptr, 0, 0, 0)) << m_record.szText;
    const std::vector<std::string> expected = {"PWD",
                                               "RNFR /home/anna/one.txt",
                                               "RNTO /home/anna/sub/one.txt",
                                               "RNFR /home/anna/two.txt",
                                               "RNTO /d/two.txt"};
    EXPECT_EQ(expected, TakeCommands());
    EXPECT_EQ("one", ReadFile(Disk(Home("sub/one.txt"))));
    EXPECT_EQ("two", ReadFile(Disk("d/two.txt")));
    m_session->FTPDisconnect();
}

// Where the server refuses the rename, the move copies and removes, by the
// resolved names; never for two names a server folding case would take for
// one file; and a copy the host stops keeps the source and is not made again.
TEST_P(LoginFolderMoveTest, ARefusedRenameFallsBackToCopyAndRemove) {
    if (!Logged()) GTEST_SKIP() << "only the pyftpdlib fixture refuses renames in a folder";
    const std::string nr = kNoRename;
    m_server->MakeFile(nr + "/f.txt", kLarge);
    fs::remove(Disk(nr + "/g.txt"));
    TakeCommands();
    EXPECT_TRUE(m_session->FTPMovFile(("../../" + nr + "/f.txt").c_str(), ("/" + nr + "/g.txt").c_str(), nullptr, 0,
                                      0, 0))
        << m_record.szText;
    EXPECT_EQ(kLarge, ReadFile(Disk(nr + "/g.txt")));
    EXPECT_FALSE(fs::exists(Disk(nr + "/f.txt")));
    std::vector<std::string> commands = TakeCommands();
    EXPECT_TRUE(Has(commands, "RNFR /nr/f.txt"));
    EXPECT_TRUE(Has(commands, "RETR /nr/f.txt"));
    EXPECT_TRUE(Has(commands, "STOR /nr/g.txt"));
    EXPECT_TRUE(Has(commands, "DELE /nr/f.txt"));

    // Names differing in case only: no copy onto what may be the same file.
    m_server->MakeFile(nr + "/h.txt", kLarge);
    m_record = TErrorInfo{};
    EXPECT_FALSE(m_session->FTPMovFile("/nr/h.txt", "/nr/H.txt", nullptr, 0, 0, 0));
    EXPECT_EQ(kLarge, ReadFile(Disk(nr + "/h.txt")));
    EXPECT_FALSE(fs::exists(Disk(nr + "/H.txt")));
    EXPECT_NE(0, m_record.bError);
    commands = TakeCommands();
    EXPECT_EQ(1u, CountVerb(commands, "RNFR"));
    for (const char* verb : {"RETR", "STOR", "DELE"}) EXPECT_EQ(0u, CountVerb(commands, verb)) << verb;

    // Stopped by the host's procedure: the source stays, the move fails as
    // stopped and is not tried again.
    m_server->MakeFile(nr + "/s.txt", kLarge);
    g_progressAnswer = TRUE;
    m_record = TErrorInfo{};
    EXPECT_FALSE(m_session->FTPMovFile("/nr/s.txt", "/nr/t.txt", Progress, 3, 0, 0));
    EXPECT_EQ(kLarge, ReadFile(Disk(nr + "/s.txt")));
    EXPECT_FALSE(fs::exists(Disk(nr + "/t.txt")));
    EXPECT_EQ(static_cast<DWORD>(ERROR_CANCELLED), m_record.nCode) << m_record.szText;
    EXPECT_EQ(1, g_progressCalls.load());
    commands = TakeCommands();
    EXPECT_EQ(1u, CountVerb(commands, "RNFR"));
    EXPECT_EQ(1u, CountVerb(commands, "RETR"));
    EXPECT_EQ(0u, CountVerb(commands, "STOR"));
    EXPECT_EQ(0u, CountVerb(commands, "DELE"));
}

// Between the server and the local disk a move still copies and removes; a
// relative server name is under the login folder.
TEST_P(LoginFolderMoveTest, MovesToAndFromTheLocalDiskCopyAndRemove) {
    m_server->MakeFile(Home("down.txt"), kLarge);
    const std::string local = m_local / "down.txt";
    TakeCommands();
    EXPECT_TRUE(m_session->FTPMovFile("down.txt", DrivePath(local).c_str(), nullptr, 0, 0, 0)) << m_record.szText;
    EXPECT_EQ(kLarge, ReadFile(local));
    EXPECT_FALSE(fs::exists(Disk(Home("down.txt"))));

    EXPECT_TRUE(m_session->FTPMovFile(DrivePath(local).c_str(), "sub/up.txt", nullptr, 0, 0, 0)) << m_record.szText;
    EXPECT_EQ(kLarge, ReadFile(Disk(Home("sub/up.txt"))));
    EXPECT_FALSE(fs::exists(local));
    if (Logged()) {
        const std::vector<std::string> commands = TakeCommands();
        EXPECT_EQ(0u, CountVerb(commands, "RNFR"));
        EXPECT_EQ(1u, CountVerb(commands, "RETR"));
        EXPECT_EQ(1u, CountVerb(commands, "DELE"));
        EXPECT_EQ(1u, CountVerb(commands, "STOR"));
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, LoginFolderMoveTest, testing::Values(ServerKind::Pyftpdlib, ServerKind::Vsftpd),
                         [](const testing::TestParamInfo<ServerKind>& info) {
                             return std::string(KindName(info.param));
                         });

}  // namespace
}  // namespace listingtest
