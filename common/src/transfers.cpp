// transfers.cpp - downloads and uploads of whole files, on the calling
// thread over a private connection of each attempt.
//
// A transfer counts only when its data connection ended cleanly and the
// server confirmed it: a failed one answers no success that could be taken
// for the whole file, and leaves no local file that could pass for it.
#include "transfers.h"

#include "calling_frame.h"
#include "paths.h"
#include "private_connection.h"
#include "queries.h"
#include "report.h"
#include "vizi.h"

#include <win/afx.h>
#include <win/afxinet.h>
#include <win/winbase.h>

#include <memory>

std::optional<uint64_t> RemoteFileLength(CFtpConnection& connection, const char* pszServerPath) {
    CFtpFileFind find(&connection, 1);
    try {
        const RemoteEntry entry = LookUpRemoteEntry(find, pszServerPath);
        if (entry.bExists && !entry.bFolder) return entry.qwLength;
    } catch (const CInternetException&) {
        find.Close();  // not learned
    }
    return std::nullopt;
}

namespace {

// The length of a local file; none when it cannot be opened and read.
std::optional<uint64_t> LocalFileLength(const char* pszPath) {
    CFile file;
    if (!file.Open(pszPath, CFile::modeRead | CFile::typeBinary)) return std::nullopt;
    try {
        return file.GetLength();
    } catch (const CFileException&) {
        return std::nullopt;
    }
}

// After a failed GetFile (which downloads an empty remote file as an empty
// local one by itself): a local file that was there already counts only when
// it is empty and the remote file is known to be empty too, so no local file
// of other content is ever taken for the download. As after every fallback
// that found the remote file empty or could not learn its length, the
// host's record is cleared.
bool DownloadFallback(TQVIP& session, CFtpConnection& connection, const char* pszServerPath, const char* pszLocalPath) {
    const DWORD dwCause = GetLastError();
    const std::optional<uint64_t> remote = RemoteFileLength(connection, pszServerPath);
    if (remote && *remote != 0) {
        SetLastError(dwCause);
        return false;
    }
    bool bSuccess = false;
    const DWORD dwAttributes = GetFileAttributesA(pszLocalPath);
    if (remote && dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const std::optional<uint64_t> local = LocalFileLength(pszLocalPath);
        bSuccess = local && *local == 0;
    }
    ClearErrorInfo(session.m_pErrorInfo);
    // The cause stays for the call's report.
    SetLastError(bSuccess ? 0 : dwCause);
    return bSuccess;
}

// One attempt of FTPDownloadFile, over a private connection of its own.
bool DownloadAttempt(TQVIP& session, const char* pszServerPath, const char* pszLocalPath) {
    const PrivateConnection connection(session);
    CFtpConnection* pConnection = connection.Connection();
    if (pConnection == nullptr) return false;
    // Fail-if-exists: an existing local file is never overwritten.
    if (pConnection->GetFile(pszServerPath, pszLocalPath, TRUE, FILE_ATTRIBUTE_NORMAL, FTP_TRANSFER_TYPE_BINARY, 1)) {
        return true;
    }
    return DownloadFallback(session, *pConnection, pszServerPath, pszLocalPath);
}

// An empty remote file made over the connection: a store with no data.
bool CreateEmptyRemoteFile(CFtpConnection& connection, const char* pszServerPath) {
    try {
        const std::unique_ptr<CInternetFile> file(
            connection.OpenFile(pszServerPath, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 1));
        if (file == nullptr) return false;
        file->Close();  // throws unless the server confirmed the store
        return true;
    } catch (const CInternetException& error) {
        SetLastError(error.m_dwError);
        return false;
    }
}

// One attempt of FTPUploadFile. When PutFile fails, an empty local file
// still makes an empty remote file.
bool UploadAttempt(TQVIP& session, const char* pszServerPath, const char* pszLocalPath) {
    const PrivateConnection connection(session);
    CFtpConnection* pConnection = connection.Connection();
    if (pConnection == nullptr) return false;
    if (pConnection->PutFile(pszLocalPath, pszServerPath, FTP_TRANSFER_TYPE_BINARY, 1)) return true;
    DWORD dwCause = GetLastError();
    const std::optional<uint64_t> local = LocalFileLength(pszLocalPath);
    bool bSuccess = false;
    if (local && *local == 0) {
        bSuccess = CreateEmptyRemoteFile(*pConnection, pszServerPath);
        if (!bSuccess) dwCause = GetLastError();
        ClearErrorInfo(session.m_pErrorInfo);
    }
    SetLastError(bSuccess ? 0 : dwCause);
    return bSuccess;
}

// The two calls' common part: the paths accepted, then the attempts, each
// beginning with the call's entry text. Every call answers the last
// attempt's result.
BYTE RunWholeFileCall(TQVIP& session, const CallingCommand& command, const char* pszFirstShown,
                      const char* pszSecondShown, const char* pszRemotePath, const char* pszLocalPath, DWORD nRetries,
                      bool (*attempt)(TQVIP&, const char*, const char*)) {
    char szServerPath[kServerPathSize] = "";
    return RunOnCallingThread(session, command,
                              {.pszPath = pszFirstShown,
                               .pszSecondPath = pszSecondShown,
                               .pnRetries = &nRetries,
                               .accept =
                                   [&] {
                                       if (!ToServerPath(pszRemotePath, szServerPath)) return false;
                                       if (pszLocalPath == nullptr || pszLocalPath[0] == '\0') {
                                           SetLastError(ERROR_INVALID_PARAMETER);
                                           return false;
                                       }
                                       return true;
                                   },
                               .attempt =
                                   [&] {
                                       return attempt(session, szServerPath, pszLocalPath) ? AttemptEnd::Succeeded
                                                                                           : AttemptEnd::Failed;
                                   }})
               ? TRUE
               : FALSE;
}

}  // namespace

BYTE TQVIP::FTPDownloadFile(const char* pszRemotePath, const char* pszLocalPath, DWORD nRetries) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    // The failure text lacks a blank before "to": hosts match it as it is.
    static constexpr CallingCommand kCommand{.pszEntryFormat = "TQVIP::FTPDownloadFile - IN: From '%s' to '%s'",
                                             .pszEntryNull = "TQVIP::FTPDownloadFile - IN: 'NULL'",
                                             .bEntryPerAttempt = true,
                                             .pszFailureFormat = "TQVIP::FTPDownloadFile from '%s'to '%s' failed!",
                                             .pszExitTrace = "TQVIP::FTPDownloadFile - OUT"};
    return RunWholeFileCall(*this, kCommand, pszRemotePath, pszLocalPath, pszRemotePath, pszLocalPath, nRetries,
                            DownloadAttempt);
}

BYTE TQVIP::FTPUploadFile(const char* pszRemotePath, const char* pszLocalPath, DWORD nRetries) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    static constexpr CallingCommand kCommand{.pszEntryFormat = "TQVIP::FTPUploadFile - IN: From '%s' to '%s'",
                                             .pszEntryNull = "TQVIP::FTPUploadFile - IN: 'NULL'",
                                             .bEntryPerAttempt = true,
                                             .pszFailureFormat = "TQVIP::FTPUploadFile from '%s'to '%s' failed!",
                                             .pszExitTrace = "TQVIP::FTPUploadFile - OUT"};
    return RunWholeFileCall(*this, kCommand, pszLocalPath, pszRemotePath, pszRemotePath, pszLocalPath, nRetries,
                            UploadAttempt);
}
