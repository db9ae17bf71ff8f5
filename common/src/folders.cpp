// folders.cpp - creating and removing remote folders: two runner commands
// (the creation with its missing parents, the removal of one empty folder)
// and the creation under a fresh numbered name. A creation asks about
// folders only where the server refused its MKD; a removal is judged by
// asking FTPDirExist afterwards rather than by the server's reply alone.
#include "folders.h"

#include "command_frame.h"
#include "dir_exist.h"
#include "ip_error.h"
#include "paths.h"
#include "private_connection.h"
#include "queries.h"
#include "repeats.h"
#include "report.h"
#include "runner.h"
#include "vizi.h"

#include <win/afx.h>
#include <win/afxinet.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A connection that could not be made without an exception still reaches
// OnIPError, so the host learns why the attempt failed.
void ReportUnopened(TQVIP& session, const PrivateConnection& connection, FtpThread& block) {
    if (!connection.ExceptionReported()) ReportFailedAttempt(session, GetLastError(), block.pnRetries);
}

// The folder above a server path: "/" above "/a", "" (the connection's
// own folder) above a relative "a".
std::string ParentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// What is at a path asked about as a folder on the worker's own connection:
// MLST or CWD, the parent's listing only where the server takes neither.
// Throws CInternetException.
FolderAnswer AskFolder(CFtpFileFind& find, const std::string& path) {
    // The connection may be the session's own or a kept one, whose folder
    // later relative names resolve against: a CWD goes back where it stood.
    const FolderAnswer answer = LookUpRemoteFolder(find, path.c_str());
    if (answer != FolderAnswer::Unknown) return answer;
    const RemoteEntry entry = LookUpRemoteEntry(find, path.c_str());
    if (!entry.bExists) return FolderAnswer::Absent;
    return entry.bFolder ? FolderAnswer::Folder : FolderAnswer::NotAFolder;
}

// Makes the folder at path with its missing parents: MKD of the whole path
// first, which is all a folder whose parent is there costs. Only when the
// server refuses it does the walk go up, asking for each parent, to the
// nearest folder that is there (the root and the connection's own folder
// always are), and make the missing ones from the top down; a refusal above
// the target does not stop the walk, the last MKD decides. A file found on
// the way ends the attempt at once: nothing makes it a folder. So no folder
// known to be there is made again, and nothing is listed. Throws
// CInternetException.
bool CreateWithParents(CFtpConnection& connection, CFtpFileFind& find, const std::string& path) {
    if (connection.CreateDirectory(path.c_str())) return true;
    const FailureCause refusal = FailureCause::Current();
    std::vector<std::string> missing{path};  // the deepest first
    for (std::string parent = ParentFolder(path); !parent.empty() && parent != "/"; parent = ParentFolder(parent)) {
        const FolderAnswer answer = AskFolder(find, parent);
        if (answer == FolderAnswer::Folder) break;
        if (answer == FolderAnswer::NotAFolder) return false;
        missing.push_back(parent);
    }
    // The parent is there: the refusal was the folder's own, and a folder
    // that is there by now (made meanwhile, or by an attempt before) is made.
    if (missing.size() == 1) {
        const bool bThere = AskFolder(find, path) == FolderAnswer::Folder;
        if (!bThere) refusal.Restore();  // the refusal tells why, not the lookups
        return bThere;
    }
    bool bMade = false;
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        bMade = connection.CreateDirectory(folder->c_str()) != FALSE;
    }
    return bMade;
}

// The work of one FTPCreateDirThr attempt on its private connection. The
// command's check beforehand found no folder there.
bool CreateDirWork(TQVIP& session, const PrivateConnection& connection, FtpThread& block) {
    char szServerPath[kServerPathSize] = "";
    if (!ToServerPath(block.pszPath, szServerPath)) return false;
    try {
        return CreateWithParents(*connection.Connection(), *connection.Find(), szServerPath);
    } catch (const CInternetException& exception) {
        ReportInternetException(session, exception, block.pnRetries);
        return false;
    }
}

// The work of one FTPRmvDirThr attempt: the folder is removed when it is
// gone afterwards, as a lookup that answered says (one that failed, as on a
// connection the server dropped, is no proof). The lookup rides the
// attempt's connection: a second connection would cost a log-in, and a
// single-loop server in active mode may stop reading one connection while
// another works (see the README).
bool RmvDirWork(TQVIP& session, const PrivateConnection& connection, FtpThread& block) {
    char szServerPath[kServerPathSize] = "";
    if (!ToServerPath(block.pszPath, szServerPath)) return false;
    try {
        const bool bRemoved = connection.Connection()->RemoveDirectory(szServerPath) != FALSE;
        // A folder still there is reported with the refusal, not the lookup's own outcome.
        const FailureCause cause = FailureCause::Current();
        const bool bGone = AskFolder(*connection.Find(), szServerPath) == FolderAnswer::Absent;
        if (!bGone && !bRemoved) cause.Restore();
        return bGone;
    } catch (const CInternetException& exception) {
        ReportInternetException(session, exception, block.pnRetries);
        return false;
    }
}

