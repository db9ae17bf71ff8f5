// runner.cpp - the worker-thread command runner: starting a command's
// worker, the waits that keep the calling thread's messages dispatched, and
// the worker's repeat rule and reports.
#include "runner.h"

#include "message_pump.h"
#include "private_connection.h"
#include "repeats.h"
#include "report.h"
#include "worker_thread.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

// Longest sleep of one wait pass. The worker's end and every message wake
// the wait at once; the bound only keeps each pass finite, and lets the
// progress query run while nothing else happens.
constexpr DWORD kPlainPassMs = 200;
constexpr DWORD kProgressPassMs = 50;
// Messages dispatched in one pass before bDone is looked at again, so a
// handler that keeps posting to itself cannot hold the wait for ever.
constexpr int kMessagesPerPass = 64;
// Where the calling thread itself was asked to stop, the platform's waits
// end at once; the wait for a worker then falls back to short sleeps.
constexpr auto kStoppedThreadPause = std::chrono::milliseconds(2);

BYTE LoadAcquire(const BYTE& flag) {
    return std::atomic_ref<BYTE>(const_cast<BYTE&>(flag)).load(std::memory_order_acquire);
}

bool ThreadHasEnded(HANDLE hThread) {
    DWORD dwCode = 0;
    return hThread == nullptr || (GetExitCodeThread(hThread, &dwCode) && dwCode != STILL_ACTIVE);
}

enum class WaitEnd { Done, Stopped, ThreadEnded };

// The one wait of the runner: sleeps on the calling thread's queue and the
// worker's end together and dispatches what arrives, until done() or stop()
// answers true, or the worker has ended. With bFollowStop, a calling thread
// that is itself asked to stop (a worker running a nested command) ends the
// wait as stop() would.
WaitEnd DispatchUntil(HANDLE hThread, const std::function<bool()>& done, const std::function<bool()>& stop,
                      DWORD dwPassMs, bool bFollowStop) {
    PumpedMessages pumped;  // a quit request taken here is posted again as the wait ends
    WaitEnd end = WaitEnd::Done;
    for (;;) {
        if (done()) break;
        if (stop && stop()) {
            end = WaitEnd::Stopped;
            break;
        }
        DispatchWaitingMessages(&pumped, kMessagesPerPass);
        if (done()) break;
        const DWORD nHandles = hThread != nullptr ? 1 : 0;
        const DWORD dwWake = MsgWaitForMultipleObjects(nHandles, &hThread, FALSE, dwPassMs, QS_ALLINPUT);
        if (dwWake == WAIT_FAILED) {
            if (hThread != nullptr && ThreadHasEnded(hThread)) {
                end = done() ? WaitEnd::Done : WaitEnd::ThreadEnded;
                break;
            }
            if (bFollowStop && win::StopRequested()) {
                end = WaitEnd::Stopped;
                break;
            }
            // This thread was asked to stop: its waits no longer block.
            std::this_thread::sleep_for(kStoppedThreadPause);
        } else if (nHandles == 1 && dwWake == WAIT_OBJECT_0) {
            end = done() ? WaitEnd::Done : WaitEnd::ThreadEnded;
            break;
        }
    }
    return end;
}

// Waits for the worker's thread to have ended, so none of its code runs
// once the command method has returned. Messages keep being dispatched.
void JoinWorker(HANDLE hThread) {
    DispatchUntil(
        hThread, [hThread] { return ThreadHasEnded(hThread); }, {}, kPlainPassMs, false);
}

// The wait for a worker: until done (or the worker's end) or stop; a worker
// stopped that way, or because the calling thread was asked to stop, is
// told to stop too. Either way it is waited for to the end.
WaitEnd WaitForWorker(HANDLE hThread, const std::function<bool()>& done, const std::function<bool()>& stop,
                      DWORD dwPassMs) {
    const WaitEnd end = DispatchUntil(hThread, done, stop, dwPassMs, true);
    if (end == WaitEnd::Stopped) TerminateThread(hThread, 0);
    JoinWorker(hThread);
    return end;
}

