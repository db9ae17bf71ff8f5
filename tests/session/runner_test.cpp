// The runner: repeated attempts and their reports, the wait serving timers,
// posted messages and commands started from dispatched messages, a worker
// thread's own wait, the progress query's abandon and re-issue, and the
// host's quit request kept across a wait.
#include "dir_exist.h"
#include "runner.h"
#include "runner_ftp_fixture.h"
#include "vizi.h"

#include <doz_ariv32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using sessiontest::FtpTestServer;
using sessiontest::kPassword;
using sessiontest::kUser;
using sessiontest::MessageWindow;
using sessiontest::SessionPtr;

// Seconds each listing waits on the delayed server: long enough for timers
// and posted messages to arrive while a command waits.
constexpr double kListingDelay = 0.5;

// A session whose internet errors and progress queries are recorded.
class RunnerProbe : public TQVIP {
public:
    explicit RunnerProbe(TErrorInfo* pErrorInfo) : TQVIP(pErrorInfo, FALSE) {}

    struct IPError {
        int32_t code;
        bool withRetries;
    };

    // Records the call instead of acting on it, and leaves a last error that
    // tells the attempts apart: 0x20001 for the first, 0x20002 for the second...
    void OnIPError(int32_t nCode, const char*, DWORD* pnRetries) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        errors.push_back({nCode, pnRetries != nullptr});
        SetLastError(0x20000u + static_cast<DWORD>(errors.size()));
    }

    BYTE OnProgress(DWORD dwValue1, DWORD dwValue2, void* pWorkArea, BYTE* pbReissue) override {
        ++progressCalls;
        progressValues = {dwValue1, dwValue2};
        progressArea = pWorkArea;
        if (reissueAfter != 0 && progressCalls >= reissueAfter) *pbReissue = TRUE;
        return abandonAfter != 0 && progressCalls >= abandonAfter ? TRUE : FALSE;
    }

    std::vector<IPError> Errors() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return errors;
    }

    int abandonAfter = 0;
    int reissueAfter = 0;
    int progressCalls = 0;
    std::pair<DWORD, DWORD> progressValues{};
    void* progressArea = nullptr;

private:
    mutable std::mutex m_mutex;
    std::vector<IPError> errors;
};

// A worker that cannot connect, called with a retry count of 2, makes three
// attempts; the first report to reach the record is the last attempt's.
TEST(RunnerRepeats, RetryCountOfTwoMakesThreeAttemptsLastReportsFirst) {
    sessiontest::RefusingPort refusing;
    TErrorInfo record{};
    SessionPtr holder(new RunnerProbe(&record));
    auto* session = static_cast<RunnerProbe*>(holder.get());
    ASSERT_TRUE(session->FTPSetServer("127.0.0.1", kUser, kPassword, refusing.port(), 1, 0));

    const DWORD nRetries = 2;
    EXPECT_FALSE(session->FTPDirExist("/sub", nRetries, 0, 0));
    EXPECT_EQ(nRetries, 2u);
    const std::vector<RunnerProbe::IPError> errors = session->Errors();
    ASSERT_EQ(errors.size(), 3u);
    for (const RunnerProbe::IPError& error : errors) {
        EXPECT_EQ(error.code, 12029);
        EXPECT_FALSE(error.withRetries);  // a failed connect is handed on without the count
    }
    EXPECT_EQ(record.nCode, 0x20003u) << record.szText;
    EXPECT_EQ(std::strncmp(record.szText, "TQVIP::FTPDirExist '/sub' failed! ", 34), 0) << record.szText;
    EXPECT_EQ(session->progressCalls, 0);  // the plain wait asks nothing

    // Without a retry count: one attempt.
    record = TErrorInfo{};
    EXPECT_FALSE(session->FTPDirExist("/sub", 0, 0, 0));
    EXPECT_EQ(session->Errors().size(), 4u);
}

// With the session's own OnIPError: its report replaces the worker's and the
// method's, and the attempts leave the connection flag as they found it.
TEST(RunnerRepeats, RealOnIPErrorLeavesItsReport) {
    sessiontest::RefusingPort refusing;
    TErrorInfo record{};
    SessionPtr session(CreateQVIPIFInstance(&record));
    ASSERT_NE(session, nullptr);
    ASSERT_TRUE(session->FTPSetServer("127.0.0.1", kUser, kPassword, refusing.port(), 1, 0));
    EXPECT_FALSE(session->FTPDirExist("/sub", 1, 0, 0));
    EXPECT_EQ(record.nCode, 12029u);
    EXPECT_NE(std::strstr(record.szText, "[12029 vizi.cpp "), nullptr) << record.szText;
    EXPECT_STREQ(session->m_szLastMessage, "TQVIP::FTPDirExist '/sub' failed!");
}

