// Creating and removing remote folders against real servers: deep and
// relative paths, folders already there or already gone, numbered new
// folders under a folder and under the root, a folder that still holds a
// file, refused calls; passive and active.
#include "listing_servers.h"
#include "listing_spy.h"
#include "runner_ftp_fixture.h"
#include "server_suite.h"

#include <win/winbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace listingtest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Nothing here may take long against a server on loopback.
constexpr auto kGenerous = std::chrono::seconds(60);

void Populate(const TestFtpServer& server) {
    server.MakeFolder("data/New");
    server.MakeFolder("data/kept");
    server.MakeFile("data/kept/inside.txt", "stay");
    server.MakeFolder("data/empty");
    server.MakeFolder("data/Empty Two");
    server.MakeFile("data/plain.txt", "x");
    server.MakeFolder("taken");
    server.MakeFile("taken/Busy", "a file where a folder is wanted");
}

class FoldersTest : public ServerSuite<Populate> {
protected:
    bool IsFolder(const std::string& name) const { return fs::is_directory(m_server->Local(name)); }
    // Commands the server received since the last ClearCommands that begin
    // with the verb and a space.
    size_t Sent(const std::string& verb) const {
        const std::vector<std::string> commands = m_server->Commands();
        return static_cast<size_t>(std::count_if(commands.begin(), commands.end(), [&](const std::string& line) {
            return line.starts_with(verb + " ");
        }));
    }
};

TEST_P(FoldersTest, CreateDirMakesEveryMissingFolderOnTheWay) {
    struct Case {
        const char* path;
        const char* onDisk;
        bool passive;
    };
    const Case cases[] = {
        {"/deep/a/b/c", "deep/a/b/c", true},
        {"/deep-active/a/b", "deep-active/a/b", false},
        {"\\bs\\one\\two\\", "bs/one/two", true},
        {"rel/x", "rel/x", true},  // no leading slash: under the root
        {"/With Space/inner", "With Space/inner", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fs::remove_all(m_server->Local(fs::path(c.onDisk).begin()->string()));
        m_session->m_bPassive = c.passive ? TRUE : FALSE;
        m_session->ResetLogIns();
        m_server->ClearCommands();
        const auto start = Clock::now();
        EXPECT_TRUE(m_session->FTPCreateDir(c.path, 0, 0, 0)) << m_record.szText;
        EXPECT_LT(Clock::now() - start, kGenerous);
        EXPECT_TRUE(IsFolder(c.onDisk));
        // The check beforehand makes nothing; the worker's MKDs do, on the
        // connection the check left kept (one log-in at most, the first).
        EXPECT_GE(Sent("MKD"), 1u) << "a worker made the folders";
        EXPECT_LE(m_session->LogIns(), 1);
        EXPECT_EQ(std::string("TQVIP::FTPCreateDir '") + c.path + "' failed!", m_session->m_szLastMessage);
    }
}

TEST_P(FoldersTest, CreateAndRemoveOnAConnectedSession) {
    ASSERT_TRUE(m_session->FTPConnect("127.0.0.1", kUser, kPassword, m_server->port(), 1, 0, nullptr))
        << m_record.szText;
    fs::remove_all(m_server->Local("shared"));
    const auto start = Clock::now();
    EXPECT_TRUE(m_session->FTPCreateDir("/shared/x/y", 0, 0, 0)) << m_record.szText;
    EXPECT_TRUE(m_session->FTPRmvDir("/shared/x/y", 0, 0, 0)) << m_record.szText;
    EXPECT_LT(Clock::now() - start, kGenerous);
    EXPECT_TRUE(IsFolder("shared/x"));
    EXPECT_FALSE(fs::exists(m_server->Local("shared/x/y")));
}

// The check beforehand finds nothing to do: no worker makes or removes
// anything, and the check's connection (at most one log-in) is all it costs.
TEST_P(FoldersTest, NothingToDoStartsNoWorker) {
    m_session->ResetLogIns();
    m_server->ClearCommands();
    EXPECT_TRUE(m_session->FTPCreateDir("/data/kept", 0, 0, 0));
    EXPECT_EQ(0u, Sent("MKD"));
    EXPECT_LE(m_session->LogIns(), 1);
    EXPECT_TRUE(IsFolder("data/kept"));

    m_session->ResetLogIns();
    m_server->ClearCommands();
    EXPECT_TRUE(m_session->FTPRmvDir("/data/never-there", 0, 0, 0));
    EXPECT_EQ(0u, Sent("RMD"));
    EXPECT_LE(m_session->LogIns(), 1);
    EXPECT_STREQ("TQVIP::FTPRemoveDir '/data/never-there' failed!", m_session->m_szLastMessage);
}

TEST_P(FoldersTest, RmvDirRemovesAnEmptyFolderAndKeepsOneThatHoldsAFile) {
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        m_session->m_bPassive = passive ? TRUE : FALSE;
        const std::string name = passive ? "data/empty" : "data/Empty Two";
        const auto start = Clock::now();
        EXPECT_TRUE(m_session->FTPRmvDir(("\\" + name).c_str(), 0, 0, 0)) << m_record.szText;
        EXPECT_FALSE(fs::exists(m_server->Local(name)));

        m_record = TErrorInfo{};
        EXPECT_FALSE(m_session->FTPRmvDir("/data/kept", 1, 0, 0));
        EXPECT_LT(Clock::now() - start, kGenerous);
        EXPECT_TRUE(fs::exists(m_server->Local("data/kept/inside.txt")));
        EXPECT_STREQ("TQVIP::FTPRemoveDir '/data/kept' failed!", m_session->m_szLastMessage);
        EXPECT_NE(0, m_record.bError);
    }
}