// The progress query of one wait pass.
class ProgressQuery {
public:
    ProgressQuery(FtpThread& block, RunnerWait wait, DWORD dwProgress1, DWORD dwProgress2)
        : m_block(block), m_wait(wait), m_dwProgress1(dwProgress1), m_dwProgress2(dwProgress2) {}

    // Asks OnProgress; true when the command is to be stopped.
    bool operator()() {
        const bool bTransfer = m_wait == RunnerWait::TransferProgress;
        if (bTransfer && LoadAcquire(m_block.bBusy)) return false;
        m_bAbandon = m_block.pVIZI->OnProgress(
            m_dwProgress1, m_dwProgress2, bTransfer ? static_cast<void*>(m_block.pWorkArea) : nullptr, &m_bReissue);
        return m_bAbandon || m_bReissue;
    }

    bool Abandoned() const { return m_bAbandon != 0; }
    bool Reissue() const { return m_bReissue != 0 && m_bAbandon == 0; }

private:
    FtpThread& m_block;
    RunnerWait m_wait;
    DWORD m_dwProgress1;
    DWORD m_dwProgress2;
    BYTE m_bAbandon = FALSE;
    BYTE m_bReissue = FALSE;
};

}  // namespace

// ---- The block ----

void FillBlock(FtpThread& block, TQVIP& session, DWORD* pnRetries, const char* pszPath) {
    block.bDone = 0;
    block.pErrorInfo = session.ReportRecord();
    block.bInnerStep = session.RunsInnerStep();
    block.dwReserved = 0;
    block.pVIZI = &session;
    block.pWorkArea = &session.m_WorkArea;
    block.pnRetries = pnRetries;
    block.pszPath = pszPath;
}

void MarkDone(FtpThread& block) { std::atomic_ref<BYTE>(block.bDone).store(1, std::memory_order_release); }

bool IsDone(const FtpThread& block) { return LoadAcquire(block.bDone) != 0; }

