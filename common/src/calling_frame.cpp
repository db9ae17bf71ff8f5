// calling_frame.cpp - the frame of a command that runs on the calling thread.
#include "calling_frame.h"

#include "report.h"

#include <win/winbase.h>

#include <optional>
#include <string>

namespace {

// A text with the call's paths: the first (and the second, when the text has one).
std::string LogWithPaths(TQVIP& session, const char* pszFormat, const CallingCall& call) {
    // Formats the text with both paths and answers the formatted line; PathText stands in for a
    // missing path.
    return session.LogLine(pszFormat, PathText(call.pszPath), PathText(call.pszSecondPath));
}

void TraceEntry(TQVIP& session, const CallingCommand& command, const CallingCall& call) {
    if (command.pszEntryFormat == nullptr) {
        Trace("%s", command.pszEntryTrace);
    } else if (command.pszEntryNull != nullptr && (call.pszPath == nullptr || call.pszSecondPath == nullptr)) {
        // Used only when either path is missing, so a format expecting two paths is never handed a
        // null.
        session.LogLine("%s", command.pszEntryNull);
    } else {
        LogWithPaths(session, command.pszEntryFormat, call);
    }
}

}  // namespace

bool RunOnCallingThread(TQVIP& session, const CallingCommand& command, const CallingCall& call) {
    std::optional<SessionCall> hold;
    if (command.bHoldSession) hold.emplace(session);
    if (!command.bEntryPerAttempt) TraceEntry(session, command, call);
    const bool bAccepted = call.accept();
    if (!bAccepted && command.bEntryPerAttempt) {
        // Tracing the entry may change the last error, so the refusal's reason is saved and put
        // back for the report.
        const DWORD dwRefusal = GetLastError();
        TraceEntry(session, command, call);
        SetLastError(dwRefusal);
    }

    uint32_t nAttempts = 0;
    bool bSucceeded = false;
    if (bAccepted) {
        // The lambda answers false only for a plain Failed, which asks for another attempt;
        // Succeeded and FailedForGood end the repeats.
        nAttempts = RepeatUntilDone(*call.pnRetries, command.bPauseBeforeRepeat, [&] {
            if (command.bEntryPerAttempt) TraceEntry(session, command, call);
            const AttemptEnd end = call.attempt();
            // Overwritten on each attempt, so only the last attempt's outcome counts.
            bSucceeded = end == AttemptEnd::Succeeded;
            return end != AttemptEnd::Failed;
        });
    }
    // Also runs for a refused call, with false.
    if (call.settle) call.settle(bSucceeded);

    EndEachCall(nAttempts, [&](uint32_t nCall) {
        // With bReportEachFailedAttempt, each call numbered below nAttempts reports failure even
        // when the last attempt succeeded.
        const bool bFailed = !bSucceeded || (command.bReportEachFailedAttempt && nCall < nAttempts);
        // The failure line is logged on every call; only the report depends on bFailed.
        const std::string line = LogWithPaths(session, command.pszFailureFormat, call);
        TErrorInfo* pRecord = session.ReportRecord();
        if (bFailed && pRecord != nullptr) {
            DOZ_REPORT_LAST_ERROR(pRecord, line.c_str());
        }
        Trace("%s", command.pszExitTrace);
        if (command.pszOutcomeFormat != nullptr)
            session.LogLine(command.pszOutcomeFormat, bSucceeded ? "OK!" : "Failed");
    });
    return bSucceeded;
}
