// queries.cpp - whether a remote file exists and how large it is: two runner
// commands with the plain wait, whose workers look the path up with a find
// object (the session's shared one when it holds one, else one on a private
// connection of each attempt).
//
// The lookup asks the server about the path itself, so that it answers for
// the name exactly as asked: a case-sensitive server has README.TXT and
// readme.txt apart, and a folder Data beside a file data. It asks MLST where
// the server offers it, else SIZE; only a "no" (or a server that takes
// neither) costs the parent folder's listing, where the name must match
// exactly. A server that answers MLST or SIZE for a name stored in another
// case has shown that it folds case, and its answer stands; one that said
// "no such file" for the name as asked has shown that it does not, so no
// name differing in case is taken from its listing.
#include "vizi.h"

#include "command_frame.h"
#include "ip_error.h"
#include "paths.h"
#include "private_connection.h"
#include "queries.h"
#include "repeats.h"
#include "report.h"
#include "runner.h"

#include <win/afx.h>
#include <win/afxinet.h>

#include <cstring>
#include <string>

namespace {

// Runs search(find) on the attempt's find object; an internet exception goes
// to OnIPError with its text, any other failure with "FTP-Error!". Answers
// whether the attempt succeeded.
template <class Search>
bool QueryAttempt(FtpThread& block, const char* pszSharedName, Search search) {
    TQVIP& session = *block.pVIZI;
    const AttemptFind find(session, pszSharedName);
    bool bExceptionReported = find.ExceptionReported();
    bool bOk = find.get() != nullptr;
    if (bOk) {
        try {
            bOk = search(*find.get());
        } catch (const CInternetException& exception) {
            find.get()->Close();
            ReportInternetException(session, exception, block.pnRetries);
            bExceptionReported = true;
            bOk = false;
        }
    }
    if (!bOk && !bExceptionReported) {
        ReportFailedAttempt(session, GetLastError(), block.pnRetries);
    }
    return bOk;  // a private connection is released here
}

// One attempt of FTPFileExistsThr. A missing file is an answer (FALSE), not a
// failed attempt.
bool FileExistsAttempt(FtpThread& block, std::string* pServerPath) {
    Trace("TQVIP::FTPFileExistsThr - IN");
    block.bResult = FALSE;
    return QueryAttempt(block, "m_pFTPFileFind", [&block, pServerPath](CFtpFileFind& find) {
        char szServerPath[kServerPathSize] = "";
        if (block.pszPath == nullptr || !ToServerPath(block.pszPath, szServerPath)) {
            return false;
        }
        *pServerPath = szServerPath;
        // A file, not a folder, of that name.
        const RemoteEntry entry = LookUpRemoteEntry(find, szServerPath);
        block.bResult = entry.bExists && !entry.bFolder ? TRUE : FALSE;
        return true;
    });
}

// One attempt of FTPFileSizeThr; a missing file fails the attempt. A folder
// answers the length listed for its entry.
bool FileSizeAttempt(FtpThread& block) {
    Trace("TQVIP::FTPFileSizeThr - IN");
    block.dwValue = 0;
    bool bOk = false;
    if (block.pszPath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        ReportFailedAttempt(*block.pVIZI, ERROR_INVALID_PARAMETER, block.pnRetries);
    } else {
        bOk = QueryAttempt(block, "m_pFTPFileSize", [&block](CFtpFileFind& find) {
            char szServerPath[kServerPathSize] = "";
            if (!ToServerPath(block.pszPath, szServerPath)) {
                return false;
            }
            const RemoteEntry entry = LookUpRemoteEntry(find, szServerPath);
            if (entry.bExists) {
                block.dwValue = static_cast<DWORD>(entry.qwLength);  // the low 32 bits
            } else {
                SetLastError(ERROR_FILE_NOT_FOUND);
            }
            return entry.bExists;
        });
    }
    Trace("TQVIP::FTPFileSizeThr - OUT");
    return bOk;
}

}  // namespace

RemoteEntry LookUpRemoteEntry(CFtpFileFind& find, const char* pszServerPath) {
    const std::string wanted = ServerNamePart(pszServerPath);
    if (wanted.empty()) return {};
    // The path itself: one command for a file (and for a folder by MLST).
    if (find.FindPathFacts(pszServerPath)) {
        const RemoteEntry entry{true, find.IsDirectory() != FALSE, find.GetLength()};
        find.Close();
        return entry;
    }
    uint64_t qwSize = 0;
    // SIZE is refused for a folder too: the listing below tells it from a
    // missing file.
    if (GetLastError() == ERROR_NOT_SUPPORTED && find.GetPathSize(pszServerPath, qwSize)) {
        return {true, false, qwSize};
    }
    // Not there by that name, a folder, or a server that answers neither:
    // the parent's listing, with the names starting with "." that a plain
    // LIST leaves out on some servers.
    const std::string folder = ServerFolderPart(pszServerPath);
    const std::string pattern = folder.empty() || folder.back() == '/' ? folder + "*" : folder + "/*";
    RemoteEntry entry;
    if (find.FindFile(pattern.c_str(), INTERNET_FLAG_RELOAD | FTP_FIND_DOT_NAMES)) {
        for (BOOL bMore = TRUE; bMore && !entry.bExists;) {
            bMore = find.FindNextFile();
            if (find.GetFileName() == wanted) entry = {true, find.IsDirectory() != FALSE, find.GetLength()};
        }
    }
    find.Close();
    return entry;
}

