// calling_frame.h - the frame every command that runs on the calling thread
// shares: trace in, accept, the attempts (repeated while the retry count
// lasts, within the session's bound), then the end of each call the repeats
// stand for, the last one first: failure text, report, trace out. What
// differs between the commands is named in a CallingCommand (designated
// initializers), as RunnerCommand does for the worker commands, so a command
// method reads as its own texts and its attempt.
//
// The repeats were once nested calls of the command through the interface,
// each ending after the calls it made; hosts see the texts and reports of
// that chain, so each repeat still ends as a call of its own.
#pragma once

#include "repeats.h"
#include "vizi.h"

#include <functional>

// The texts and choices of one command on the calling thread.
struct CallingCommand {
    // The entry, formatted into the log area with the shown paths ('NULL' for
    // none). With pszEntryNull, a call that lacks either path formats that
    // fixed text instead. Null pszEntryFormat: the fixed text pszEntryTrace
    // is handed to Trace.
    const char* pszEntryFormat = nullptr;
    const char* pszEntryNull = nullptr;
    const char* pszEntryTrace = nullptr;
    // The entry begins every attempt of an accepted call (a refused call
    // traces it once, keeping the refusal's last error), instead of coming
    // before the acceptance.
    bool bEntryPerAttempt = false;
    // The session is held for the call (SessionCall), as the runner commands hold it.
    bool bHoldSession = false;
    // Repeats pause kRepeatPauseMs first.
    bool bPauseBeforeRepeat = true;
    // Each call reports whether its own attempt failed (every attempt but the
    // last did, or it would not have been repeated); otherwise every call
    // answers, and reports, the last attempt's outcome.
    bool bReportEachFailedAttempt = false;
    // Formatted with the shown paths at the end of each call, on every call.
    const char* pszFailureFormat = nullptr;
    const char* pszExitTrace = nullptr;
    // After the exit text, formatted with "OK!" or "Failed"; null: nothing.
    const char* pszOutcomeFormat = nullptr;
};

// What one call hands to the frame.
struct CallingCall {
    const char* pszPath = nullptr;        // the first path shown in the texts
    const char* pszSecondPath = nullptr;  // the second, for commands of two
    DWORD* pnRetries = nullptr;           // the method's own retry-count argument
    // True when the call is accepted; a refusal leaves its reason as the last
    // error, reaches no server and is not repeated.
    std::function<bool()> accept{};
    // One attempt.
    std::function<AttemptEnd()> attempt{};
    // After the attempts, before the ends of the calls, with the outcome (null: nothing).
    std::function<void(bool bSucceeded)> settle{};
};

// The whole command: answers whether its last attempt succeeded (false for
// a refused call).
bool RunOnCallingThread(TQVIP& session, const CallingCommand& command, const CallingCall& call);
