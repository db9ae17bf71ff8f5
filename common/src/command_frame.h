// command_frame.h - the frame every runner command method shares: trace in,
// accept, pre-check, fill the block, run the worker, take the result, the
// failure text and report, trace out. What differs between the commands is
// named in a RunnerCommand (designated initializers), so a command method
// reads as its own texts and choices.
#pragma once

#include "paths.h"
#include "runner.h"

#include <functional>

// The texts and choices of one runner command.
struct RunnerCommand {
    // M1: with a path argument, formatted into the log area with the first
    // path ('NULL' for none) and the second path when there is one; null: the
    // fixed text pszEntryTrace is handed to Trace instead.
    const char* pszEntryFormat = nullptr;
    const char* pszEntryTrace = nullptr;
    // M2: the path must pass AcceptPath with these rules; with bReadyAlone,
    // only m_bReady is looked at (the worker judges the path).
    PathRules path{};
    bool bReadyAlone = false;
    LPTHREAD_START_ROUTINE pfnWorker = nullptr;
    RunnerWait wait = RunnerWait::Plain;
    // Traced after the wait, when the worker ran; null: nothing.
    const char* pszAfterWait = nullptr;
    // M9: formatted like the entry text on every call; null: no failure text
    // and no report (the size query).
    const char* pszFailureFormat = nullptr;
    // M9 of an existence query whose worker answered a plain "no": the code
    // the report carries, so that a host tells "not there" (2 or 3) from a
    // query that failed (the failure's own code).
    DWORD dwNotThereCode = 0;
    const char* pszExitTrace = nullptr;
};

// What one call hands to the frame.
struct RunnerCall {
    const char* pszPath = nullptr;
    const char* pszSecondPath = nullptr;  // shown in the texts when given
    DWORD* pnRetries = nullptr;           // the method's own retry-count argument
    DWORD dwProgress1 = 0;
    DWORD dwProgress2 = 0;
    // M2: the command's further arguments are present (null: none to check);
    // false refuses the call with ERROR_INVALID_PARAMETER.
    std::function<bool()> argumentsPresent{};
    // M3: true when there is nothing to do, which makes the result TRUE.
    std::function<bool()> nothingToDo{};
    // M4: the command's own fields of the block.
    std::function<void(FtpThread&)> fillBlock{};
    // After a re-issue asked for by the progress query: the same command
    // through the interface with a retry count of 1; its answer is taken.
    std::function<BYTE()> reissue{};
};

// The outcome: the result of M8 and the worker's numeric result (0 when no
// worker ran or the command was abandoned).
struct RunnerResult {
    BYTE bResult = FALSE;
    DWORD dwValue = 0;
};

// M1 to M9 of a runner command method, holding the session for the call.
RunnerResult RunRunnerCommand(TQVIP& session, const RunnerCommand& command, const RunnerCall& call);