FolderAnswer LookUpRemoteFolder(CFtpFileFind& find, const char* pszServerPath, bool bKeepFolder) {
    if (std::strcmp(pszServerPath, "/") == 0) return FolderAnswer::Folder;
    if (find.FindPathFacts(pszServerPath)) {
        const bool bFolder = find.IsDirectory() != FALSE;
        find.Close();
        return bFolder ? FolderAnswer::Folder : FolderAnswer::NotAFolder;
    }
    if (GetLastError() != ERROR_NOT_SUPPORTED) return FolderAnswer::Absent;
    if (find.VisitFolder(pszServerPath, bKeepFolder ? TRUE : FALSE)) return FolderAnswer::Folder;
    return GetLastError() == ERROR_NOT_SUPPORTED ? FolderAnswer::Unknown : FolderAnswer::Absent;
}

// ---- Workers ----

DWORD FTPFileExistsThr(void* pParam) {
    std::string serverPath;
    const WorkerRules rules{.pszFailureFormat = "TQVIP::FTPFileExistsThr '%s' failed!",
                            .bPauseBeforeRepeat = false,
                            .bZeroRetriesAfterRepeats = true,
                            .reportSpot = DOZ_SOURCE_SPOT};
    return RunWorkerAttempts(
        pParam, rules, [&serverPath](FtpThread& block) { return FileExistsAttempt(block, &serverPath); },
        [&serverPath](FtpThread& block) {
            Trace("TQVIP::FTPFileExistsThr = %s (%s) - OUT", block.bResult ? "TRUE" : "FALSE", serverPath.c_str());
        });
}

// Its failed attempts are repeated 10 ms apart; they leave no failure text
// and no report (a size of 0 is all the caller learns).
DWORD FTPFileSizeThr(void* pParam) {
    if (pParam == nullptr) {
        return 0;
    }
    FtpThread& block = *static_cast<FtpThread*>(pParam);
    const CommandRepeats repeats;
    bool bFreshLogInTaken = false;
    for (;;) {
        NoteAttempt();
        (void)TakeDeadKeptLease();
        if (FileSizeAttempt(block)) break;
        // As the runner does: a kept connection dead at the first command
        // costs one more attempt on a fresh log-in, not a retry.
        if (!bFreshLogInTaken && !win::StopRequested() && TakeDeadKeptLease()) {
            bFreshLogInTaken = true;
            continue;
        }
        if (block.pnRetries == nullptr || !MayRepeat(*block.pnRetries)) break;
        Sleep(kRepeatPauseMs);
        --*block.pnRetries;
    }
    MarkDone(block);
    return 0;
}

// ---- Commands ----

BYTE TQVIP::FTPFileExists(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    // An empty path is accepted: its worker's attempt fails. A file that is
    // not there is reported like a failure.
    return RunRunnerCommand(
               *this,
               {.pszEntryTrace = "TQVIP::FTPFileExists - IN",
                .path = {.bEmptyAllowed = true},
                .pfnWorker = FTPFileExistsThr,
                .pszAfterWait = "TQVIP::FTPFileExists - 1",
                .pszFailureFormat = "TQVIP::FTPFileExists '%s' failed!",
                .dwNotThereCode = ERROR_FILE_NOT_FOUND,
                .pszExitTrace = "TQVIP::FTPFileExists - OUT"},
               {.pszPath = pszPath, .pnRetries = &nRetries, .dwProgress1 = dwProgress1, .dwProgress2 = dwProgress2})
        .bResult;
}

// The low 32 bits of the file's length; 0 for an empty or missing file and
// for a failed query alike. Writes no failure text and no report.
DWORD TQVIP::FTPFileSize(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return RunRunnerCommand(
               *this,
               {.pszEntryTrace = "TQVIP::FTPFileSize - IN",
                .pfnWorker = FTPFileSizeThr,
                .pszExitTrace = "TQVIP::FTPFileSize - OUT"},
               {.pszPath = pszPath, .pnRetries = &nRetries, .dwProgress1 = dwProgress1, .dwProgress2 = dwProgress2})
        .dwValue;
}