// ---- The wait ----

class RunnerWaits : public testing::Test {
protected:
    static void SetUpTestSuite() {
        server = std::make_unique<FtpTestServer>(kListingDelay);
        server->MakeFolder("sub/inner");
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        holder.reset(new RunnerProbe(&record));
        session = static_cast<RunnerProbe*>(holder.get());
    }
    void Connect() {
        ASSERT_TRUE(session->FTPConnect("127.0.0.1", kUser, kPassword, server->port(), 1, 0, nullptr)) << record.szText;
    }
    void StoreServer() { ASSERT_TRUE(session->FTPSetServer("127.0.0.1", kUser, kPassword, server->port(), 1, 0)); }

    static std::unique_ptr<FtpTestServer> server;
    TErrorInfo record{};
    SessionPtr holder;
    RunnerProbe* session = nullptr;
};
std::unique_ptr<FtpTestServer> RunnerWaits::server;

thread_local int t_timerTicks = 0;
void CountTick(HWND, UINT, UINT_PTR, DWORD) { ++t_timerTicks; }

TEST_F(RunnerWaits, TimersAndPostedMessagesAreServedWhileACommandWaits) {
    Connect();
    std::atomic<bool> returned{false};
    bool handledBeforeReturn = false;
    MessageWindow window([&](UINT, WPARAM) { handledBeforeReturn = !returned.load(); });
    t_timerTicks = 0;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, CountTick);
    ASSERT_NE(timer, 0u);
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PostMessageA(window.hwnd(), WM_USER + 1, 0, 0);
    });

    const BYTE exists = session->FTPDirExist("/sub", 0, 0, 0);
    returned = true;
    poster.join();
    KillTimer(nullptr, timer);
    EXPECT_TRUE(exists) << record.szText;
    EXPECT_TRUE(handledBeforeReturn);
    // The command waited about half a second; the 20 ms timer kept firing.
    EXPECT_GE(t_timerTicks, 5);
}

// A message dispatched during the wait starts further commands; each has
// its own block and worker (private connections: the session is not connected).
TEST_F(RunnerWaits, CommandStartedFromADispatchedMessage) {
    StoreServer();
    std::vector<std::pair<std::string, BYTE>> nested;
    MessageWindow window([&](UINT, WPARAM) {
        for (const char* path : {"/sub/inner", "/missing"})
            nested.emplace_back(path, session->FTPDirExist(path, 0, 0, 0));
    });
    ASSERT_TRUE(PostMessageA(window.hwnd(), WM_USER, 0, 0));
    EXPECT_TRUE(session->FTPDirExist("/sub", 0, 0, 0));
    const std::vector<std::pair<std::string, BYTE>> expected{{"/sub/inner", TRUE}, {"/missing", FALSE}};
    EXPECT_EQ(nested, expected);
}

// A runner command called on a worker thread waits on that thread's own queue.
TEST_F(RunnerWaits, CommandOnAWorkerThreadServesThatThreadsQueue) {
    StoreServer();
    struct Work {
        RunnerProbe* session;
        BYTE result = FALSE;
        int ticks = 0;
    } work{session};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* parameter) -> DWORD {
            auto* w = static_cast<Work*>(parameter);
            t_timerTicks = 0;
            const UINT_PTR timer = SetTimer(nullptr, 0, 20, CountTick);
            w->result = w->session->FTPDirExist("/sub/inner", 0, 0, 0);
            KillTimer(nullptr, timer);
            w->ticks = t_timerTicks;
            return 0;
        },
        &work, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_TRUE(work.result);
    EXPECT_GE(work.ticks, 5);
}

// A thread asked to stop while its command waits stops that command's
// worker too: the command fails instead of waiting out the delayed listing.
TEST_F(RunnerWaits, StoppingAThreadStopsTheCommandItWaitsFor) {
    Connect();
    struct Work {
        RunnerProbe* session;
        std::atomic<bool> waiting{false};
        BYTE result = TRUE;
    } work{session};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* parameter) -> DWORD {
            auto* w = static_cast<Work*>(parameter);
            w->waiting = true;
            w->result = w->session->FTPDirExist("/sub", 0, 0, 0);
            return 0;
        },
        &work, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    while (!work.waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(TerminateThread(thread, 0));
    EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
    CloseHandle(thread);
    EXPECT_FALSE(work.result);
}