// A file of the name stands where a folder is wanted: nothing makes it one.
TEST_P(FoldersTest, CreateDirBlockedByAFileFailsAfterItsAttempts) {
    m_session->ResetLogIns();
    m_server->ClearCommands();
    const auto start = Clock::now();
    EXPECT_FALSE(m_session->FTPCreateDir("/data/plain.txt/sub", 2, 0, 0));
    EXPECT_LT(Clock::now() - start, kGenerous);
    EXPECT_TRUE(fs::is_regular_file(m_server->Local("data/plain.txt")));
    EXPECT_EQ("TQVIP::FTPCreateDir '/data/plain.txt/sub' failed!", std::string(m_session->m_szLastMessage));
    EXPECT_NE(0, m_record.bError);
    // The check beforehand, then three attempts of the worker, all on one
    // kept connection. Each begins with an MKD of the whole path; where the
    // server offers no MLST, the walk up cannot tell the file from a missing
    // folder (CWD is refused for both), tries MKD of the file's name and
    // then the whole path once more.
    const std::vector<std::string> commands = m_server->Commands();
    const long perAttempt = GetParam() == ServerKind::Pyftpdlib ? 1 : 2;
    EXPECT_EQ(3 * perAttempt, std::count(commands.begin(), commands.end(), "MKD /data/plain.txt/sub"));
    EXPECT_LE(m_session->LogIns(), 1);
}

TEST_P(FoldersTest, CreateNewDirNumbersTheNameUnderAFolder) {
    fs::remove(m_server->Local("data/New (1)"));
    fs::remove(m_server->Local("data/New (2)"));
    char created[256] = "untouched";
    const auto start = Clock::now();
    ASSERT_TRUE(m_session->FTPCreateNewDir("/data", created, "New", 0)) << m_record.szText;
    EXPECT_STREQ("/data/New (1)", created);
    EXPECT_TRUE(IsFolder("data/New (1)"));
    ASSERT_TRUE(m_session->FTPCreateNewDir("\\data\\", created, "New", 0)) << m_record.szText;
    EXPECT_STREQ("/data/New (2)", created);
    EXPECT_TRUE(IsFolder("data/New (2)"));
    EXPECT_LT(Clock::now() - start, kGenerous);
    EXPECT_STREQ("TQVIP::FTPCreateNewDir '/data/New (2)' failed!", m_session->m_szLastMessage);
}

TEST_P(FoldersTest, CreateNewDirUnderTheRootJoinsWithoutASecondSlash) {
    fs::remove(m_server->Local("New"));
    fs::remove(m_server->Local("New (1)"));
    m_session->m_bPassive = FALSE;
    char created[256] = "";
    const auto start = Clock::now();
    ASSERT_TRUE(m_session->FTPCreateNewDir("/", created, "New", 0)) << m_record.szText;
    EXPECT_STREQ("/New", created);
    ASSERT_TRUE(m_session->FTPCreateNewDir("\\", created, "New", 0)) << m_record.szText;
    EXPECT_STREQ("/New (1)", created);
    EXPECT_LT(Clock::now() - start, kGenerous);
    EXPECT_TRUE(IsFolder("New"));
    EXPECT_TRUE(IsFolder("New (1)"));
}

