// The folder and file commands in active mode against every server kind,
// over IPv4 and IPv6, each bounded far below the time-out: a server that
// serves all connections in one loop can stop reading one connection after
// another one's active transfer, and a command that then waits on it waits
// out the whole time-out instead of failing or succeeding at once.
#include "runner_ftp_fixture.h"
#include "scoped_tls.h"
#include "suite_servers.h"
#include "temp_dir.h"
#include "test_ca.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace sessiontest {
namespace {

namespace fs = std::filesystem;
using testsupport::FtpServer;
using Clock = std::chrono::steady_clock;

// Every command here is a round trip or two on loopback; the session's
// time-out is a minute. A command that needed the time-out shows far above.
constexpr auto kCommandBound = std::chrono::seconds(5);

struct ServerSetup {
    FtpServer::Kind kind;
    const char* address;

    bool operator<(const ServerSetup& other) const {
        return std::pair(kind, std::string(address)) < std::pair(other.kind, std::string(other.address));
    }
};

std::string ServerSetupName(const ServerSetup& setup) {
    std::string name = testsupport::KindName(setup.kind);
    for (char& c : name)
        if (c == '-') c = '_';
    return name + (std::string(setup.address) == "::1" ? "_ipv6" : "_ipv4");
}

// Names the parameter in gtest's failure lines.
void PrintTo(const ServerSetup& setup, std::ostream* out) { *out << ServerSetupName(setup); }

std::unique_ptr<FtpServer> Start(const ServerSetup& setup, std::string* why) {
    FtpServer::Options options;
    options.address = setup.address;
    if (setup.kind == FtpServer::Kind::Vsftpd) {
        if (*why = testsupport::VsftpdUnavailable(); !why->empty()) return nullptr;
    }
    if (setup.kind == FtpServer::Kind::PureFtpd) {
        if (*why = testsupport::PureFtpdUnavailable(); !why->empty()) return nullptr;
        // pure-ftpd runs with TLS only here; its data connections, active
        // ones too, are then encrypted.
        options.tlsCertificate = testsupport::Certificates().serverCert;
        options.tlsKey = testsupport::Certificates().serverKey;
    }
    return FtpServer::Make(setup.kind, options);
}

std::string ReadLocal(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteLocal(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A local path as hosts hand it to FTPCpyFile.
std::string Drive(const std::string& path) { return "C:" + path; }

std::vector<std::string> ListNames(TQVIPIFInt& session, const std::string& path, bool* listed) {
    std::vector<std::string> names;
    DWORD count = 0;
    *listed = session.FTPGetDirectory(path.c_str(), nullptr, &count, "*.*", 0) != FALSE;
    if (!*listed) return names;
    std::vector<FtpDirEntry> entries(size_t{count} + 1);
    *listed = session.FTPGetDirectory(path.c_str(), entries.data(), &count, "*.*", 0) != FALSE;
    for (DWORD i = 0; *listed && i < count; ++i) names.push_back(entries[i].FindData.cFileName);
    return names;
}

class ActiveModeTest : public testing::TestWithParam<ServerSetup> {
protected:
    static void TearDownTestSuite() { s_servers.Clear(); }

    void SetUp() override {
        std::string why;
        const ServerSetup setup = GetParam();
        m_server = s_servers.Get(setup, [setup](std::string* w) { return Start(setup, w); }, &why);
        if (m_server == nullptr) GTEST_SKIP() << why;
        if (GetParam().kind == FtpServer::Kind::PureFtpd) {
            m_tls.emplace(inet::FtpTlsPolicy::Require, testsupport::Certificates().ca);
        }
        // A folder of each test's own on the suite's server.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        m_folder = "/" + name;
        m_server->MakeFolder(m_folder.substr(1));
        m_session.reset(CreateQVIPIFInstance(&m_record));
        ASSERT_NE(m_session, nullptr);
        ASSERT_TRUE(m_session->FTPConnect(GetParam().address, kUser, kPassword, m_server->port(), FALSE, 0, nullptr))
            << m_record.szText;
    }

    void TearDown() override {
        if (m_session == nullptr) return;
        const auto start = Clock::now();
        m_session->FTPDisconnect();
        m_session.reset();
        EXPECT_LT(Clock::now() - start, kCommandBound) << "the session's connections closing";
    }

    // Runs one step: its answer as expected, within the bound.
    void Step(const std::string& what, const std::function<bool()>& command, bool expected = true) {
        m_record = TErrorInfo{};
        const auto start = Clock::now();
        const bool answer = command();
        const auto elapsed = Clock::now() - start;
        EXPECT_EQ(answer, expected) << what << ": " << m_record.szText;
        EXPECT_LT(elapsed, kCommandBound) << what;
    }

    std::string Remote(const std::string& name) const { return m_folder + "/" + name; }
    std::string Disk(const std::string& name) const { return m_server->Local(m_folder.substr(1) + "/" + name); }

    FtpServer* m_server = nullptr;
    std::optional<testsupport::ScopedTlsSettings> m_tls;
    std::string m_folder;
    TErrorInfo m_record{};
    SessionPtr m_session;
    testsupport::TempDir m_local{"doz-active"};

private:
    static inline testsupport::SuiteServers<ServerSetup> s_servers;
};

// Every folder and file command in turn on one session, each answered
// within the bound and its effect on the server's disk as asked.
TEST_P(ActiveModeTest, EveryCommandEndsPromptly) {
    TQVIPIFInt& s = *m_session;
    const std::string up = m_local.path() + "/up.txt";
    const std::string down = m_local.path() + "/down.txt";
    const std::string copied = m_local.path() + "/copied.txt";
    WriteLocal(up, "first line\n");
    char created[260] = "";
    bool listed = false;
    std::vector<std::string> names;

    const struct {
        const char* what;
        std::function<bool()> command;
        bool expected;
    } steps[] = {
        {"FTPCreateDir of a deep path", [&] { return s.FTPCreateDir(Remote("a/b/c").c_str(), 0, 0, 0); }, true},
        {"FTPCreateDir of a folder that is there", [&] { return s.FTPCreateDir(Remote("a").c_str(), 0, 0, 0); },
         true},
        {"FTPCreateNewDir", [&] { return s.FTPCreateNewDir(m_folder.c_str(), created, "new", 0); }, true},
        {"FTPDirExist of a folder", [&] { return s.FTPDirExist(Remote("a/b").c_str(), 0, 0, 0); }, true},
        {"FTPDirExist of a missing folder", [&] { return s.FTPDirExist(Remote("none").c_str(), 0, 0, 0); }, false},
        {"FTPUploadFile", [&] { return s.FTPUploadFile(Remote("up.txt").c_str(), up.c_str(), 0); }, true},
        {"FTPFileExists of a file", [&] { return s.FTPFileExists(Remote("up.txt").c_str(), 0, 0, 0); }, true},
        {"FTPFileExists of a missing file", [&] { return s.FTPFileExists(Remote("none.txt").c_str(), 0, 0, 0); },
         false},
        {"FTPGetDirectory", [&] {
             names = ListNames(s, m_folder, &listed);
             return listed;
         }, true},
        {"FTPDownloadFile", [&] { return s.FTPDownloadFile(Remote("up.txt").c_str(), down.c_str(), 0); }, true},
        {"FTPCpyFile on the server",
         [&] { return s.FTPCpyFile(Remote("up.txt").c_str(), Remote("copy.txt").c_str(), nullptr, 0, 0, 0); }, true},
        {"FTPCpyFile down",
         [&] { return s.FTPCpyFile(Remote("copy.txt").c_str(), Drive(copied).c_str(), nullptr, 0, 0, 0); }, true},
        {"FTPCpyFile up",
         [&] { return s.FTPCpyFile(Drive(up).c_str(), Remote("a/up2.txt").c_str(), nullptr, 0, 0, 0); }, true},
        {"FTPMovFile",
         [&] { return s.FTPMovFile(Remote("copy.txt").c_str(), Remote("a/moved.txt").c_str(), nullptr, 0, 0, 0); },
         true},
        {"FTPWriteFile appending",
         [&] { return s.FTPWriteFile(Remote("up.txt").c_str(), "second\n", 7, TRUE, 0, 0, 0, 0); }, true},
        {"FTPRmvDir", [&] { return s.FTPRmvDir(Remote("a/b/c").c_str(), 0, 0, 0); }, true},
        {"FTPGetDirectory again", [&] {
             names = ListNames(s, Remote("a"), &listed);
             return listed;
         }, true},
    };
    const auto start = Clock::now();
    for (const auto& step : steps) Step(step.what, step.command, step.expected);

    EXPECT_TRUE(fs::is_directory(Disk("a/b")));
    EXPECT_FALSE(fs::exists(Disk("a/b/c")));
    EXPECT_EQ(std::string(created), Remote("new"));
    EXPECT_TRUE(fs::is_directory(Disk("new")));
    EXPECT_EQ(ReadLocal(down), "first line\n");
    EXPECT_EQ(ReadLocal(copied), "first line\n");
    EXPECT_EQ(ReadLocal(Disk("a/up2.txt")), "first line\n");
    EXPECT_EQ(ReadLocal(Disk("a/moved.txt")), "first line\n");
    EXPECT_FALSE(fs::exists(Disk("copy.txt")));
    EXPECT_EQ(ReadLocal(Disk("up.txt")), "first line\nsecond\n");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"b", "moved.txt", "up2.txt"}));
    EXPECT_LT(Clock::now() - start, kCommandBound * 4) << "the whole table";
}

