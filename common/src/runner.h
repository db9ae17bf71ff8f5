// runner.h - the worker-thread command runner: a blocking FTP command whose
// server work runs on a worker thread while the calling thread keeps its
// messages dispatched.
//
// A runner command has two halves.
//
// The command method, on the calling thread:
//   M1  trace its entry;  M2  accept the call (ready, arguments present);
//   M3  its pre-check through the interface, where it has one;
//   M4  FtpThread block{};  FillBlock(block, *this, &nRetries, pszPath);
//       then its own fields (pszDestination, pfnProgress, ...);
//   M5-M7  const RunnerOutcome run = RunCommand(block, FTPxxxThr, wait, p1, p2);
//   M8  the result: run.bStarted && !run.bAbandoned && block.bResult
//       (a re-issue asked for by the progress query: call the command again
//       through the interface with a retry count of 1 and take its answer);
//   M9  the failure text into m_szLastMessage on every call, a report on
//       failure (DOZ_REPORT_LAST_ERROR in the method's own file), the exit trace.
//
// The worker routine, on its own thread (a DWORD (*)(void*) taking the block):
//   return RunWorkerAttempts(pParam, rules, attempt, traceExit);
// where attempt does W2 to W9 of one attempt (entry trace, the find object
// from a SharedFindLease or a PrivateConnection, the command work, storing
// bResult) and answers whether the attempt succeeded; RunWorkerAttempts does
// W1 and W10 to W13. Nothing of the worker may run after it returns except
// the routine's own return.
//
// The wait never spins: the calling thread sleeps on its message queue and
// the worker's end together, wakes for every message (window, posted,
// timer, sent) and dispatches all that wait, and ends when the worker has
// raised bDone. A worker that runs a further runner command waits the same
// way on its own queue. A command abandoned by the progress query has its
// worker stopped (cooperatively: every blocking step of the worker ends
// with ERROR_OPERATION_ABORTED) and waited for, so no worker ever touches a
// block after its method has returned.
#pragma once

#include "repeats.h"
#include "report.h"
#include "vizi.h"

#include <doz_ariv32.h>

#include <win/winbase.h>

#include <cstdint>
#include <functional>
#include <optional>

// The parameter block of one runner command, on the command method's stack.
// All zero before the method fills it. Each argument a command hands its
// worker has a field of its own type, so no worker casts one back from a
// number; a command leaves the fields of the others' arguments zero.
struct FtpThread {
    BYTE bDone;              // worker: 1 when it has finished with the block (stored with release)
    BYTE bResult;            // worker: the outcome; the answer of the existence queries
    TErrorInfo* pErrorInfo;  // method: the session's m_pErrorInfo (null: no reports)
    DWORD dwReserved;        // method: 0, not read
    HANDLE hThread;          // method: the worker's handle
    TQVIP* pVIZI;            // method: the session
    BYTE bBusy;              // worker: 1 while it writes the progress fields of the work area
    TWorkArea* pWorkArea;    // method: the session's m_WorkArea
    DWORD dwValue;           // worker: a numeric result (a file's size)
    DWORD* pnRetries;        // method: its own retry-count argument; decremented per repeat
    const char* pszPath;     // method: the first path, as the caller gave it
    // FTPCpyFile
    const char* pszDestination;    // method: the destination path, as the caller gave it
    CopyProgressProc pfnProgress;  // method: the host's progress procedure (null: none)
    // FTPRmvFile
    DWORD dwWipeMethod;  // method: the wipe method (0: none)
    // FTPWriteFile
    const void* pData;  // method: the data to write
    DWORD nCount;       // method: its byte count
    BYTE bAppend;       // method: non-zero adds the data to the end of the remote file
    // FTPReadFile
    void** ppBuffer;  // method: where the worker stores its buffer's address
    DWORD* pnSize;    // method: where the worker stores the byte count
    // The command runs as a step of another operation (InnerStep): its
    // worker runs as that step too, and pErrorInfo is null.
    bool bInnerStep;
    // worker: why its last attempt failed (none when it succeeded), for the
    // method's report on the calling thread, whose own last error and last
    // response are not the worker's.
    std::optional<FailureCause> failure;
};

// Where a report names its source: the session's file and the line of the
// reporting code.
struct SourceSpot {
    const char* pszFile;
    int nLine;
};
#define DOZ_SOURCE_SPOT (SourceSpot{kSessionSourceFile, __LINE__})