// One attempt of a folder worker: the entry text, a private connection, the
// work, and its outcome stored in bResult.
template <bool (*Work)(TQVIP&, const PrivateConnection&, FtpThread&)>
bool FolderAttempt(FtpThread& block, const char* pszEntryFormat) {
    TQVIP& session = *block.pVIZI;
    session.LogLine(pszEntryFormat, PathText(block.pszPath));
    bool bOk = false;
    {
        const PrivateConnection connection(session);
        if (connection.IsOpen()) {
            bOk = Work(session, connection, block);
        } else {
            ReportUnopened(session, connection, block);
        }
    }
    block.bResult = bOk ? TRUE : FALSE;
    return bOk;
}

// FTPCreateDir's command. bCheckFirst false skips its check beforehand, for
// a caller that has just been told no folder is there: asking again would
// cost a round trip and change nothing.
BYTE CreateDirCommand(TQVIP& session, const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2,
                      bool bCheckFirst) {
    std::function<bool()> nothingToDo;
    if (bCheckFirst) {
        nothingToDo = [&session, pszPath, nRetries] { return session.FTPDirExist(pszPath, nRetries, 0, 0) != FALSE; };
    }
    return RunRunnerCommand(session,
                            {.pszEntryFormat = "TQVIP::FTPCreateDir - IN: '%s'",
                             .pfnWorker = FTPCreateDirThr,
                             .pszFailureFormat = "TQVIP::FTPCreateDir '%s' failed!",
                             .pszExitTrace = "TQVIP::FTPCreateDir - OUT"},
                            {.pszPath = pszPath,
                             .pnRetries = &nRetries,
                             .dwProgress1 = dwProgress1,
                             .dwProgress2 = dwProgress2,
                             .nothingToDo = std::move(nothingToDo)})
        .bResult;
}