TEST_P(FoldersTest, CreateNewDirFailsWithoutItsParentOrWhenTheCreationFails) {
    struct Case {
        const char* parent;
        const char* base;
        const char* lastCandidate;  // or the parent that is not there
    };
    const Case cases[] = {
        {"/no-such-parent", "New", "/no-such-parent"},
        // The free name is a file: the creation fails and ends the search.
        {"/taken", "Busy", "/taken/Busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parent);
        m_record = TErrorInfo{};
        char created[256] = "untouched";
        const auto start = Clock::now();
        EXPECT_FALSE(m_session->FTPCreateNewDir(c.parent, created, c.base, 1));
        EXPECT_LT(Clock::now() - start, kGenerous);
        EXPECT_STREQ("untouched", created);
        EXPECT_EQ(std::string("TQVIP::FTPCreateNewDir '") + c.lastCandidate + "' failed!", m_session->m_szLastMessage);
        EXPECT_NE(0, m_record.bError);
    }
    EXPECT_FALSE(fs::exists(m_server->Local("no-such-parent")));
    EXPECT_FALSE(fs::exists(m_server->Local("taken/Busy (1)")));
}

// Refused calls reach no server: no connection is made and the reason is
// the report's code.
TEST_P(FoldersTest, RefusedCallsReachNoServer) {
    const std::string overLong = "/" + std::string(255, 'd');
    char created[256] = "";
    struct Case {
        const char* what;
        std::function<BYTE()> call;
        const char* text;
        DWORD code;
    };
    const Case cases[] = {
        {"create null", [&] { return m_session->FTPCreateDir(nullptr, 3, 0, 0); }, "TQVIP::FTPCreateDir 'NULL' failed!",
         ERROR_INVALID_PARAMETER},
        {"create empty", [&] { return m_session->FTPCreateDir("", 3, 0, 0); }, "TQVIP::FTPCreateDir '' failed!",
         ERROR_INVALID_PARAMETER},
        {"create long", [&] { return m_session->FTPCreateDir(overLong.c_str(), 3, 0, 0); }, nullptr,
         ERROR_FILENAME_EXCED_RANGE},
        {"remove null", [&] { return m_session->FTPRmvDir(nullptr, 3, 0, 0); }, "TQVIP::FTPRemoveDir 'NULL' failed!",
         ERROR_INVALID_PARAMETER},
        {"remove long", [&] { return m_session->FTPRmvDir(overLong.c_str(), 3, 0, 0); }, nullptr,
         ERROR_FILENAME_EXCED_RANGE},
        {"new: no parent", [&] { return m_session->FTPCreateNewDir(nullptr, created, "New", 3); },
         "TQVIP::FTPCreateNewDir '' failed!", ERROR_INVALID_PARAMETER},
        {"new: long parent", [&] { return m_session->FTPCreateNewDir(overLong.c_str(), created, "New", 3); }, nullptr,
         ERROR_FILENAME_EXCED_RANGE},
        {"new: no buffer", [&] { return m_session->FTPCreateNewDir("/data", nullptr, "New", 3); }, nullptr,
         ERROR_INVALID_PARAMETER},
        {"new: no base", [&] { return m_session->FTPCreateNewDir("/data", created, nullptr, 3); }, nullptr,
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_record = TErrorInfo{};
        m_session->ResetLogIns();
        EXPECT_FALSE(c.call());
        EXPECT_EQ(0, m_session->LogIns());
        if (c.text != nullptr) {
            EXPECT_STREQ(c.text, m_session->m_szLastMessage);
        }
        EXPECT_NE(0, m_record.bError);
        EXPECT_EQ(c.code, m_record.nCode) << m_record.szText;
        EXPECT_NE(std::strstr(m_record.szText, " vizi.cpp "), nullptr) << m_record.szText;
    }
    // A session that is not ready refuses them too.
    m_session->m_bReady = FALSE;
    m_session->ResetLogIns();
    EXPECT_FALSE(m_session->FTPCreateDir("/not-ready", 0, 0, 0));
    EXPECT_FALSE(m_session->FTPRmvDir("/data/kept", 0, 0, 0));
    EXPECT_FALSE(m_session->FTPCreateNewDir("/data", created, "New", 0));
    m_session->m_bReady = TRUE;
    EXPECT_EQ(0, m_session->LogIns());
    EXPECT_FALSE(fs::exists(m_server->Local("not-ready")));
}

// A server that cannot be reached fails the creation in bounded time.
TEST_P(FoldersTest, UnreachableServerFailsInBoundedTime) {
    sessiontest::RefusingPort refusing;
    m_session->m_nPort = refusing.port();
    const auto start = Clock::now();
    EXPECT_FALSE(m_session->FTPCreateDir("/unreachable/a", 2, 0, 0));
    char created[256] = "untouched";
    EXPECT_FALSE(m_session->FTPCreateNewDir("/data", created, "New", 2));
    EXPECT_LT(Clock::now() - start, kGenerous);
    EXPECT_STREQ("untouched", created);
    EXPECT_NE(0, m_record.bError);
}

INSTANTIATE_TEST_SUITE_P(Servers, FoldersTest, testing::Values(ServerKind::Pyftpdlib, ServerKind::Vsftpd),
                         [](const testing::TestParamInfo<ServerKind>& info) {
                             return std::string(KindName(info.param));
                         });

}  // namespace
}  // namespace listingtest