// A second connection of the session comes into play between two active
// transfers of its own connection: a listing, then a command whose wait
// runs a nested one (which needs a connection of its own, the session's
// being busy), then another listing, then a nested command again (on the
// kept second connection), a listing and the close. On a one-loop server
// the second connection is the one that may have been left unread.
TEST_P(ActiveModeTest, SecondConnectionBetweenActiveTransfers) {
    constexpr int kMaxOuterCommands = 20;
    TQVIPIFInt& s = *m_session;
    m_server->MakeFolder(m_folder.substr(1) + "/sub");
    m_server->MakeFile(m_folder.substr(1) + "/f.txt", "x");
    std::vector<std::pair<std::string, bool>> nested;
    MessageWindow window([&](UINT, WPARAM) {
        const auto start = Clock::now();
        const bool exists = s.FTPFileExists(Remote("f.txt").c_str(), 0, 0, 0) != FALSE;
        nested.emplace_back("FTPFileExists", exists);
        EXPECT_LT(Clock::now() - start, kCommandBound) << "nested command " << nested.size();
    });
    bool listed = false;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Step("listing", [&] { return !ListNames(s, m_folder, &listed).empty() && listed; });
        ASSERT_TRUE(PostMessageA(window.hwnd(), WM_USER, 0, 0));
        // Only the outer commands' waits dispatch here, so the handler runs
        // nested whenever it runs; a command whose worker ended before its
        // wait looked at the queue leaves the message to the next one.
        for (int outer = 0; outer < kMaxOuterCommands && nested.size() < size_t(round); ++outer) {
            Step("command with a nested one", [&] { return s.FTPDirExist(Remote("sub").c_str(), 0, 0, 0); });
        }
        ASSERT_EQ(nested.size(), size_t(round)) << "the nested command ran during an outer one's wait";
        EXPECT_TRUE(nested.back().second);
    }
    Step("listing at the end", [&] { return !ListNames(s, m_folder, &listed).empty() && listed; });
    Step("folder made at the end", [&] { return s.FTPCreateDir(Remote("last").c_str(), 0, 0, 0); });
    EXPECT_TRUE(fs::is_directory(Disk("last")));
}

const ServerSetup kSetups[] = {
    {FtpServer::Kind::Pyftpdlib, "127.0.0.1"}, {FtpServer::Kind::Pyftpdlib, "::1"},
    {FtpServer::Kind::Vsftpd, "127.0.0.1"},    {FtpServer::Kind::Vsftpd, "::1"},
    {FtpServer::Kind::PureFtpd, "127.0.0.1"},  {FtpServer::Kind::PureFtpd, "::1"},
};

INSTANTIATE_TEST_SUITE_P(Servers, ActiveModeTest, testing::ValuesIn(kSetups),
                         [](const testing::TestParamInfo<ServerSetup>& info) { return ServerSetupName(info.param); });

}  // namespace
}  // namespace sessiontest
