// changes.cpp - removing, renaming and moving remote files: the removal is
// a runner command; the rename and the move run on the calling thread.
// Nothing here overwrites a file's content before removing it.
#include "vizi.h"

#include "command_frame.h"
#include "ip_error.h"
#include "paths.h"
#include "repeats.h"
#include "report.h"
#include "runner.h"
#include "transfer.h"

#include <win/afx.h>
#include <win/afxinet.h>
#include <win/winbase.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// ---- The removal's worker ----

// The removal on the attempt's connection. A refused removal is the
// server's answer, not a connection failure, and does not go to OnIPError.
bool RmvFileWork(TQVIP& session, CFtpConnection& connection, FtpThread& block) {
    char szFirst[kServerPathSize] = "";
    char szServerPath[kServerPathSize] = "";
    if (!ToServerPath(block.pszPath, szFirst) || !ToServerPath(szFirst, szServerPath)) return false;
    const auto dwWipeMethod = static_cast<DWORD>(block.pArg2);
    if (dwWipeMethod != 0 && !session.FTPDestroyFileContent(block.pszPath, dwWipeMethod, *block.pnRetries)) {
        return false;
    }
    return connection.Remove(szServerPath) != FALSE;
}

// One attempt of FTPRmvFileThr, its outcome stored in bResult.
bool RmvFileAttempt(FtpThread& block) {
    TQVIP& session = *block.pVIZI;
    session.LogLine("TQVIP::FTPRmvFileThr - IN: '%s'", PathText(block.pszPath));
    bool bOk = false;
    {
        const PrivateConnection connection(session);
        if (connection.Connection() != nullptr) {
            bOk = RmvFileWork(session, *connection.Connection(), block);
        } else if (!connection.ExceptionReported()) {
            ReportFailedAttempt(session, GetLastError(), block.pnRetries);
        }
    }
    block.bResult = bOk ? TRUE : FALSE;
    return bOk;
}

// ---- The move ----

// A server path as the server resolves it: server form, from the root.
std::string ResolvedServerPath(const char* pszPath) {
    char szPath[kServerPathSize] = "";
    if (!ToServerPath(pszPath, szPath)) return {};
    return szPath[0] == '/' ? std::string(szPath) : "/" + std::string(szPath);
}