void PublishProgress(FtpThread& block, uint64_t qwDone, uint64_t qwTotal) {
    std::atomic_ref<BYTE> busy(block.bBusy);
    busy.store(1);
    TWorkArea& area = *block.pWorkArea;
    std::atomic_ref<BYTE>(area.bProgressActive).store(1, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(area.qwBytesDone).store(qwDone, std::memory_order_relaxed);
    std::atomic_ref<uint64_t>(area.qwBytesTotal).store(qwTotal, std::memory_order_relaxed);
    busy.store(0, std::memory_order_release);
}

// ---- The command method's steps M5 to M7 ----

RunnerOutcome RunCommand(FtpThread& block, LPTHREAD_START_ROUTINE pfnWorker, RunnerWait wait, DWORD dwProgress1,
                         DWORD dwProgress2) {
    RunnerOutcome outcome;
    const WorkerThread worker(pfnWorker, &block);
    if (!worker.Started()) return outcome;
    outcome.bStarted = true;
    HANDLE hThread = worker.Handle();
    block.hThread = hThread;

    // A host that releases the session from a handler this wait dispatches
    // has no use for the command any more: its worker is stopped.
    TQVIP& session = *block.pVIZI;
    const auto done = [&block] { return IsDone(block); };
    const auto released = [&session] { return session.IsReleased(); };
    if (wait == RunnerWait::Plain) {
        outcome.bAbandoned = WaitForWorker(hThread, done, released, kPlainPassMs) == WaitEnd::Stopped;
    } else {
        ProgressQuery query(block, wait, dwProgress1, dwProgress2);
        const auto stop = [&query, &released] { return released() || query(); };
        const WaitEnd end = WaitForWorker(hThread, done, stop, kProgressPassMs);
        outcome.bReissue = query.Reissue() && !released();
        outcome.bAbandoned = query.Abandoned() || (end == WaitEnd::Stopped && !outcome.bReissue);
    }
    block.hThread = nullptr;
    return outcome;  // the worker has ended; its handle is closed here
}

bool WaitDispatching(HANDLE hThread, const BYTE* pbDone, const std::function<bool()>& stop) {
    const auto done = [pbDone] { return pbDone != nullptr && LoadAcquire(*pbDone) != 0; };
    return WaitForWorker(hThread, done, stop, stop ? kProgressPassMs : kPlainPassMs) == WaitEnd::Stopped;
}

// ---- The worker's steps W1 and W10 to W13 ----

DWORD RunWorkerAttempts(void* pParam, const WorkerRules& rules, const std::function<AttemptEnd(FtpThread&)>& attempt,
                        const std::function<void(FtpThread&)>& traceExit) {
    if (pParam == nullptr) return 0;
    FtpThread& block = *static_cast<FtpThread*>(pParam);
    TQVIP& session = *block.pVIZI;
    std::optional<InnerStep> step;
    if (block.bInnerStep) step.emplace(session);

    // W2 to W10: the attempts, in a loop rather than nested calls, and never
    // more than kMaxAttempts of them. A stopped worker makes no further attempt.
    const CommandRepeats repeats;
    uint32_t nAttempts = 0;
    bool bLastSucceeded = false;
    bool bFreshLogInTaken = false;
    for (;;) {
        ++nAttempts;
        NoteAttempt();
        (void)TakeDeadKeptLease();  // a flag left by a lease outside this loop
        const AttemptEnd end = attempt(block);
        bLastSucceeded = end == AttemptEnd::Succeeded;
        // A kept connection the server had dropped unseen failed at the
        // attempt's first command: once per command, the attempt is made
        // again on a fresh log-in, neither spending a retry nor counted.
        if (end == AttemptEnd::Failed && !bFreshLogInTaken && !win::StopRequested() && TakeDeadKeptLease()) {
            bFreshLogInTaken = true;
            --nAttempts;
            continue;
        }
        if (end != AttemptEnd::Failed || block.pnRetries == nullptr || !MayRepeat(*block.pnRetries)) break;
        if (rules.bPauseBeforeRepeat) Sleep(kRepeatPauseMs);
        --*block.pnRetries;
        if (rules.pszRepeatTrace != nullptr) Trace("%s", rules.pszRepeatTrace);
    }
    if (nAttempts > 1 && rules.bZeroRetriesAfterRepeats && block.pnRetries != nullptr) *block.pnRetries = 0;
    // A report clears the thread's last error: each one is told the cause.
    const FailureCause cause = FailureCause::Current();
    if (!bLastSucceeded) block.failure = cause;

    // W11 and W12 of each attempt, the last attempt first: every attempt but
    // the last failed, or it would not have been repeated. A worker that was
    // stopped reports nothing: its command was abandoned.
    const bool bReport = block.pErrorInfo != nullptr && !win::StopRequested();
    for (uint32_t nAttempt = nAttempts; nAttempt >= 1; --nAttempt) {
        const bool bFailed = nAttempt < nAttempts || !bLastSucceeded;
        char szFailure[sizeof(session.m_szLastMessage)];
        FormatLine(szFailure, sizeof(szFailure), rules.pszFailureFormat, PathText(block.pszPath),
                   PathText(block.pszDestination));
        session.LogLine("%s", szFailure);
        if (bFailed && bReport) {
            cause.Restore();
            ReportFailure(block.pErrorInfo, szFailure, GetLastError(), rules.reportSpot.pszFile,
                          rules.reportSpot.nLine);
        }
        traceExit(block);
    }
    MarkDone(block);  // W13: the worker's last touch of the block
    return 0;
}

DWORD RunWorkerAttempts(void* pParam, const WorkerRules& rules, const std::function<bool(FtpThread&)>& attempt,
                        const std::function<void(FtpThread&)>& traceExit) {
    return RunWorkerAttempts(
        pParam, rules,
        [&attempt](FtpThread& block) { return attempt(block) ? AttemptEnd::Succeeded : AttemptEnd::Failed; },
        traceExit);
}
