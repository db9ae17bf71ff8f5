// dir_exist.cpp - whether a remote folder exists (a runner command), its
// second name FTPIsDirectory, and the lookup of the shared find objects.
#include "vizi.h"

#include "ip_error.h"
#include "paths.h"
#include "report.h"
#include "runner.h"

#include <win/afx.h>
#include <win/afxinet.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// A remote path is handled in a buffer of this size: at most 255 characters.
constexpr size_t kPathArea = 256;
// Stands in for the password in the worker's trace: secrets stay out of the log area.
constexpr const char* kPasswordMask = "********";

// The path in server form in a 256-byte area; false, with the reason as
// the last error, when there is none (87), it does not fit (206) or nothing
// is left of it (123).
bool ServerPath(const char* pszPath, char (&szArea)[kPathArea]) {
    if (pszPath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (std::strlen(pszPath) >= kPathArea) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::strcpy(szArea, pszPath);
    MakeFtpPath(szArea);
    if (szArea[0] == '\0') {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// An entry's name in server form.
std::string ServerName(const std::string& name) {
    std::vector<char> area(name.begin(), name.end());
    area.push_back('\0');
    MakeFtpPath(area.data());
    return std::string(area.data());
}

// Whether the folder szPath names is an entry of its parent folder. The
// answer goes into bResult; *pName receives the last entry name read.
// Throws CInternetException when the server cannot list the parent.
void SearchFolder(CFtpFileFind& find, const char* pszServerPath, FtpThread& block, std::string* pName) {
    char szFolder[kPathArea] = "";
    char szWanted[kPathArea] = "";
    SplitPath(pszServerPath, szFolder, sizeof(szFolder), szWanted, sizeof(szWanted), nullptr, 0);
    MakeFtpPath(szFolder);
    MakeFtpPath(szWanted);
    if (!find.FindFile(szFolder, INTERNET_FLAG_RELOAD)) {
        return;  // nothing there: the folder does not exist
    }
    Trace("TQVIP::FTPDirExist - betrete while-loop mit Dir = %s zum Suchen von Dir = %s", szFolder, szWanted);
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
        if (_stricmp(name.c_str(), szWanted) == 0 && find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY)) {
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
    SharedFindLease shared(session, "m_pFTPDirFind");
    std::optional<PrivateConnection> own;
    CFtpFileFind* pFind = shared.get();
    bool bExceptionReported = false;
    if (pFind == nullptr) {
        own.emplace(session);
        Trace("TQVIP::FTPDirExistThr - IN 2 pFtpThread->pVIZI = TRUE pFtpThread->pVIZI->m_RemoteSystem = %s, "
              "pFtpThread->pVIZI->m_UserName = %s, pFtpThread->pVIZI->m_Password = %s",
              session.m_RemoteSystem, session.m_UserName, kPasswordMask);
        pFind = own->Find();
        bExceptionReported = own->ExceptionReported();
    }
    bool bOk = pFind != nullptr;
    block.bResult = FALSE;
    char szPath[kPathArea] = "";
    if (bOk) bOk = ServerPath(block.pszPath, szPath);
    if (bOk && _stricmp(szPath, "/") == 0) {
        block.bResult = TRUE;  // the root always exists
    } else if (bOk) {
        try {
            SearchFolder(*pFind, szPath, block, pLastName);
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

// ---- The shared find objects ----

CFtpFileFind* TQVIP::FTPGetFindObject(DWORD, const char* pszMemberName) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    if (pszMemberName == nullptr) return nullptr;
    const std::pair<const char*, CFtpFileFind*> shared[] = {
        {"m_pFTPFileFind", m_pFTPFileFind},
        {"m_pFTPDirFind", m_pFTPDirFind},
        {"m_pFTPGetDir", m_pFTPGetDir},
        {"m_pFTPFileSize", m_pFTPFileSize},
    };
    for (const auto& [pszName, pFind] : shared) {
        if (_stricmp(pszMemberName, pszName) == 0) return pFind;
    }
    // Any other name: a find object of the caller's own.
    return m_pConnection != nullptr ? new CFtpFileFind(m_pConnection, 1) : nullptr;
}

// ---- Folder existence ----

DWORD FTPDirExistThr(void* pParam) {
    std::string lastName;
    const WorkerRules rules{"TQVIP::FTPDirExist '%s' failed!", false, true, DOZ_SOURCE_SPOT};
    return RunWorkerAttempts(
        pParam, rules, [&lastName](FtpThread& block) { return DirExistAttempt(block, &lastName); },
        [&lastName](FtpThread& block) {
            Trace("TQVIP::FTPDirExistThr = %s (%s) - OUT", block.bResult ? "TRUE" : "FALSE", lastName.c_str());
        });
}

BYTE TQVIP::FTPDirExist(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    const SessionCall call(*this);
    FtpThread block{};
    Trace("TQVIP::FTPDirExist - IN");
    BYTE bResult = m_bReady;
    if (bResult) {
        FillBlock(block, *this, &nRetries, pszPath);
        const RunnerOutcome run = RunCommand(block, FTPDirExistThr, RunnerWait::Plain, dwProgress1, dwProgress2);
        bResult = run.bStarted && !run.bAbandoned && block.bResult ? TRUE : FALSE;
    }
    LogLine("TQVIP::FTPDirExist '%s' failed!", PathText(pszPath));
    if (!bResult && m_pErrorInfo != nullptr) {
        DOZ_REPORT_LAST_ERROR(m_pErrorInfo, m_szLastMessage);
    }
    Trace("TQVIP::FTPDirExist - OUT");
    return bResult;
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