// Whether the two paths make a move the library can do: a copy between two
// local paths transfers nothing, and a remote file moved onto itself (in
// any spelling or case the server may take for the same name) would be
// removed after copying it onto itself. The reason goes to the last error.
bool IsMove(const char* pszSource, const char* pszDestination) {
    const bool bSourceRemote = IsRemotePath(pszSource) != FALSE;
    const bool bDestinationRemote = IsRemotePath(pszDestination) != FALSE;
    if (!bSourceRemote && !bDestinationRemote) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (bSourceRemote && bDestinationRemote &&
        _stricmp(ResolvedServerPath(pszSource).c_str(), ResolvedServerPath(pszDestination).c_str()) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

enum class MoveEnd { Moved, Failed, Stopped };

// One attempt of the move: the copy, then the source removed.
MoveEnd MoveAttempt(TQVIP& session, const char* pszSource, const char* pszDestination, CopyProgressProc pfnProgress,
                    DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) {
    if (!session.FTPCpyFile(pszSource, pszDestination, pfnProgress, nRetries, dwProgress1, dwProgress2)) {
        return MoveEnd::Failed;
    }
    // A copy that answered TRUE without the whole file at its destination
    // was stopped by the host's procedure: the source stays.
    if (!LastCopyMovedWholeFile()) {
        SetLastError(ERROR_OPERATION_ABORTED);
        return MoveEnd::Stopped;
    }
    if (IsRemotePath(pszSource)) {
        return session.FTPRmvFile(pszSource, 0, nRetries, dwProgress1, dwProgress2) ? MoveEnd::Moved : MoveEnd::Failed;
    }
    SetFileAttributesA(pszSource, FILE_ATTRIBUTE_ARCHIVE);
    return DeleteFileA(pszSource) ? MoveEnd::Moved : MoveEnd::Failed;
}

}  // namespace

// ---- Worker ----

DWORD FTPRmvFileThr(void* pParam) {
    const WorkerRules rules{.pszFailureFormat = "TQVIP::FTPRmvFileThr '%s' failed!",
                            .bPauseBeforeRepeat = true,
                            .bZeroRetriesAfterRepeats = false,
                            .reportSpot = DOZ_SOURCE_SPOT};
    return RunWorkerAttempts(pParam, rules, RmvFileAttempt, [](FtpThread&) { Trace("TQVIP::FTPRmvFileThr - OUT"); });
}

// ---- Commands ----

BYTE TQVIP::FTPRmvFile(const char* pszPath, DWORD dwWipeMethod, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return RunRunnerCommand(
               *this,
               {.pszEntryFormat = "TQVIP::FTPRmvFile - IN: '%s'",
                .pfnWorker = FTPRmvFileThr,
                .wait = RunnerWait::Progress,
                .pszFailureFormat = "TQVIP::FTPRmvFile '%s' failed!",
                .pszExitTrace = "TQVIP::FTPRmvFile - OUT"},
               {.pszPath = pszPath,
                .pnRetries = &nRetries,
                .dwProgress1 = dwProgress1,
                .dwProgress2 = dwProgress2,
                .fillBlock = [dwWipeMethod](FtpThread& block) { block.pArg2 = dwWipeMethod; },
                .reissue = [this, pszPath, dwWipeMethod, dwProgress1,
                            dwProgress2] { return FTPRmvFile(pszPath, dwWipeMethod, 1, dwProgress1, dwProgress2); }})
        .bResult;
}

// Writes nothing to the server: a removal never overwrites the content first.
BYTE TQVIP::FTPDestroyFileContent(const char*, DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return TRUE;
}

BYTE TQVIP::FTPRenameFile(const char* pszFrom, const char* pszTo, DWORD nRetries) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    if (pszFrom == nullptr || pszTo == nullptr) {
        LogLine("TQVIP::FTPRenameFile - IN: 'NULL'");
    } else {
        LogLine("TQVIP::FTPRenameFile - IN: From '%s' to '%s'", pszFrom, pszTo);
    }
    // Refused paths reach no server and are not repeated.
    char szFrom[kServerPathSize] = "";
    char szTo[kServerPathSize] = "";
    BYTE bSuccess =
        AcceptPath(pszFrom) && AcceptPath(pszTo) && ToServerPath(pszFrom, szFrom) && ToServerPath(pszTo, szTo) ? TRUE
                                                                                                               : FALSE;

    // Each attempt on a private connection of its own, repeated 10 ms apart
    // while the retry count lasts (within the session's bound).
    uint32_t nAttempts = 0;
    if (bSuccess) {
        nAttempts = RepeatUntilDone(nRetries, true, [&] {
            const PrivateConnection connection(*this);
            bSuccess =
                connection.Connection() != nullptr && connection.Connection()->Rename(szFrom, szTo) ? TRUE : FALSE;
            return bSuccess != FALSE;
        });
    }

    // Every call of the chain the repeats stand for answers the last
    // attempt's result, the last call first.
    EndEachCall(nAttempts, [&](uint32_t) {
        const std::string line =
            LogLine("TQVIP::FTPRenameFile from '%s' to '%s' failed!", PathText(pszFrom), PathText(pszTo));
        if (!bSuccess && m_pErrorInfo != nullptr) {
            DOZ_REPORT_LAST_ERROR(m_pErrorInfo, line.c_str());
        }
        Trace("TQVIP::FTPRenameFile - OUT");
    });
    return bSuccess;
}

BYTE TQVIP::FTPMovFile(const char* pszSource, const char* pszDestination, CopyProgressProc pfnProgress, DWORD nRetries,
                       DWORD dwProgress1, DWORD dwProgress2) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    const SessionCall call(*this);
    if (pszSource == nullptr || pszDestination == nullptr) {
        LogLine("TQVIP::FTPMovFile - IN: 'NULL'");
    } else {
        LogLine("TQVIP::FTPMovFile - IN: From '%s' to '%s'", pszSource, pszDestination);
    }
    // A move that cannot be made is not tried, nor repeated.
    BYTE bSuccess = m_bReady && AcceptPath(pszSource) && AcceptPath(pszDestination) && IsMove(pszSource, pszDestination)
                        ? TRUE
                        : FALSE;

    // The whole move, copy included, repeated 10 ms apart while the retry
    // count lasts (within the session's bound); a copy the host stopped is
    // not made again.
    uint32_t nAttempts = 0;
    if (bSuccess) {
        nAttempts = RepeatUntilDone(nRetries, true, [&] {
            const MoveEnd end =
                MoveAttempt(*this, pszSource, pszDestination, pfnProgress, nRetries, dwProgress1, dwProgress2);
            bSuccess = end == MoveEnd::Moved ? TRUE : FALSE;
            return end != MoveEnd::Failed;
        });
    }

    EndEachCall(nAttempts, [&](uint32_t) {
        const std::string line =
            LogLine("TQVIP::FTPMovFile from '%s' to '%s' failed!", PathText(pszSource), PathText(pszDestination));
        if (!bSuccess && m_pErrorInfo != nullptr) {
            DOZ_REPORT_LAST_ERROR(m_pErrorInfo, line.c_str());
        }
        Trace("TQVIP::FTPMovFile - OUT");
    });
    return bSuccess;
}
