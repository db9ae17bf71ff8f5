// changes.cpp - removing, renaming and moving remote files: the removal is
// a runner command; the rename and the move run on the calling thread.
// Nothing here overwrites a file's content before removing it.
#include "changes.h"

#include "calling_frame.h"
#include "command_frame.h"
#include "copies.h"
#include "ip_error.h"
#include "paths.h"
#include "private_connection.h"
#include "report.h"
#include "runner.h"
#include "vizi.h"

#include <win/afx.h>
#include <win/afxinet.h>
#include <win/winbase.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

namespace {

// ---- The removal's worker ----

// The removal on the attempt's connection. A refused removal is the
// server's answer, not a connection failure, and does not go to OnIPError.
bool RmvFileWork(TQVIP& session, CFtpConnection& connection, FtpThread& block) {
    char szFirst[kServerPathSize] = "";
    char szServerPath[kServerPathSize] = "";
    if (!ToServerPath(block.pszPath, szFirst) || !ToServerPath(szFirst, szServerPath)) return false;
    if (block.dwWipeMethod != 0 &&
        !session.FTPDestroyFileContent(block.pszPath, block.dwWipeMethod, *block.pnRetries)) {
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

// The two server names of a move on the server, each the one absolute name
// the server takes it for.
struct ServerNames {
    std::string source;
    std::string destination;
};

bool IsAbsoluteServerPath(const char* pszPath) { return pszPath[0] == '/' || pszPath[0] == '\\'; }

// Whether the two paths make a move the library can do: a copy between two
// local paths transfers nothing, and a remote file moved onto itself (the
// same name, however it was spelt) would be copied onto itself and then
// removed. names: the resolved names of a move on the server, when known.
// The reason goes to the last error.
bool IsMove(const char* pszSource, const char* pszDestination, const ServerNames* names) {
    if (!IsRemotePath(pszSource) && !IsRemotePath(pszDestination)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (names != nullptr && names->source == names->destination) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

// The names of a move on the server with two absolute paths, which need no
// server to resolve; none when a path is relative or not on the server.
std::optional<ServerNames> NamesWithoutServer(const char* pszSource, const char* pszDestination) {
    if (!IsRemotePath(pszSource) || !IsRemotePath(pszDestination) || !IsAbsoluteServerPath(pszSource) ||
        !IsAbsoluteServerPath(pszDestination)) {
        return std::nullopt;
    }
    return ServerNames{ResolveServerPath("/", pszSource), ResolveServerPath("/", pszDestination)};
}

enum class MoveEnd {
    Moved,
    Failed,   // may be tried again
    Stopped,  // the host's procedure stopped the copy: not made again
    Refused,  // no attempt could do it: not made again
};

// The copy, then the source removed: between the server and the local disk,
// and on the server where it refused the rename. Both are steps of the move,
// which reports their failure as its own.
MoveEnd CopyAndRemove(TQVIP& session, const char* pszSource, const char* pszDestination, CopyProgressProc pfnProgress,
                      DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) {
    const InnerStep step(session);
    const BYTE bCopied = session.FTPCpyFile(pszSource, pszDestination, pfnProgress, nRetries, dwProgress1, dwProgress2);
    // A stopped copy, whatever it left at the destination, is no reason to
    // give up the source; nor is one that moved nothing.
    if (LastCopyStopped()) {
        SetLastError(ERROR_CANCELLED);
        return MoveEnd::Stopped;
    }
    if (!bCopied) return MoveEnd::Failed;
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

// The connection a move on the server runs its commands on: the session's
// own while it stands and is free (its folder is known once asked), else a
// kept or new one (private_connection.h).
class MoveConnection {
public:
    explicit MoveConnection(TQVIP& session) : m_lease(session, PrivateConnection::Own::Any) {}
    CFtpConnection* get() const { return m_lease.Connection(); }

private:
    PrivateConnection m_lease;
};

// A failed command the server answered with a refusal (5xx), as opposed to
// a connection that failed.
bool RefusedByServer(const CFtpConnection& connection) {
    return GetLastError() == ERROR_INTERNET_EXTENDED_ERROR && connection.GetLastResponse().starts_with('5');
}

// What the rename on the server came to.
enum class RenameEnd { Renamed, Failed, Refused, RefusedByServer };

// Resolves both names on the connection (its folder asked only where a
// name is relative, and only once per connection), refuses one file under
// two names, and renames: one step, nothing copied, nothing to lose.
RenameEnd RenameOn(CFtpConnection& connection, const char* pszSource, const char* pszDestination,
                   ServerNames& names) {
    std::string folder = "/";
    if (!IsAbsoluteServerPath(pszSource) || !IsAbsoluteServerPath(pszDestination)) {
        if (!connection.GetKnownCurrentDirectory(folder)) return RenameEnd::Failed;
        // A folder named in another form than "/..." leaves relative names
        // without one certain meaning.
        if (!folder.starts_with('/')) {
            SetLastError(ERROR_INVALID_NAME);
            return RenameEnd::Refused;
        }
    }
    names = {ResolveServerPath(folder, pszSource), ResolveServerPath(folder, pszDestination)};
    if (!IsMove(pszSource, pszDestination, &names)) return RenameEnd::Refused;
    if (connection.Rename(names.source.c_str(), names.destination.c_str())) return RenameEnd::Renamed;
    return RefusedByServer(connection) ? RenameEnd::RefusedByServer : RenameEnd::Failed;
}

RenameEnd RenameOnServer(TQVIP& session, const char* pszSource, const char* pszDestination, ServerNames& names) {
    RenameEnd end = RenameEnd::Failed;
    FailureCause cause;
    {
        const MoveConnection connection(session);
        if (connection.get() != nullptr) end = RenameOn(*connection.get(), pszSource, pszDestination, names);
        cause = FailureCause::Current();
    }
    cause.Restore();  // as the rename left it, whatever closing the connection did
    return end;
}

// One attempt of the move.
MoveEnd MoveAttempt(TQVIP& session, const char* pszSource, const char* pszDestination, CopyProgressProc pfnProgress,
                    DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) {
    if (!IsRemotePath(pszSource) || !IsRemotePath(pszDestination)) {
        return CopyAndRemove(session, pszSource, pszDestination, pfnProgress, nRetries, dwProgress1, dwProgress2);
    }
    ServerNames names;
    const RenameEnd renamed = RenameOnServer(session, pszSource, pszDestination, names);
    if (renamed == RenameEnd::Renamed) return MoveEnd::Moved;
    if (renamed == RenameEnd::Refused) return MoveEnd::Refused;
    if (renamed == RenameEnd::Failed) return MoveEnd::Failed;
    // The server refused the rename (some refuse it between folders): the
    // copy and the removal, by the resolved names, but never for two names a
    // server that folds case would take for one file, where the removal
    // would take the only copy.
    if (_stricmp(names.source.c_str(), names.destination.c_str()) == 0) return MoveEnd::Failed;
    return CopyAndRemove(session, names.source.c_str(), names.destination.c_str(), pfnProgress, nRetries, dwProgress1,
                         dwProgress2);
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
                .fillBlock = [dwWipeMethod](FtpThread& block) { block.dwWipeMethod = dwWipeMethod; },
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
    char szFrom[kServerPathSize] = "";
    char szTo[kServerPathSize] = "";
    // Each attempt on a private connection of its own, repeated 10 ms apart.
    return RunOnCallingThread(*this,
                              {.pszEntryFormat = "TQVIP::FTPRenameFile - IN: From '%s' to '%s'",
                               .pszEntryNull = "TQVIP::FTPRenameFile - IN: 'NULL'",
                               .pszFailureFormat = "TQVIP::FTPRenameFile from '%s' to '%s' failed!",
                               .pszExitTrace = "TQVIP::FTPRenameFile - OUT"},
                              {.pszPath = pszFrom,
                               .pszSecondPath = pszTo,
                               .pnRetries = &nRetries,
                               .accept =
                                   [&] {
                                       return AcceptPath(pszFrom) && AcceptPath(pszTo) &&
                                              ToServerPath(pszFrom, szFrom) && ToServerPath(pszTo, szTo);
                                   },
                               .attempt =
                                   [&] {
                                       const PrivateConnection connection(*this);
                                       return connection.Connection() != nullptr &&
                                                      connection.Connection()->Rename(szFrom, szTo)
                                                  ? AttemptEnd::Succeeded
                                                  : AttemptEnd::Failed;
                                   }})
               ? TRUE
               : FALSE;
}

BYTE TQVIP::FTPMovFile(const char* pszSource, const char* pszDestination, CopyProgressProc pfnProgress, DWORD nRetries,
                       DWORD dwProgress1, DWORD dwProgress2) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    // The whole move repeated 10 ms apart; a copy the host stopped, or a move
    // no attempt can make, is not made again.
    return RunOnCallingThread(*this,
                              {.pszEntryFormat = "TQVIP::FTPMovFile - IN: From '%s' to '%s'",
                               .pszEntryNull = "TQVIP::FTPMovFile - IN: 'NULL'",
                               .bHoldSession = true,
                               .pszFailureFormat = "TQVIP::FTPMovFile from '%s' to '%s' failed!",
                               .pszExitTrace = "TQVIP::FTPMovFile - OUT"},
                              {.pszPath = pszSource,
                               .pszSecondPath = pszDestination,
                               .pnRetries = &nRetries,
                               // A move that cannot be made is not tried. Two absolute server
                               // names are compared here; a relative one needs the server's
                               // folder, and is compared in the attempt.
                               .accept =
                                   [&] {
                                       if (!m_bReady || !AcceptPath(pszSource) || !AcceptPath(pszDestination))
                                           return false;
                                       const std::optional<ServerNames> names =
                                           NamesWithoutServer(pszSource, pszDestination);
                                       return IsMove(pszSource, pszDestination, names ? &*names : nullptr);
                                   },
                               .attempt =
                                   [&] {
                                       switch (MoveAttempt(*this, pszSource, pszDestination, pfnProgress, nRetries,
                                                           dwProgress1, dwProgress2)) {
                                           case MoveEnd::Moved:
                                               return AttemptEnd::Succeeded;
                                           case MoveEnd::Failed:
                                               return AttemptEnd::Failed;
                                           case MoveEnd::Stopped:
                                           case MoveEnd::Refused:
                                               break;
                                       }
                                       return AttemptEnd::FailedForGood;
                                   }})
               ? TRUE
               : FALSE;
}
