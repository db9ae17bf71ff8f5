// vizi.h - TQVIP, the library's FTP session: it implements every operation
// of TQVIPIFInt and keeps all its state in the interface's fields.
//
// Ownership: the session owns m_pPattern (new[]), m_pDirList (malloc'ed
// array of FtpDirEntry, released with std::free), its internet session,
// connection and the four find objects. It never owns m_pErrorInfo.
#pragma once

#include <doz_ariv32.h>

#include "connection_pool.h"
#include "server_protection.h"

#include <cstddef>
#include <mutex>
#include <string>

// Entries of the array FillPattern fills; longer counts are cut to it.
constexpr DWORD kPatternEntries = 4096;

class TQVIP : public TQVIPIFInt {
public:
    TQVIP(TErrorInfo* pErrorInfo, BYTE bFindAsGiven);
    ~TQVIP() override;

    BYTE FillPattern(int32_t nPattern, DWORD nCount) override;
    BYTE WipeWith(const char* pszPath, int32_t nPattern, DWORD nRetries) override;
    BYTE WipeFile(const char* pszPath) override;
    DWORD AddRef() override;
    DWORD Release() override;
    BYTE BeginAccess() override;
    BYTE EndAccess() override;

    void OnIPError(int32_t nCode, const char* pszText, DWORD* pnRetries) override;
    void OnAuthenticationFailed() override;
    void OnAuthenticationNeeded() override;
    void OnConnect() override;
    void OnDisconnect() override;
    void OnFailure() override;
    void OnSuccess() override;
    void OnTransactionStart() override;
    void OnTransactionStop() override;
    void OnStatus(DWORD dwValue) override;
    void OnNotify(uintptr_t dwValue) override;
    BYTE OnProgress(DWORD dwValue1, DWORD dwValue2, void* pWorkArea, BYTE* pbReissue) override;
    void OnStatusCallback(uintptr_t dwContext, DWORD dwInternetStatus, void* lpvStatusInformation,
                          DWORD dwStatusInformationLength) override;

    BOOL HTTPDownloadFile(const char* pszHost, const char* pszObject, uint16_t nPort, const char* pszLocalFile,
                          uint64_t* pqwLength, DWORD dwProgress1, DWORD dwProgress2) override;
    void OnStatusText(const char* pszText) override;

    BYTE FTPSetFirewall(DWORD dwType, DWORD dwValue1, DWORD dwValue2, DWORD dwValue3) override;
    BYTE FTPSetProxy(void* pProxy, DWORD dwValue) override;
    BYTE FTPSetServer(const char* pszServer, const char* pszUserName, const char* pszPassword, DWORD nPort,
                      BYTE bPassive, DWORD dwUnused) override;
    BYTE FTPConnect(const char* pszServer, const char* pszUserName, const char* pszPassword, DWORD nPort, BYTE bPassive,
                    DWORD dwUnused, CInternetSession* pSession) override;
    BYTE FTPReConnect(DWORD dwValue1, DWORD dwValue2) override;
    BYTE FTPDisconnect() override;
    void FTPKeepAlive() override;

    CFtpFileFind* FTPGetFindObject(DWORD dwUnused, const char* pszMemberName) override;
    BYTE FTPGetDirectory(const char* pszPath, FtpDirEntry* pEntries, DWORD* pnCount, const char* pszPattern,
                         DWORD nRetries) override;
    BYTE FTPDownloadFile(const char* pszRemotePath, const char* pszLocalPath, DWORD nRetries) override;
    BYTE FTPUploadFile(const char* pszRemotePath, const char* pszLocalPath, DWORD nRetries) override;
    BYTE FTPHasSubDir(const char* pszPath, DWORD nRetries) override;
    BYTE FTPCountFolderItems(const char* pszPath, DWORD* pnFiles, DWORD* pnFolders, DWORD nRetries) override;
    BYTE FTPDirExist(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) override;
    BYTE FTPFileExists(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) override;
    BYTE FTPDestroyFileContent(const char* pszPath, DWORD dwWipeMethod, DWORD nRetries) override;
    BYTE FTPCpyFile(const char* pszSource, const char* pszDestination, CopyProgressProc pfnProgress, DWORD nRetries,
                    DWORD dwProgress1, DWORD dwProgress2) override;
    BYTE FTPMovFile(const char* pszSource, const char* pszDestination, CopyProgressProc pfnProgress, DWORD nRetries,
                    DWORD dwProgress1, DWORD dwProgress2) override;
    BYTE FTPRmvFile(const char* pszPath, DWORD dwWipeMethod, DWORD nRetries, DWORD dwProgress1,
                    DWORD dwProgress2) override;
    BYTE FTPRmvDir(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) override;
    BYTE FTPCreateDir(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) override;
    BYTE FTPCreateNewDir(const char* pszParent, char* pszCreated, const char* pszBaseName, DWORD nRetries) override;
    BYTE FTPIsDirectory(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) override;
    DWORD FTPFileSize(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) override;
    BYTE FTPWriteFile(const char* pszPath, const void* pData, DWORD nCount, BYTE bAppend, DWORD dwUnused,
                      DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) override;
    BYTE FTPReadFile(const char* pszPath, void** ppBuffer, DWORD* pnSize, DWORD dwUnused, DWORD nRetries,
                     DWORD dwProgress1, DWORD dwProgress2) override;
    BYTE FTPFreeFileAPI(void* pBuffer) override;
    BYTE FTPRenameFile(const char* pszFrom, const char* pszTo, DWORD nRetries) override;