TEST_F(RunnerWaits, HostsQuitRequestIsKeptForItsOwnLoop) {
    Connect();
    PostQuitMessage(7);
    EXPECT_TRUE(session->FTPDirExist("/sub", 0, 0, 0));
    MSG msg{};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
}

// ---- The wait with progress query ----

struct ProgressRun {
    RunnerOutcome outcome;
    FtpThread block{};
};

ProgressRun RunWithProgress(RunnerProbe& session, RunnerWait wait, DWORD* pnRetries) {
    ProgressRun run;
    FillBlock(run.block, session, pnRetries, "/sub/inner");
    run.outcome = RunCommand(run.block, FTPDirExistThr, wait, 11, 22);
    return run;
}

TEST_F(RunnerWaits, ProgressQueryAbandonsTheCommandAndTheWorkerIsWaitedFor) {
    Connect();
    session->abandonAfter = 2;
    DWORD nRetries = 5;
    const ProgressRun run = RunWithProgress(*session, RunnerWait::Progress, &nRetries);
    EXPECT_TRUE(run.outcome.bStarted);
    EXPECT_TRUE(run.outcome.bAbandoned);
    EXPECT_FALSE(run.outcome.bReissue);
    EXPECT_EQ(run.block.hThread, nullptr);
    EXPECT_TRUE(IsDone(run.block));  // the worker finished with the block before the wait ended
    EXPECT_FALSE(run.block.bResult);
    EXPECT_EQ(nRetries, 5u);  // a stopped worker makes no further attempt
    EXPECT_EQ(session->progressCalls, 2);
    EXPECT_EQ(session->progressValues, (std::pair<DWORD, DWORD>{11, 22}));
    EXPECT_EQ(session->progressArea, nullptr);
}

TEST_F(RunnerWaits, ProgressQueryAsksForAReissue) {
    Connect();
    session->reissueAfter = 1;
    DWORD nRetries = 0;
    const ProgressRun run = RunWithProgress(*session, RunnerWait::TransferProgress, &nRetries);
    EXPECT_TRUE(run.outcome.bReissue);
    EXPECT_FALSE(run.outcome.bAbandoned);
    EXPECT_EQ(session->progressArea, &session->m_WorkArea);  // the transfer form hands on the work area
}

TEST_F(RunnerWaits, ProgressQueryThatNeverStopsLetsTheWorkerFinish) {
    Connect();
    DWORD nRetries = 0;
    const ProgressRun run = RunWithProgress(*session, RunnerWait::Progress, &nRetries);
    EXPECT_FALSE(run.outcome.bAbandoned);
    EXPECT_FALSE(run.outcome.bReissue);
    EXPECT_TRUE(run.block.bResult) << record.szText;
    EXPECT_GE(session->progressCalls, 2);  // asked again while the listing was delayed
}

// The work area's counts carry all 64 bits: a copy past 4 GiB shows its
// true counts, and a host that reads only the low 32 bits sees what it
// always saw there.
TEST(RunnerProgress, CountsCarryAllSixtyFourBits) {
    TWorkArea area{};
    FtpThread block{};
    block.pWorkArea = &area;
    struct Case {
        uint64_t done;
        uint64_t total;
    };
    for (const Case c : {Case{4096, 8192}, Case{(uint64_t{5} << 30) + 3, (uint64_t{5} << 30) + 4097},
                         Case{0xFFFFFFFFu, uint64_t{1} << 32}, Case{~uint64_t{0}, ~uint64_t{0}}}) {
        SCOPED_TRACE(c.done);
        PublishProgress(block, c.done, c.total);
        EXPECT_EQ(area.qwBytesDone, c.done);
        EXPECT_EQ(area.qwBytesTotal, c.total);
        EXPECT_EQ(static_cast<uint32_t>(area.qwBytesDone), static_cast<uint32_t>(c.done & 0xFFFFFFFFu));
        EXPECT_EQ(area.bProgressActive, 1);
        EXPECT_EQ(block.bBusy, 0);
    }
}

}  // namespace
