// dir_exist.cpp - whether a remote folder exists (a runner command), its
// second name FTPIsDirectory, and the lookup of the shared find objects.
#include "dir_exist.h"

#include "command_frame.h"
#include "ip_error.h"
#include "paths.h"
#include "private_connection.h"
#include "queries.h"
#include "report.h"
#include "runner.h"
#include "vizi.h"

#include <win/afx.h>
#include <win/afxinet.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Stands in for the password in the worker's trace: secrets stay out of the log area.
constexpr const char* kPasswordMask = "********";

// An entry's name in server form.
std::string ServerName(const std::string& name) {
    std::vector<char> area(name.begin(), name.end());
    area.push_back('\0');
    MakeFtpPath(area.data());
    return std::string(area.data());
}

// Whether the folder szPath names is an entry of its parent folder, for a
// server that takes neither MLST nor CWD. The
// answer goes into bResult; *pName receives the last entry name read.
// Throws CInternetException when the server cannot list the parent.
void SearchFolder(CFtpFileFind& find, const char* pszServerPath, FtpThread& block, std::string* pName) {
    const std::string folder = ServerFolderPart(pszServerPath);
    const std::string wanted = ServerNamePart(pszServerPath);
    if (!find.FindFile(folder.c_str(), INTERNET_FLAG_RELOAD)) {
        return;  // nothing there: the folder does not exist
    }
    Trace("TQVIP::FTPDirExist - betrete while-loop mit Dir = %s zum Suchen von Dir = %s", folder.c_str(),
          wanted.c_str());
    std::string previous;
    for (;;) {
        const BOOL bGoOn = find.FindNextFile();
        const std::string name = ServerName(find.GetFileName());
        *pName = name;
        Trace("TQVIP::FTPDirExist - bGoOn = %s | Dir = %s", bGoOn ? "true" : "false", name.c_str());
        if (_stricmp(name.c_str(), previous.c_str()) == 0) {
            // A server that repeats an entry ends the search.
            Trace("TQVIP::FTPDirExist - bExist = false (LastFile (%s) == Dir (%s))", previous.c_str(), name.c_str());
            block.bResult = FALSE;
            break;
        }
        previous = name;
        if (_stricmp(name.c_str(), wanted.c_str()) == 0 && find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY)) {
            Trace("TQVIP::FTPDirExist - bExist = true (%s)", name.c_str());
            block.bResult = TRUE;
            break;
        }
        if (!bGoOn) break;
    }
    find.Close();
}

// One attempt of FTPDirExistThr: true unless the attempt itself failed (a
// missing folder is an answer, not a failure).
bool DirExistAttempt(FtpThread& block, std::string* pLastName) {
    TQVIP& session = *block.pVIZI;
    Trace("TQVIP::FTPDirExistThr - IN");
    const AttemptFind find(session, "m_pFTPDirFind");
    if (find.IsPrivate()) {
        Trace(
            "TQVIP::FTPDirExistThr - IN 2 pFtpThread->pVIZI = TRUE pFtpThread->pVIZI->m_RemoteSystem = %s, "
            "pFtpThread->pVIZI->m_UserName = %s, pFtpThread->pVIZI->m_Password = %s",
            session.m_RemoteSystem, session.m_UserName, kPasswordMask);
    }
    CFtpFileFind* pFind = find.get();
    bool bExceptionReported = find.ExceptionReported();
    bool bOk = pFind != nullptr;
    block.bResult = FALSE;
    char szPath[kServerPathSize] = "";
    if (bOk) bOk = ToServerPath(block.pszPath, szPath);
    if (bOk) {
        try {
            // The path itself first (MLST or CWD); the parent's listing
            // only where the server takes neither.
            const FolderAnswer answer = LookUpRemoteFolder(*pFind, szPath);
            if (answer == FolderAnswer::Unknown) {
                SearchFolder(*pFind, szPath, block, pLastName);
            } else {
                block.bResult = answer == FolderAnswer::Folder ? TRUE : FALSE;
                if (block.bResult) *pLastName = ServerNamePart(szPath);
            }
        } catch (const CInternetException& error) {
            pFind->Close();
            ReportInternetException(session, error, block.pnRetries);
            bExceptionReported = true;
            bOk = false;
        }
    }
    if (!bOk && !bExceptionReported) {
        ReportFailedAttempt(session, GetLastError(), block.pnRetries);
    }
    return bOk;  // the private objects are released here (W8)
}

}  // namespace

// ---- Folder existence ----

DWORD FTPDirExistThr(void* pParam) {
    std::string lastName;
    const WorkerRules rules{.pszFailureFormat = "TQVIP::FTPDirExist '%s' failed!",
                            .bPauseBeforeRepeat = false,
                            .bZeroRetriesAfterRepeats = true,
                            .reportSpot = DOZ_SOURCE_SPOT};
    return RunWorkerAttempts(
        pParam, rules,
        [&lastName](FtpThread& block) {
            const bool bAnswered = DirExistAttempt(block, &lastName);
            block.dwValue = bAnswered ? 1 : 0;  // for LookUpFolder
            return bAnswered;
        },
        [&lastName](FtpThread& block) {
            Trace("TQVIP::FTPDirExistThr = %s (%s) - OUT", block.bResult ? "TRUE" : "FALSE", lastName.c_str());
        });
}

FolderLookup LookUpFolder(TQVIP& session, const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    // A folder that does not exist is reported like a failure.
    const RunnerResult result = RunRunnerCommand(
        session,
        {.pszEntryTrace = "TQVIP::FTPDirExist - IN",
         .bReadyAlone = true,
         .pfnWorker = FTPDirExistThr,
         .pszFailureFormat = "TQVIP::FTPDirExist '%s' failed!",
         .dwNotThereCode = ERROR_PATH_NOT_FOUND,
         .pszExitTrace = "TQVIP::FTPDirExist - OUT"},
        {.pszPath = pszPath, .pnRetries = &nRetries, .dwProgress1 = dwProgress1, .dwProgress2 = dwProgress2});
    return {.bExists = result.bResult != FALSE, .bAnswered = result.bResult != FALSE || result.dwValue != 0};
}

BYTE TQVIP::FTPDirExist(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return LookUpFolder(*this, pszPath, nRetries, dwProgress1, dwProgress2).bExists ? TRUE : FALSE;
}

BYTE TQVIP::FTPIsDirectory(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    const SessionCall call(*this);
    Trace("TQVIP::FTPIsDirectory - IN");
    BYTE bResult = FALSE;
    if (m_bReady && pszPath != nullptr && pszPath[0] != '\0') {
        bResult = FTPDirExist(pszPath, nRetries, dwProgress1, dwProgress2);
    }
    Trace("TQVIP::FTPIsDirectory - OUT");
    return bResult;
}
