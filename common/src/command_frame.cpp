// command_frame.cpp - the frame of a runner command method.
#include "command_frame.h"

#include "report.h"

#include <win/afx.h>

namespace {

// A text with the call's paths: the first (and the second, when given).
std::string LogWithPaths(TQVIP& session, const char* pszFormat, const RunnerCall& call) {
    return session.LogLine(pszFormat, PathText(call.pszPath), PathText(call.pszSecondPath));
}

bool Accepted(TQVIP& session, const RunnerCommand& command, const RunnerCall& call) {
    if (!session.m_bReady) return false;
    if (!command.bReadyAlone && !AcceptPath(call.pszPath, command.path)) return false;
    if (call.argumentsPresent && !call.argumentsPresent()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace

RunnerResult RunRunnerCommand(TQVIP& session, const RunnerCommand& command, const RunnerCall& call) {
    const SessionCall holdSession(session);
    RunnerResult result;
    // M1
    if (command.pszEntryFormat != nullptr) {
        LogWithPaths(session, command.pszEntryFormat, call);
    } else {
        Trace("%s", command.pszEntryTrace);
    }
    // M2, M3
    const bool bAccepted = Accepted(session, command, call);
    // The pre-check is a step of this command: a "no" from it is no failure
    // of the command, and the command reports its own.
    const auto nothingToDo = [&session, &call] {
        const InnerStep step(session);
        return call.nothingToDo();
    };
    if (bAccepted && call.nothingToDo && nothingToDo()) {
        result.bResult = TRUE;
    } else if (bAccepted) {
        // M4 to M8
        FtpThread block{};
        FillBlock(block, session, call.pnRetries, call.pszPath);
        if (call.fillBlock) call.fillBlock(block);
        const RunnerOutcome run =
            RunCommand(block, command.pfnWorker, command.wait, call.dwProgress1, call.dwProgress2);
        if (run.bStarted && command.pszAfterWait != nullptr) Trace("%s", command.pszAfterWait);
        const bool bFinished = run.bStarted && !run.bAbandoned;
        // The worker's failure is the command's: its cause goes with it.
        if (bFinished && block.failure) block.failure->Restore();
        result.bResult = bFinished && block.bResult ? TRUE : FALSE;
        result.dwValue = bFinished ? block.dwValue : 0;
        if (run.bReissue && call.reissue) {
            result.bResult = call.reissue();
        } else if (run.bAbandoned) {
            SetLastError(ERROR_CANCELLED);  // the host stopped it
        } else if (bFinished && !block.failure && !block.bResult && command.dwNotThereCode != 0) {
            SetLastError(command.dwNotThereCode);
        }
    }
    // M9
    if (command.pszFailureFormat != nullptr) {
        const std::string line = LogWithPaths(session, command.pszFailureFormat, call);
        TErrorInfo* pRecord = session.ReportRecord();
        if (!result.bResult && pRecord != nullptr) {
            DOZ_REPORT_LAST_ERROR(pRecord, line.c_str());
        }
    }
    Trace("%s", command.pszExitTrace);
    return result;
}