    // True once the host's last Release has come while a call of the
    // session was still running (see SessionCall): waits end, workers are
    // stopped, and nothing more is reported into the host's record.
    bool IsReleased() const;

    // The record the calling thread's reports go to: m_pErrorInfo, or null
    // while the thread runs a step of another operation of this session
    // (InnerStep). The host asked for that operation, which reports its own
    // failure; a step that merely answered "no" is no failure of it.
    TErrorInfo* ReportRecord() const;
    // Whether the calling thread runs such a step of this session.
    bool RunsInnerStep() const;

    // Formats a line into m_szLastMessage (cut at its size) and traces it:
    // the log area of every operation and worker of the session. Answers the
    // line, which a report takes from here: the area itself may meanwhile
    // hold another thread's line.
    std::string LogLine(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));

    // How the connection of the last command that used one is protected
    // ("encrypted and verified: ...", "not encrypted: ..."): empty before the
    // first connection. The status texts go only to OnStatusText and the
    // trace area is soon overwritten, so the session keeps this one for its host.
    std::string ConnectionSecurity() const { return m_serverProtection.LastSecurity(); }

    // What the session learnt of its servers' encryption (it never steps
    // down from it), and the last command's connection. Thread-safe.
    ServerProtection m_serverProtection;

    // The connections the session keeps logged in between its commands, and
    // the lease through which a command takes one. Thread-safe.
    ConnectionPool m_connectionPool{*this};

private:
    friend class SessionCall;

    // Forgets the stored server parameters: empty names, port 21, not passive.
    void ForgetServer();
    // Deletes what the session owns: listing buffer, find objects, connection,
    // internet session, pattern array.
    void ReleaseOwnedObjects();

    // Calls of the session that dispatch the host's messages, and whether
    // the last Release came during one of them. Guarded by m_lifeLock.
    mutable std::mutex m_lifeLock;
    unsigned m_nActiveCalls = 0;
    bool m_bReleased = false;

    // Serialises the writers of m_szLastMessage.
    std::mutex m_logLock;
};

// Keeps the session alive for one call that may dispatch the host's
// messages (a runner command's wait, FTPKeepAlive) or that runs such a call
// through the interface. A host may release the session from a message or a
// timer handler during that wait: the release then only marks the session,
// and the last call to leave destroys it, after its own worker has ended.
class SessionCall {
public:
    explicit SessionCall(TQVIP& session);
    ~SessionCall();
    SessionCall(const SessionCall&) = delete;
    SessionCall& operator=(const SessionCall&) = delete;

private:
    TQVIP& m_session;
};

// While it lives, the calling thread runs a step of an operation of the
// session through the interface: the existence check before a folder is
// made, the upload of a copy, the copy of a move. The step's reports (and
// those of the worker it starts, which enters a step of its own) stay out
// of the host's record, so the record names the operation the host called.
// A failed step leaves its cause as the thread's last error and last
// response, for the operation's own report.
class InnerStep {
public:
    explicit InnerStep(const TQVIP& session);
    ~InnerStep();
    InnerStep(const InnerStep&) = delete;
    InnerStep& operator=(const InnerStep&) = delete;

private:
    const TQVIP* m_pOuter;  // the step this one runs in, on this thread (null: none)
};

// While it lives, the calling thread runs the host's code (a message a wait
// dispatches): whatever step of an operation the thread was in, the host's
// own calls are its own and report into its record. The step goes on when
// it ends.
class HostTurn {
public:
    HostTurn();
    ~HostTurn();
    HostTurn(const HostTurn&) = delete;
    HostTurn& operator=(const HostTurn&) = delete;

private:
    const TQVIP* m_pStepOf;  // the session whose step the thread was in (null: none)
};