// ---- The command method ----

// M4: bDone 0, pErrorInfo (null while the calling thread runs a step of
// another operation), dwReserved 0, pVIZI, pWorkArea, pnRetries and
// pszPath. The command's own fields follow in the method.
void FillBlock(FtpThread& block, TQVIP& session, DWORD* pnRetries, const char* pszPath);

enum class RunnerWait {
    Plain,             // dispatches messages until bDone
    Progress,          // asks OnProgress(p1, p2, null, &reissue) in every pass
    TransferProgress,  // asks OnProgress(p1, p2, &m_WorkArea, &reissue) in passes where bBusy is clear
};

struct RunnerOutcome {
    bool bStarted = false;    // the worker was started (CreateThread succeeded)
    bool bAbandoned = false;  // the progress query abandoned the command, or the calling
                              // thread (a worker itself) was asked to stop
    bool bReissue = false;    // the progress query asked for a re-issue (and did not abandon)
};

// M5 to M7: starts pfnWorker(&block) at normal priority, waits as asked
// until bDone is set (or the progress query stops the worker, which is then
// waited for), and closes the thread handle. A calling thread that is asked
// to stop while it waits (a worker running a nested command) stops its
// worker in turn. block.hThread holds the handle
// while the worker runs and is null afterwards.
RunnerOutcome RunCommand(FtpThread& block, LPTHREAD_START_ROUTINE pfnWorker, RunnerWait wait, DWORD dwProgress1,
                         DWORD dwProgress2);

// The wait on its own, for FTPKeepAlive: dispatches the calling thread's
// messages without spinning until *pbDone is set (read with acquire) or
// hThread has ended, or, when given, stop() answers true; then the worker is
// stopped (TerminateThread) and in every case waited for until it has
// ended. Answers true when stop() ended the wait.
bool WaitDispatching(HANDLE hThread, const BYTE* pbDone, const std::function<bool()>& stop = {});

// Raises bDone with release ordering: the worker's last touch of the block.
void MarkDone(FtpThread& block);
// Reads bDone with acquire ordering.
bool IsDone(const FtpThread& block);
// A transfer's progress into the session's work area, both counts with all
// their 64 bits (a host that reads only the low 32 bits sees what it always
// saw), with bBusy raised while it is written. The host reads the
// area while the worker writes it: each field is stored atomically.
void PublishProgress(FtpThread& block, uint64_t qwDone, uint64_t qwTotal);

// ---- The worker ----

// What differs between the workers in W10 and W11.
struct WorkerRules {
    // W11: formatted with the path ('NULL' for none) and, for a command of
    // two paths, the destination into m_szLastMessage after every attempt,
    // e.g. "TQVIP::FTPDirExist '%s' failed!".
    const char* pszFailureFormat;
    // W10: pause 10 ms before a repeat.
    bool bPauseBeforeRepeat;
    // W10: the count behind pnRetries goes to 0 once the repeats are done.
    bool bZeroRetriesAfterRepeats;
    // W10: traced as a repeat begins (after the count was taken down); null: nothing.
    const char* pszRepeatTrace = nullptr;
    // W11: the file and line the worker's reports name (DOZ_SOURCE_SPOT in
    // the worker's file).
    SourceSpot reportSpot;
};

// W1, W10 to W13 around the command's attempts. attempt(block) runs W2 to
// W9 of one attempt and answers how it ended. While an attempt fails (not
// for good) and the count behind pnRetries is above 0 (and the thread has
// not been asked to stop), the count is decremented and the attempt
// repeated on this thread. Then, from the last attempt to the first: the
// failure text, a report for a failed attempt when pErrorInfo is set (so
// the last attempt reports first), and traceExit(block) (W12). Last, bDone.
// A failed last attempt leaves its cause in block.failure. A block of a
// step of another operation runs the attempts as that step (InnerStep).
// Answers the thread's exit code (0).
DWORD RunWorkerAttempts(void* pParam, const WorkerRules& rules, const std::function<AttemptEnd(FtpThread&)>& attempt,
                        const std::function<void(FtpThread&)>& traceExit);
// The same for attempts that answer whether they succeeded; a failed one is
// repeated while the count lasts.
DWORD RunWorkerAttempts(void* pParam, const WorkerRules& rules, const std::function<bool(FtpThread&)>& attempt,
                        const std::function<void(FtpThread&)>& traceExit);
