// Whole-file transfers against real servers, passive and active: downloads,
// uploads and copies in every direction and of every awkward size, progress
// and stops, empty files and existing local files; dropped data connections
// from the scripted server; paths refused before any server is asked.
#include "copies.h"
#include "listing_servers.h"
#include "listing_spy.h"
#include "runner_ftp_fixture.h"
#include "suite_servers.h"
#include "temp_files.h"

#include <win/winbase.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace transfertest {
namespace {

using namespace listingtest;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous: no transfer here needs more than a few seconds.
constexpr auto kBound = std::chrono::seconds(120);

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kLargeSize = 20 * kMiB;
constexpr uint64_t kProgressSize = 100 * kMiB;

struct SizedFile {
    const char* name;
    uint64_t size;
};
// Around the block of 4096 bytes the host sees, and one large file.
const SizedFile kFiles[] = {{"f0", 0}, {"f1", 1}, {"f4096", 4096}, {"f4097", 4097}, {"f20m", kLargeSize}};

// Bytes that differ from block to block, so a lost, doubled or misplaced
// block shows.
std::string Pattern(uint64_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(random());
    return text;
}

std::optional<std::string> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(static_cast<bool>(out)) << path;
}

// A local path as the copy takes it: with a drive letter (a path without
// one names the server).
std::string Drive(const std::string& posixPath) { return "C:" + posixPath; }

constexpr char kPrecious[] = "precious local content";

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The names in a local folder.
std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) names.insert(entry.path().filename().string());
    return names;
}

bool SameBytes(const std::optional<std::string>& got, const std::string& want) {
    return got && got->size() == want.size() && std::memcmp(got->data(), want.data(), want.size()) == 0;
}

// ---- The progress procedure: a plain function, so its log is global ----

struct ProgressLog {
    std::vector<DWORD> percents;
    std::vector<std::string> paths;
    int stopAtCall = 0;  // answer TRUE on this call (1: the first); 0: never
};
ProgressLog g_progress;

BYTE RecordProgress(const char* pszPath, DWORD dwPercent, DWORD dwReserved) {
    g_progress.percents.push_back(dwPercent);
    if (g_progress.paths.empty() || g_progress.paths.back() != pszPath) g_progress.paths.push_back(pszPath);
    EXPECT_EQ(0u, dwReserved);
    return g_progress.stopAtCall != 0 && static_cast<int>(g_progress.percents.size()) == g_progress.stopAtCall;
}