// Builds a candidate of FTPCreateNewDir: the base name under the parent, with
// " (n)" from the first number on; under the root without a second slash.
// False, with 206, when it does not fit a server path.
bool MakeCandidate(const char* pszParent, const char* pszBaseName, int nNumber, char (&szCandidate)[kServerPathSize]) {
    const char* pszJoin = std::strcmp(pszParent, "/") == 0 ? "" : "/";
    const int nLength =
        nNumber == 0
            ? std::snprintf(szCandidate, sizeof(szCandidate), "%s%s%s", pszParent, pszJoin, pszBaseName)
            : std::snprintf(szCandidate, sizeof(szCandidate), "%s%s%s (%d)", pszParent, pszJoin, pszBaseName, nNumber);
    if (nLength < 0 || static_cast<size_t>(nLength) >= sizeof(szCandidate)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

// Names tried by FTPCreateNewDir: the base name and then 1 to 999.
constexpr int kNewDirNames = 1000;

// One attempt of FTPCreateNewDir: the first candidate that is known not to
// be a folder yet is created; a creation that fails ends the search, so a name the
// server refuses is not tried again and again. szCandidate is the last
// candidate built, or the parent when it is not there. The lookups and the
// creation are its steps: their failure, with its cause, is this command's
// to report.
bool CreateNewDirAttempt(TQVIP& session, const char* pszParent, const char* pszBaseName, DWORD nRetries,
                         char (&szCandidate)[kServerPathSize]) {
    szCandidate[0] = '\0';
    char szParent[kServerPathSize] = "";
    if (!ToServerPath(pszParent, szParent)) return false;
    const InnerStep step(session);
    const FolderLookup parent = LookUpFolder(session, szParent, nRetries, 0, 0);
    if (!parent.bExists) {
        // No candidate was built: the failure names the parent it needs.
        std::snprintf(szCandidate, sizeof(szCandidate), "%s", szParent);
        if (parent.bAnswered) SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    for (int nNumber = 0; nNumber < kNewDirNames; ++nNumber) {
        if (!MakeCandidate(szParent, pszBaseName, nNumber, szCandidate)) return false;
        // Only an answered "not there" makes a name free: a lookup that
        // failed may have missed a folder that exists.
        const FolderLookup lookup = LookUpFolder(session, szCandidate, nRetries, 0, 0);
        if (!lookup.bAnswered) return false;
        if (!lookup.bExists) return CreateDirCommand(session, szCandidate, nRetries, 0, 0, false) != FALSE;
    }
    SetLastError(ERROR_ALREADY_EXISTS);
    return false;
}

}  // namespace

// ---- Workers ----

DWORD FTPCreateDirThr(void* pParam) {
    const WorkerRules rules{.pszFailureFormat = "TQVIP::FTPCreateDirThr '%s' failed!",
                            .bPauseBeforeRepeat = true,
                            .bZeroRetriesAfterRepeats = false,
                            .reportSpot = DOZ_SOURCE_SPOT};
    return RunWorkerAttempts(
        pParam, rules,
        [](FtpThread& block) { return FolderAttempt<CreateDirWork>(block, "TQVIP::FTPCreateDirThr - IN: '%s'"); },
        [](FtpThread&) { Trace("TQVIP::FTPCreateDirThr - OUT"); });
}

DWORD FTPRmvDirThr(void* pParam) {
    const WorkerRules rules{.pszFailureFormat = "TQVIP::FTPRmvDirThr '%s' failed!",
                            .bPauseBeforeRepeat = true,
                            .bZeroRetriesAfterRepeats = false,
                            .reportSpot = DOZ_SOURCE_SPOT};
    return RunWorkerAttempts(
        pParam, rules,
        [](FtpThread& block) { return FolderAttempt<RmvDirWork>(block, "TQVIP::FTPRmvDirThr - IN: '%s'"); },
        [](FtpThread&) { Trace("TQVIP::FTPRmvDir - OUT"); });
}

// ---- Commands ----

// A folder that is not there is removed already; a lookup that failed
// decides nothing, and the worker tries.
BYTE TQVIP::FTPRmvDir(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return RunRunnerCommand(
               *this,
               {.pszEntryFormat = "TQVIP::FTPRmvDir - IN: '%s'",
                .pfnWorker = FTPRmvDirThr,
                .wait = RunnerWait::Progress,
                .pszFailureFormat = "TQVIP::FTPRemoveDir '%s' failed!",
                .pszExitTrace = "TQVIP::FTPRmvDir - OUT"},
               {.pszPath = pszPath,
                .pnRetries = &nRetries,
                .dwProgress1 = dwProgress1,
                .dwProgress2 = dwProgress2,
                .nothingToDo = [this, pszPath,
                                nRetries] { return LookUpFolder(*this, pszPath, nRetries, 0, 0).KnownAbsent(); },
                .reissue = [this, pszPath, dwProgress1,
                            dwProgress2] { return FTPRmvDir(pszPath, 1, dwProgress1, dwProgress2); }})
        .bResult;
}

// A folder that is there already is created already.
BYTE TQVIP::FTPCreateDir(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return CreateDirCommand(*this, pszPath, nRetries, dwProgress1, dwProgress2, true);
}

BYTE TQVIP::FTPCreateNewDir(const char* pszParent, char* pszCreated, const char* pszBaseName, DWORD nRetries) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    const SessionCall call(*this);
    Trace("TQVIP::FTPCreateNewDir - IN");
    BYTE bSuccess = m_bReady && AcceptPath(pszParent) ? TRUE : FALSE;
    if (bSuccess && (pszCreated == nullptr || pszBaseName == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        bSuccess = FALSE;
    }

    // The attempts, repeated 10 ms apart while the retry count lasts (within
    // the session's bound); each stands for a call of the chain whose end
    // follows below with the candidate it tried last.
    std::vector<std::string> lastCandidates;
    if (bSuccess) {
        const CommandRepeats repeats;
        char szCandidate[kServerPathSize] = "";
        for (;;) {
            NoteAttempt();
            bSuccess = CreateNewDirAttempt(*this, pszParent, pszBaseName, nRetries, szCandidate) ? TRUE : FALSE;
            lastCandidates.emplace_back(szCandidate);
            if (bSuccess || !MayRepeat(nRetries)) break;
            Sleep(kRepeatPauseMs);
            --nRetries;
        }
        if (bSuccess) std::snprintf(pszCreated, kServerPathSize, "%s", szCandidate);
    }
    if (lastCandidates.empty()) lastCandidates.emplace_back();

    // Every call answers the last attempt's result, the last call first.
    for (auto candidate = lastCandidates.rbegin(); candidate != lastCandidates.rend(); ++candidate) {
        const std::string line = LogLine("TQVIP::FTPCreateNewDir '%s' failed!", candidate->c_str());
        TErrorInfo* pRecord = ReportRecord();
        if (!bSuccess && pRecord != nullptr) {
            DOZ_REPORT_LAST_ERROR(pRecord, line.c_str());
        }
        Trace("TQVIP::FTPCreateNewDir - OUT");
    }
    return bSuccess;
}