// The session's temporary folder pointed at a fresh folder for one test, so
// that what a copy leaves in it shows.
class ScopedTmpDir {
public:
    ScopedTmpDir() {
        if (const char* old = std::getenv("TMPDIR")) m_old = old;
        ::setenv("TMPDIR", m_dir.path().c_str(), 1);
    }
    ~ScopedTmpDir() {
        if (m_old) {
            ::setenv("TMPDIR", m_old->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    // The session's folder "FTP", made by the first copy that needs it.
    std::string Ftp() const { return m_dir / "FTP"; }
    // Whatever is in it.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Ftp(), ec)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

private:
    testsupport::TempDir m_dir{"doz-transfer-tmp"};
    std::optional<std::string> m_old;
};

// ---- Real servers ----

using Param = std::tuple<ServerKind, bool>;  // the server, and passive mode

std::string ParamName(const testing::TestParamInfo<Param>& info) {
    return std::string(KindName(std::get<0>(info.param))) + (std::get<1>(info.param) ? "Passive" : "Active");
}

class TransferTest : public testing::TestWithParam<Param> {
protected:
    static void TearDownTestSuite() { s_servers.Clear(); }

    void SetUp() override {
        const ServerKind kind = std::get<0>(GetParam());
        std::string why;
        m_server = s_servers.GetFilled(kind, kind, Populate, &why);
        if (m_server == nullptr) GTEST_SKIP() << why;
        m_tmp.emplace();
        m_session.reset(new SpySession(&m_record));
        UseServer(*m_session, m_server->port());
        m_session->m_bPassive = std::get<1>(GetParam()) ? TRUE : FALSE;
        g_progress = ProgressLog{};
    }

    static void Populate(const TestFtpServer& server) {
        server.MakeFolder("src");
        server.MakeFolder("up");
        unsigned seed = 1;
        for (const SizedFile& file : kFiles)
            server.MakeFile("src/" + std::string(file.name), Pattern(file.size, seed++));
    }

    // A name unique to this mode, as the modes share a server.
    std::string Tagged(const std::string& name) const { return (std::get<1>(GetParam()) ? "p-" : "a-") + name; }
    std::string ServerFile(const std::string& path) const { return *ReadAll(m_server->Local(path)); }
    // The commands the server received since the last ClearCommands that
    // open a file's data transfer: one per attempt of a transfer (the
    // attempts share the session's kept connection, so log-ins no longer
    // count them).
    std::vector<std::string> TransferCommands() const {
        std::vector<std::string> sent;
        for (const std::string& line : m_server->Commands()) {
            const std::string verb = line.substr(0, line.find(' '));
            if (verb == "RETR" || verb == "STOR" || verb == "APPE") sent.push_back(line);
        }
        return sent;
    }

    const TestFtpServer* m_server = nullptr;
    TErrorInfo m_record{};
    SpyPtr m_session;
    testsupport::TempDir m_local{"doz-transfer-local"};
    std::optional<ScopedTmpDir> m_tmp;

private:
    static inline testsupport::SuiteServers<ServerKind> s_servers;
};

TEST_P(TransferTest, EverySizeArrivesWholeInEveryDirection) {
    for (const SizedFile& file : kFiles) {
        SCOPED_TRACE(file.name);
        const std::string name = file.name;
        const std::string source = "/src/" + name;
        const std::string content = ServerFile("src/" + name);
        ASSERT_EQ(file.size, content.size());
        const auto start = Clock::now();

        const std::string downloaded = m_local / ("dl-" + name);
        EXPECT_TRUE(m_session->FTPDownloadFile(source.c_str(), downloaded.c_str(), 0));
        EXPECT_TRUE(SameBytes(ReadAll(downloaded), content));

        const std::string copied = m_local / ("cp-" + name);
        EXPECT_TRUE(m_session->FTPCpyFile(source.c_str(), Drive(copied).c_str(), nullptr, 0, 0, 0));
        EXPECT_TRUE(SameBytes(ReadAll(copied), content));
        EXPECT_TRUE(LastCopyMovedWholeFile());

        const std::string uploaded = Tagged("ul-" + name);
        EXPECT_TRUE(m_session->FTPUploadFile(("/up/" + uploaded).c_str(), downloaded.c_str(), 0));
        EXPECT_TRUE(SameBytes(ReadAll(m_server->Local("up/" + uploaded)), content));

        const std::string copiedUp = Tagged("cu-" + name);
        EXPECT_TRUE(m_session->FTPCpyFile(Drive(copied).c_str(), ("/up/" + copiedUp).c_str(), nullptr, 0, 0, 0));
        EXPECT_TRUE(SameBytes(ReadAll(m_server->Local("up/" + copiedUp)), content));
        EXPECT_TRUE(LastCopyMovedWholeFile());

        const std::string onServer = Tagged("ss-" + name);
        EXPECT_TRUE(m_session->FTPCpyFile(source.c_str(), ("/up/" + onServer).c_str(), nullptr, 0, 0, 0));
        EXPECT_TRUE(SameBytes(ReadAll(m_server->Local("up/" + onServer)), content));
        EXPECT_TRUE(LastCopyMovedWholeFile());
        EXPECT_TRUE(m_tmp->Leftovers().empty()) << "the temporary file is deleted";

        EXPECT_EQ(0, m_record.bError) << m_record.szText;
        EXPECT_TRUE(m_session->ipErrors.empty());
        EXPECT_LT(Clock::now() - start, kBound);
    }
}

TEST_P(TransferTest, ProgressRisesBlockByBlockToAHundred) {
    // Made once per server, on first use.
    const std::string name = "progress.bin";
    if (!Exists(m_server->Local("src/" + name))) m_server->MakeFile("src/" + name, Pattern(kProgressSize, 99));
    const std::string destination = m_local / "progress.bin";
    const auto start = Clock::now();
    ASSERT_TRUE(m_session->FTPCpyFile(("/src/" + name).c_str(), Drive(destination).c_str(), RecordProgress, 0, 0, 0));
    const auto elapsed = Clock::now() - start;
    EXPECT_LT(elapsed, kBound);
    EXPECT_TRUE(SameBytes(ReadAll(destination), ServerFile("src/" + name)));

    // One call per block of 4096 bytes, with the server path of the source.
    ASSERT_EQ(kProgressSize / 4096, g_progress.percents.size());
    EXPECT_EQ(std::vector<std::string>{"/src/" + name}, g_progress.paths);
    for (size_t i = 1; i < g_progress.percents.size(); ++i) {
        ASSERT_LE(g_progress.percents[i - 1], g_progress.percents[i]) << "call " << i;
    }
    EXPECT_EQ(0u, g_progress.percents.front());
    EXPECT_EQ(100u, g_progress.percents.back());
    EXPECT_EQ(50u, g_progress.percents[g_progress.percents.size() / 2]);

    EXPECT_EQ(1, m_session->m_WorkArea.bProgressActive);
    EXPECT_EQ(kProgressSize, m_session->m_WorkArea.qwBytesDone);
    EXPECT_EQ(kProgressSize, m_session->m_WorkArea.qwBytesTotal);
    std::printf("[          ] 100 MiB copy to the local disk with progress: %.2f s\n",
                std::chrono::duration<double>(elapsed).count());
}

// A copy its procedure stopped is no success, whatever it left behind: it
// answers FALSE with the report that it was stopped, and is not made again
// (a retry count of 2 asks no further attempt).
TEST_P(TransferTest, StopOnTheFirstBlockMovesNothingToTheDestination) {
    const std::string source = "/src/f20m";
    const std::string local = m_local / "source.bin";
    WriteFile(local, Pattern(kLargeSize, 7));
    struct Case {
        std::string from;
        std::string to;
        std::string left;  // where a finished copy would be (on disk)
        DWORD blockBytes;  // what the work area shows
        // The transfer commands the server saw: the upload is stopped at its
        // first progress call, before its STOR (on the kept connection, the
        // attempt sends nothing else either).
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {source, "/up/" + Tagged("stopped-ss"), m_server->Local("up/" + Tagged("stopped-ss")), 4096,
         {"RETR " + source}},
        {Drive(local), "/up/" + Tagged("stopped-up"), m_server->Local("up/" + Tagged("stopped-up")), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        g_progress = ProgressLog{};
        g_progress.stopAtCall = 1;
        m_session->m_WorkArea = TWorkArea{};
        m_record = TErrorInfo{};
        m_server->ClearCommands();
        const auto start = Clock::now();
        EXPECT_FALSE(m_session->FTPCpyFile(c.from.c_str(), c.to.c_str(), RecordProgress, 2, 0, 0));
        EXPECT_EQ(static_cast<DWORD>(ERROR_CANCELLED), GetLastError());
        EXPECT_EQ(static_cast<DWORD>(ERROR_CANCELLED), m_record.nCode) << m_record.szText;
        EXPECT_LT(Clock::now() - start, kBound);
        EXPECT_EQ(1u, g_progress.percents.size());
        EXPECT_EQ(0u, g_progress.percents.at(0));
        EXPECT_EQ(c.sent, TransferCommands()) << "one attempt";
        EXPECT_FALSE(LastCopyMovedWholeFile());
        EXPECT_TRUE(LastCopyStopped());
        EXPECT_FALSE(Exists(c.left)) << "no partial file where the copy was to go";
        EXPECT_EQ(c.blockBytes, m_session->m_WorkArea.qwBytesDone);
        EXPECT_TRUE(m_tmp->Leftovers().empty());
    }
    EXPECT_EQ(Drive(local), g_progress.paths.at(0)) << "the upload shows the source as given";
}

// A session whose progress query asks for a re-issue once the copy's
// procedure has stopped it; the procedure waits for that question, so the
// two meet in every run.
std::atomic<bool> g_stopAnswered{false};
std::atomic<bool> g_reissueAsked{false};

BYTE StopAndAwaitReissue(const char* pszPath, DWORD dwPercent, DWORD dwReserved) {
    RecordProgress(pszPath, dwPercent, dwReserved);
    g_stopAnswered = true;
    const auto start = Clock::now();
    while (!g_reissueAsked && Clock::now() - start < std::chrono::seconds(10)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return TRUE;
}

class ReissuingSession : public SpySession {
public:
    using SpySession::SpySession;
    BYTE OnProgress(DWORD, DWORD, void*, BYTE* pbReissue) override {
        if (g_stopAnswered && pbReissue != nullptr) {
            *pbReissue = TRUE;
            g_reissueAsked = true;
        }
        return FALSE;
    }
};

TEST_P(TransferTest, AStoppedCopyIsNotReissued) {
    SpyPtr session(new ReissuingSession(&m_record));
    UseServer(*session, m_server->port());
    session->m_bPassive = std::get<1>(GetParam()) ? TRUE : FALSE;
    g_stopAnswered = false;
    g_reissueAsked = false;
    m_server->ClearCommands();
    const std::string destination = m_local / "reissue.bin";
    const auto start = Clock::now();
    EXPECT_FALSE(session->FTPCpyFile("/src/f20m", Drive(destination).c_str(), StopAndAwaitReissue, 0, 0, 0));
    EXPECT_LT(Clock::now() - start, kBound);
    EXPECT_TRUE(g_reissueAsked.load());
    EXPECT_EQ(1u, g_progress.percents.size()) << "the copy was made again";
    EXPECT_EQ(std::vector<std::string>{"RETR /src/f20m"}, TransferCommands()) << "one attempt";
    EXPECT_TRUE(LastCopyStopped());
    EXPECT_EQ(static_cast<DWORD>(ERROR_CANCELLED), GetLastError());
    EXPECT_NE(0, m_record.bError);
}

// A stop onto the local disk: the part that arrived stays where no file was
// (and is never taken for the whole), a file that was there stays as it was.
TEST_P(TransferTest, StopOntoTheLocalDiskKeepsAnExistingFileAndAPartOnlyWhereNoneWas) {
    const std::string content = ServerFile("src/f20m");
    const std::string existing = m_local / "existing.bin";
    const std::string fresh = m_local / "fresh.bin";
    WriteFile(existing, kPrecious);
    ASSERT_EQ(0, ::chmod(existing.c_str(), 0640));
    for (const std::string& destination : {existing, fresh}) {
        SCOPED_TRACE(destination);
        g_progress = ProgressLog{};
        g_progress.stopAtCall = 1;
        const auto start = Clock::now();
        m_session->FTPCpyFile("/src/f20m", Drive(destination).c_str(), RecordProgress, 0, 0, 0);
        EXPECT_LT(Clock::now() - start, kBound);
        EXPECT_EQ(1u, g_progress.percents.size());
        EXPECT_FALSE(LastCopyMovedWholeFile());
    }
    EXPECT_EQ(kPrecious, ReadAll(existing));
    EXPECT_EQ(0640u, ModeOf(existing));
    const std::optional<std::string> part = ReadAll(fresh);
    ASSERT_TRUE(part);
    EXPECT_GE(part->size(), 4096u);
    EXPECT_LT(part->size(), content.size());
    EXPECT_EQ(0, std::memcmp(part->data(), content.data(), part->size())) << "the start of the source";
    EXPECT_EQ((std::set<std::string>{"existing.bin", "fresh.bin"}), NamesIn(m_local.path()));
}

// What a copy's destination held when its progress was first shown.
std::string g_watchedDestination;
std::optional<std::optional<std::string>> g_destinationDuringCopy;

BYTE WatchDestination(const char*, DWORD, DWORD) {
    if (!g_destinationDuringCopy) g_destinationDuringCopy = ReadAll(g_watchedDestination);
    return FALSE;
}

TEST_P(TransferTest, CopyOverALocalFileReplacesItWholeAtTheEndAndKeepsItsMode) {
    const std::string destination = m_local / "existing.bin";
    WriteFile(destination, kPrecious);
    ASSERT_EQ(0, ::chmod(destination.c_str(), 0640));
    g_watchedDestination = destination;
    g_destinationDuringCopy.reset();
    const auto start = Clock::now();
    EXPECT_TRUE(m_session->FTPCpyFile("/src/f20m", Drive(destination).c_str(), WatchDestination, 0, 0, 0));
    EXPECT_LT(Clock::now() - start, kBound);
    ASSERT_TRUE(g_destinationDuringCopy);
    EXPECT_EQ(kPrecious, *g_destinationDuringCopy) << "untouched while the copy ran";
    EXPECT_TRUE(SameBytes(ReadAll(destination), ServerFile("src/f20m")));
    EXPECT_EQ(0640u, ModeOf(destination));
    EXPECT_TRUE(LastCopyMovedWholeFile());
    EXPECT_EQ(std::set<std::string>{"existing.bin"}, NamesIn(m_local.path())) << "nothing left beside it";
}

TEST_P(TransferTest, DownloadNeverTakesOtherLocalContentForTheRemoteFile) {
    struct Case {
        const char* remote;
        std::optional<std::string> localBefore;  // none: no local file
        bool succeeds;
        // Lookups of the remote file (MLST where the server offers it, else
        // SIZE) in each attempt: one after the local name was refused, to
        // learn whether an empty remote file makes it count; where the
        // transfer was tried, one to note the file where it begins and, after
        // the server refused it, one more for the same question.
        int lookupsPerAttempt;
    };
    const Case cases[] = {
        {"/src/f4097", std::string("old content"), false, 1},
        // An empty remote file says nothing about a local file of other content.
        {"/src/f0", std::string("old content"), false, 1},
        {"/src/f0", std::string(), true, 1},
        {"/src/missing.bin", std::nullopt, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.remote) + (c.localBefore ? " over '" + *c.localBefore + "'" : " to a new path"));
        const std::string local = m_local / "existing.bin";
        std::remove(local.c_str());
        if (c.localBefore) WriteFile(local, *c.localBefore);
        m_record = TErrorInfo{};
        m_server->ClearCommands();
        const auto start = Clock::now();
        EXPECT_EQ(c.succeeds, m_session->FTPDownloadFile(c.remote, local.c_str(), 2) != FALSE);
        EXPECT_LT(Clock::now() - start, kBound);
        EXPECT_EQ(c.localBefore, ReadAll(local)) << "the local file is left as it was";
        // The attempts share the one kept connection: they are counted by
        // their lookups.
        const std::vector<std::string> sent = m_server->Commands();
        const auto lookups = std::count_if(sent.begin(), sent.end(), [&](const std::string& line) {
            return line == std::string("MLST ") + c.remote || line == std::string("SIZE ") + c.remote;
        });
        const int attempts = c.succeeds ? 1 : 3;  // a failure is repeated while retries last
        EXPECT_EQ(attempts * c.lookupsPerAttempt, lookups);
        EXPECT_EQ(!c.succeeds, m_record.bError != 0);
        if (!c.succeeds) {
            const std::string text =
                std::string("TQVIP::FTPDownloadFile from '") + c.remote + "'to '" + local + "' failed!";
            EXPECT_EQ(0, std::strncmp(m_record.szText, text.c_str(), text.size())) << m_record.szText;
        }
    }
}

// The session's temporary folder as a copy's progress procedure sees it.
const ScopedTmpDir* g_watchedTmp = nullptr;
std::vector<std::string> g_seenInTmp;

BYTE WatchTmp(const char*, DWORD, DWORD) {
    if (g_seenInTmp.empty()) g_seenInTmp = g_watchedTmp->Leftovers();
    return FALSE;
}

TEST_P(TransferTest, ServerToServerGoesThroughATemporaryFileNamedAfterTheDestination) {
    const std::string destination = Tagged("report-copy.txt");
    g_watchedTmp = &*m_tmp;
    g_seenInTmp.clear();
    const auto start = Clock::now();
    EXPECT_TRUE(m_session->FTPCpyFile("/src/f4097", ("/up/" + destination).c_str(), WatchTmp, 0, 0, 0));
    EXPECT_LT(Clock::now() - start, kBound);
    ASSERT_EQ(1u, g_seenInTmp.size());
    EXPECT_EQ(0u, g_seenInTmp[0].rfind(destination + ".", 0)) << g_seenInTmp[0];
    EXPECT_TRUE(m_tmp->Leftovers().empty()) << "deleted afterwards";
    EXPECT_TRUE(fs::is_directory(m_tmp->Ftp())) << "the folder stays";
    EXPECT_TRUE(SameBytes(ReadAll(m_server->Local("up/" + destination)), ServerFile("src/f4097")));
}

TEST_P(TransferTest, TwoLocalPathsMoveNothing) {
    const std::string from = m_local / "a.txt";
    const std::string to = m_local / "b.txt";
    WriteFile(from, "abc");
    const auto start = Clock::now();
    EXPECT_TRUE(m_session->FTPCpyFile(Drive(from).c_str(), Drive(to).c_str(), RecordProgress, 0, 0, 0));
    EXPECT_LT(Clock::now() - start, kBound);
    EXPECT_FALSE(Exists(to));
    EXPECT_FALSE(LastCopyMovedWholeFile()) << "a move must not give up its source";
    EXPECT_TRUE(g_progress.percents.empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, TransferTest,
                         testing::Combine(testing::Values(ServerKind::Pyftpdlib, ServerKind::Vsftpd), testing::Bool()),
                         ParamName);

// ---- Files of 4 GiB and more (DOZ_TEST_LARGE=1: several GiB of disk and traffic) ----

class HugeTransferTest : public TransferTest {
protected:
    void SetUp() override {
        if (std::getenv("DOZ_TEST_LARGE") == nullptr) GTEST_SKIP() << "set DOZ_TEST_LARGE=1 to move files of 4 GiB";
        TransferTest::SetUp();
    }
};

TEST_P(HugeTransferTest, FilesBeyondFourGiBArriveWhole) {
    struct Case {
        const char* name;
        uint64_t size;
    };
    // 200 MiB, and 4 GiB + 4097 bytes: the low 32 bits of its length are 4097.
    const Case cases[] = {{"h200m", 200 * kMiB}, {"h4g", (uint64_t{4} << 30) + 4097}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sparse on the server's side, with marked bytes around each 4 GiB
        // boundary and at the end, so an offset that wraps shows.
        const std::string path = m_server->Local(std::string("src/") + c.name);
        m_server->MakeFile(std::string("src/") + c.name, "");
        MakeSparseFile(path, c.size);
        {
            std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
            const std::string mark = Pattern(8192, 5);
            for (uint64_t at : {uint64_t{0}, c.size / 2, c.size - mark.size()}) {
                out.seekp(static_cast<std::streamoff>(at));
                out.write(mark.data(), static_cast<std::streamsize>(mark.size()));
            }
        }
        const std::string downloaded = m_local / "huge-dl.bin";
        const std::string copied = m_local / "huge-cp.bin";
        const auto start = Clock::now();
        ASSERT_TRUE(m_session->FTPDownloadFile((std::string("/src/") + c.name).c_str(), downloaded.c_str(), 0));
        EXPECT_EQ(c.size, fs::file_size(downloaded));
        std::remove(downloaded.c_str());
        g_progress = ProgressLog{};
        ASSERT_TRUE(m_session->FTPCpyFile((std::string("/src/") + c.name).c_str(), Drive(copied).c_str(),
                                          RecordProgress, 0, 0, 0));
        EXPECT_LT(Clock::now() - start, std::chrono::minutes(10));
        EXPECT_EQ(c.size, fs::file_size(copied));
        EXPECT_EQ(0, std::system(("cmp -s '" + path + "' '" + copied + "'").c_str())) << "same bytes";
        std::remove(copied.c_str());
        ASSERT_FALSE(g_progress.percents.empty());
        for (size_t i = 1; i < g_progress.percents.size(); ++i) {
            ASSERT_LE(g_progress.percents[i - 1], g_progress.percents[i]) << "call " << i;
        }
        EXPECT_EQ(100u, g_progress.percents.back());
        EXPECT_EQ(c.size, m_session->m_WorkArea.qwBytesDone) << "all 64 bits";
        EXPECT_EQ(c.size, m_session->m_WorkArea.qwBytesTotal);
        std::remove(path.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, HugeTransferTest,
                         testing::Combine(testing::Values(ServerKind::Vsftpd, ServerKind::Pyftpdlib),
                                          testing::Values(true)),
                         ParamName);

// ---- Dropped data connections (the scripted server's mode "drop") ----

class DroppedTransferTest : public testing::TestWithParam<bool> {
protected:
    // A server of its own for each test: it serves a bounded number of connections.
    void SetUp() override {
        m_server = TestFtpServer::Scripted("drop");
        m_session.reset(new SpySession(&m_record));
        UseServer(*m_session, m_server->port());
        m_session->m_bPassive = GetParam() ? TRUE : FALSE;
    }

    TErrorInfo m_record{};
    SpyPtr m_session;
    testsupport::TempDir m_local{"doz-transfer-drop"};
    ScopedTmpDir m_tmp;
    std::unique_ptr<TestFtpServer> m_server;
};

TEST_P(DroppedTransferTest, ControlCaseArrivesWhole) {
    const std::string local = m_local / "whole.bin";
    const auto start = Clock::now();
    EXPECT_TRUE(m_session->FTPDownloadFile("whole.bin", local.c_str(), 0));
    EXPECT_EQ(kMiB, fs::file_size(local));
    const std::string copied = m_local / "whole-copy.bin";
    EXPECT_TRUE(m_session->FTPCpyFile("whole.bin", Drive(copied).c_str(), nullptr, 0, 0, 0));
    EXPECT_EQ(kMiB, fs::file_size(copied));
    EXPECT_TRUE(LastCopyMovedWholeFile());
    EXPECT_LT(Clock::now() - start, kBound);
}

TEST_P(DroppedTransferTest, CutDownloadsFailAndLeaveLocalFilesAsTheyWere) {
    // The server misbehaves for these names as given, without a folder.
    for (const char* remote : {"reset.bin", "cut.bin", "lost.bin"}) {
        SCOPED_TRACE(remote);
        const std::string local = m_local / "dl.bin";
        const std::string copied = m_local / "copy.bin";
        const std::string fresh = m_local / "fresh.bin";
        std::remove(local.c_str());
        WriteFile(copied, kPrecious);
        ASSERT_EQ(0, ::chmod(copied.c_str(), 0640));
        const auto start = Clock::now();
        EXPECT_FALSE(m_session->FTPDownloadFile(remote, local.c_str(), 1));
        EXPECT_FALSE(Exists(local));
        EXPECT_FALSE(m_session->FTPCpyFile(remote, Drive(copied).c_str(), nullptr, 1, 0, 0));
        EXPECT_EQ(kPrecious, ReadAll(copied)) << "the file the copy was to replace is as it was";
        EXPECT_EQ(0640u, ModeOf(copied));
        EXPECT_FALSE(m_session->FTPCpyFile(remote, Drive(fresh).c_str(), nullptr, 1, 0, 0));
        EXPECT_FALSE(Exists(fresh));
        EXPECT_FALSE(LastCopyMovedWholeFile());
        EXPECT_EQ(std::set<std::string>{"copy.bin"}, NamesIn(m_local.path())) << "no new file left beside it";
        EXPECT_FALSE(m_session->FTPCpyFile(remote, "/copied-on-server.bin", nullptr, 1, 0, 0));
        EXPECT_TRUE(m_tmp.Leftovers().empty()) << "the temporary file is deleted";
        EXPECT_LT(Clock::now() - start, kBound);
    }
}

// A download's local name must be new: a link there, even one to a file
// that does not exist, is a name taken, and nothing is written where it
// points. The copy does not write through a link either.
TEST_P(DroppedTransferTest, LocalNamesThatAreLinksAreNeverWrittenThrough) {
    const std::string pointedAt = m_local / "authorized_keys";  // not there
    const std::string dangling = m_local / "dl.bin";
    ASSERT_EQ(0, ::symlink(pointedAt.c_str(), dangling.c_str()));
    const std::string other = m_local / "other.txt";
    WriteFile(other, kPrecious);
    const std::string toOther = m_local / "to-other.bin";
    ASSERT_EQ(0, ::symlink(other.c_str(), toOther.c_str()));
    const auto start = Clock::now();
    for (const char* remote : {"whole.bin", "cut.bin"}) {
        SCOPED_TRACE(remote);
        m_record = TErrorInfo{};
        EXPECT_FALSE(m_session->FTPDownloadFile(remote, dangling.c_str(), 0));
        EXPECT_EQ(ERROR_FILE_EXISTS, m_record.nCode) << m_record.szText;
        for (const std::string& link : {dangling, toOther}) {
            EXPECT_FALSE(m_session->FTPCpyFile(remote, Drive(link).c_str(), nullptr, 0, 0, 0)) << link;
        }
        EXPECT_TRUE(IsLink(dangling));
        EXPECT_TRUE(IsLink(toOther));
        EXPECT_FALSE(IsLink(pointedAt) || Exists(pointedAt)) << "the link's target was created";
        EXPECT_EQ(kPrecious, ReadAll(other));
        EXPECT_EQ((std::set<std::string>{"dl.bin", "other.txt", "to-other.bin"}), NamesIn(m_local.path()));
    }
    EXPECT_LT(Clock::now() - start, kBound);
}

TEST_P(DroppedTransferTest, ResetUploadsFail) {
    const std::string local = m_local / "up.bin";
    WriteFile(local, Pattern(kMiB, 3));
    const auto start = Clock::now();
    EXPECT_FALSE(m_session->FTPUploadFile("reset.bin", local.c_str(), 1));
    EXPECT_FALSE(m_session->FTPCpyFile(Drive(local).c_str(), "reset.bin", nullptr, 1, 0, 0));
    EXPECT_FALSE(LastCopyMovedWholeFile());
    EXPECT_LT(Clock::now() - start, kBound);
    EXPECT_NE(0, m_record.bError);
}

INSTANTIATE_TEST_SUITE_P(Modes, DroppedTransferTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Passive" : "Active"; });

// ---- Paths ----

TEST(IsRemotePathTest, DrivesAndSharesAreLocal) {
    struct Case {
        const char* path;
        BOOL remote;
    };
    const Case cases[] = {
        {"/pub/a.txt", TRUE},
        {"pub/a.txt", TRUE},
        {"\\pub\\a.txt", TRUE},
        {"/", TRUE},
        {"D:\\data\\a.txt", FALSE},
        {"D:/data", FALSE},
        {"\\\\host\\share\\a", FALSE},
        {"a", FALSE},
        {"", FALSE},
        {nullptr, FALSE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.remote, IsRemotePath(c.path)) << (c.path != nullptr ? c.path : "null");
    }
}

// Refused arguments reach no server: the session points at a port that
// refuses connections, so any attempt would reach OnIPError.
class TransferRefusalsTest : public testing::Test {
protected:
    void SetUp() override {
        m_session.reset(new SpySession(&m_record));
        UseServer(*m_session, m_refusing.port());
    }

    const sessiontest::RefusingPort m_refusing;
    TErrorInfo m_record{};
    SpyPtr m_session;
};

TEST_F(TransferRefusalsTest, MissingOrOverlongPathsAreRefusedAtOnce) {
    const std::string longPath = "/" + std::string(255, 'p');  // 256 characters
    struct Case {
        std::string what;
        std::function<BYTE(TQVIPIFInt&)> call;
        DWORD code;
    };
    const Case cases[] = {
        {"copy without source", [](TQVIPIFInt& s) { return s.FTPCpyFile(nullptr, "/x", nullptr, 3, 0, 0); },
         ERROR_INVALID_PARAMETER},
        {"copy without destination", [](TQVIPIFInt& s) { return s.FTPCpyFile("/x", nullptr, nullptr, 3, 0, 0); },
         ERROR_INVALID_PARAMETER},
        {"copy to an overlong path",
         [&](TQVIPIFInt& s) { return s.FTPCpyFile("/x", longPath.c_str(), nullptr, 3, 0, 0); },
         ERROR_FILENAME_EXCED_RANGE},
        {"copy from an empty path", [](TQVIPIFInt& s) { return s.FTPCpyFile("", "/x", nullptr, 3, 0, 0); },
         ERROR_INVALID_PARAMETER},
        {"download without local path", [](TQVIPIFInt& s) { return s.FTPDownloadFile("/x", nullptr, 3); },
         ERROR_INVALID_PARAMETER},
        {"download of an empty path", [](TQVIPIFInt& s) { return s.FTPDownloadFile("", "/tmp/x", 3); },
         ERROR_INVALID_NAME},
        {"upload to an overlong path", [&](TQVIPIFInt& s) { return s.FTPUploadFile(longPath.c_str(), "/tmp/x", 3); },
         ERROR_FILENAME_EXCED_RANGE},
        {"upload of an empty local path", [](TQVIPIFInt& s) { return s.FTPUploadFile("/x", "", 3); },
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_record = TErrorInfo{};
        m_session->ipErrors.clear();
        const auto start = Clock::now();
        EXPECT_FALSE(c.call(*m_session));
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
        EXPECT_TRUE(m_session->ipErrors.empty()) << "no connection was tried";
        EXPECT_EQ(c.code, m_record.nCode) << m_record.szText;
        EXPECT_NE(0, m_record.bError);
    }
}

TEST_F(TransferRefusalsTest, UnreachableServerFailsAfterEveryAttempt) {
    const testsupport::TempDir local("doz-transfer-refused");
    const auto start = Clock::now();
    EXPECT_FALSE(m_session->FTPCpyFile("/x.bin", Drive(local / "x.bin").c_str(), nullptr, 2, 0, 0));
    EXPECT_EQ(3u, m_session->ipErrors.size()) << "three attempts";
    m_session->ipErrors.clear();
    EXPECT_FALSE(m_session->FTPDownloadFile("/x.bin", (local / "y.bin").c_str(), 2));
    EXPECT_EQ(3u, m_session->ipErrors.size());
    EXPECT_LT(Clock::now() - start, kBound);
    EXPECT_FALSE(Exists(local / "x.bin"));
    EXPECT_FALSE(Exists(local / "y.bin"));
}

}  // namespace
}  // namespace transfertest
