/*
 * doz_ariv32.h - the public header of libDOZ_ARIV32.
 *
 * A host includes this header and links libDOZ_ARIV32.so. It gets:
 *   - the FTP session interface TQVIPIFInt, made by CreateQVIPIFInstance and
 *     freed with FreeQVIPIFInstance or Release;
 *   - the error record TErrorInfo the session reports into;
 *   - the listing record FtpDirEntry;
 *   - the message queue, windows and timers of the platform layer, so a host's
 *     own loop is served while a command waits (doz_ariv32_platform.h);
 *   - dialogs for the host's user: a file-or-folder dialog, the file-open
 *     dialog and a folder browser;
 *   - DoHtmlHelp, which shows a compiled help file.
 *
 * Strings are single-byte and NUL-terminated. BYTE results are booleans,
 * non-zero for true. DWORD is 32 bits wide on every platform.
 */
#ifndef DOZ_ARIV32_H
#define DOZ_ARIV32_H

#include "doz_ariv32_platform.h"

#include <stddef.h>
#include <stdint.h>

/* ---- Error record: owned by the host, written by the session ---- */
#define DOZ_ERROR_CATEGORY 1000u
#define DOZ_ERROR_TEXT_SIZE 4097u

/*
 * The error record. A failed call writes one report into it, only while
 * bError is zero: the first report after the host cleared the record stays
 * (OnIPError, which a failure inside a log-in, a query, a listing or a read
 * or write in memory goes through, replaces it and begins with the
 * failure's own text). szText reads
 *   "<operation's failure line> <system text> (0x<hex>) [<nCode> vizi.cpp <line>]"
 * and nCode says what happened (the README's "Error codes" is this table):
 *
 *   outcome                                        nCode  example szText
 *   a folder is not there: FTPDirExist (and            3  TQVIP::FTPDirExist '/nowhere' failed! A folder on
 *     FTPIsDirectory, whose record is its                 the path does not exist. (0x3) [3 vizi.cpp 72]
 *     FTPDirExist's) says no; FTPCreateNewDir
 *     finds no parent
 *   a file is not there: FTPFileExists says no;        2  TQVIP::FTPFileExists '/missing.txt' failed! There
 *     FTPFileSize of a missing file                       is no file by that name. (0x2) [2 vizi.cpp 72]
 *   the server refused the request (its reply,     12003  TQVIP::FTPCreateDirThr '/ro/inner' failed! 550 Not
 *     once, cut to 1024 bytes)                            enough privileges. (0x2ee3) [12003 vizi.cpp 224]
 *   the server did not answer in time              12002  TQVIP::FTPDownloadFile from 'a.bin'to '/tmp/a.bin'
 *                                                         failed! The server did not answer in time.
 *                                                         (0x2ee2) [12002 vizi.cpp 58]
 *   the connection was lost (closed or reset)      12030  ... The connection to the server ended
 *                                                         unexpectedly. (0x2efe) [12030 vizi.cpp 58]
 *   stopped by the host (a copy's procedure or      1223  TQVIP::FTPReadFile 'a.bin' failed! The operation
 *     OnProgress answered non-zero)                       was stopped at the caller's request. (0x4c7)
 *                                                         [1223 vizi.cpp 72]
 *   a local file: a folder on its path is missing      3  ... A folder on the path does not exist. ...
 *   a local file is missing                            2  ... There is no file by that name. ...
 *   a local file may not be made or written            5  ... Permission to do this was refused. ...
 *   a local name is taken (a download never           80  ... A file by that name is already there. ...
 *     overwrites)
 *   a local name is too long                         206  ... The name or path is too long. ...
 *   (other local errors: a full disk 112, too many open files 4, a busy file 32)
 *
 * The hexadecimal value is the thread's last error when the text was made,
 * not always the code: read nCode. FTPFileSize answers 0 for an empty file
 * and for a failure alike: an empty file leaves the record as it was, a
 * failure always writes one. HTTPDownloadFile writes no report; abandoned,
 * it leaves 1223 as the thread's last error.
 */
typedef struct TErrorInfo {
    BYTE bError;     /* non-zero: a report is recorded; the session writes only while it is zero */
    DWORD nCategory; /* 1000 */
    DWORD nCode;     /* what happened: a system or internet error number (see above) */
    char szText[DOZ_ERROR_TEXT_SIZE]; /* the report, NUL-terminated; at most 4095 characters */
} TErrorInfo;

/* ---- Listing records (WIN32_FIND_DATAA: doz_ariv32_platform.h) ---- */
typedef struct FtpDirEntry {
    BYTE bIsFolder;     /* 1 folder, 0 file */
    char szFolder[259]; /* the listed folder in server form */
    WIN32_FIND_DATAA FindData;
} FtpDirEntry;

/* A copy's progress: path, percent done, 0. Non-zero stops the copy. */
typedef BYTE (*CopyProgressProc)(const char* path, DWORD percent, DWORD reserved);

#ifdef __cplusplus

/* ---- Shared transfer progress of a session ----
 * Written by the session's worker thread while a transfer runs, each field
 * stored atomically: a host that reads it meanwhile (from OnProgress or
 * another thread) loads each field atomically too (std::atomic_ref). A host
 * that reads only the low 32 bits of a count sees there what it always did. */
struct TWorkArea {
    BYTE bProgressActive;  /* 1 from a transfer's first progress update on */
    uint64_t qwBytesDone;  /* bytes moved so far, all 64 bits (a transfer may pass 4 GiB) */
    uint64_t qwBytesTotal; /* bytes the transfer moves in all, all 64 bits */
    BYTE reserved[2104];
};

class CFtpFileFind;
class CFtpConnection;
class CInternetSession;
class TInternetSession;

/*
 * The session interface. The order of the operations is binding: hosts call
 * through this table. Every operation is implemented by the library's session.
 * Its type information is exported, so a host may use typeid and dynamic_cast
 * on it and build with the undefined-behaviour sanitizer's virtual-call checks.
 */
class DOZ_API TQVIPIFInt {
public:
    TQVIPIFInt(TErrorInfo* pErrorInfo, BYTE bFindAsGiven);

    virtual BYTE FillPattern(int32_t nPattern, DWORD nCount) = 0;
    virtual BYTE WipeWith(const char* pszPath, int32_t nPattern, DWORD nRetries) = 0;
    virtual BYTE WipeFile(const char* pszPath) = 0;
    virtual ~TQVIPIFInt();
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;
    virtual BYTE BeginAccess() = 0;
    virtual BYTE EndAccess() = 0;

    /* Events */
    virtual void OnIPError(int32_t nCode, const char* pszText, DWORD* pnRetries) = 0;
    virtual void OnAuthenticationFailed() = 0;
    virtual void OnAuthenticationNeeded() = 0;
    virtual void OnConnect() = 0;
    virtual void OnDisconnect() = 0;
    virtual void OnFailure() = 0;
    virtual void OnSuccess() = 0;
    virtual void OnTransactionStart() = 0;
    virtual void OnTransactionStop() = 0;
    virtual void OnStatus(DWORD dwValue) = 0;
    /* Receives the address of each file record a listing stores. */
    virtual void OnNotify(uintptr_t dwValue) = 0;
    /* Progress query of waits and downloads: non-zero abandons the command;
     * *pbReissue set asks for the command to be issued again. */
    virtual BYTE OnProgress(DWORD dwValue1, DWORD dwValue2, void* pWorkArea, BYTE* pbReissue) = 0;
    virtual void OnStatusCallback(uintptr_t dwContext, DWORD dwInternetStatus, void* lpvStatusInformation,
                                  DWORD dwStatusInformationLength) = 0;

    /* HTTP: GET one object into a file, or only store its length. */
    virtual BOOL HTTPDownloadFile(const char* pszHost, const char* pszObject, uint16_t nPort, const char* pszLocalFile,
                                  uint64_t* pqwLength, DWORD dwProgress1, DWORD dwProgress2) = 0;
    virtual void OnStatusText(const char* pszText) = 0;

    /* Connection management */
    virtual BYTE FTPSetFirewall(DWORD dwType, DWORD dwValue1, DWORD dwValue2, DWORD dwValue3) = 0;
    virtual BYTE FTPSetProxy(void* pProxy, DWORD dwValue) = 0;
    virtual BYTE FTPSetServer(const char* pszServer, const char* pszUserName, const char* pszPassword, DWORD nPort,
                              BYTE bPassive, DWORD dwUnused) = 0;
    virtual BYTE FTPConnect(const char* pszServer, const char* pszUserName, const char* pszPassword, DWORD nPort,
                            BYTE bPassive, DWORD dwUnused, CInternetSession* pSession) = 0;
    virtual BYTE FTPReConnect(DWORD dwValue1, DWORD dwValue2) = 0;
    virtual BYTE FTPDisconnect() = 0;
    virtual void FTPKeepAlive() = 0;

    /* Listing and queries */
    virtual CFtpFileFind* FTPGetFindObject(DWORD dwUnused, const char* pszMemberName) = 0;
    virtual BYTE FTPGetDirectory(const char* pszPath, FtpDirEntry* pEntries, DWORD* pnCount, const char* pszPattern,
                                 DWORD nRetries) = 0;
    virtual BYTE FTPDownloadFile(const char* pszRemotePath, const char* pszLocalPath, DWORD nRetries) = 0;
    virtual BYTE FTPUploadFile(const char* pszRemotePath, const char* pszLocalPath, DWORD nRetries) = 0;
    virtual BYTE FTPHasSubDir(const char* pszPath, DWORD nRetries) = 0;
    virtual BYTE FTPCountFolderItems(const char* pszPath, DWORD* pnFiles, DWORD* pnFolders, DWORD nRetries) = 0;
    virtual BYTE FTPDirExist(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    virtual BYTE FTPFileExists(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    virtual BYTE FTPDestroyFileContent(const char* pszPath, DWORD dwWipeMethod, DWORD nRetries) = 0;
    virtual BYTE FTPCpyFile(const char* pszSource, const char* pszDestination, CopyProgressProc pfnProgress,
                            DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    virtual BYTE FTPMovFile(const char* pszSource, const char* pszDestination, CopyProgressProc pfnProgress,
                            DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    virtual BYTE FTPRmvFile(const char* pszPath, DWORD dwWipeMethod, DWORD nRetries, DWORD dwProgress1,
                            DWORD dwProgress2) = 0;
    virtual BYTE FTPRmvDir(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    virtual BYTE FTPCreateDir(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    virtual BYTE FTPCreateNewDir(const char* pszParent, char* pszCreated, const char* pszBaseName, DWORD nRetries) = 0;
    virtual BYTE FTPIsDirectory(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    virtual DWORD FTPFileSize(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    virtual BYTE FTPWriteFile(const char* pszPath, const void* pData, DWORD nCount, BYTE bAppend, DWORD dwUnused,
                              DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    virtual BYTE FTPReadFile(const char* pszPath, void** ppBuffer, DWORD* pnSize, DWORD dwUnused, DWORD nRetries,
                             DWORD dwProgress1, DWORD dwProgress2) = 0;
    virtual BYTE FTPFreeFileAPI(void* pBuffer) = 0;
    virtual BYTE FTPRenameFile(const char* pszFrom, const char* pszTo, DWORD nRetries) = 0;

    /* ---- State, in declared order ---- */
    DWORD m_nRefCount;
    DWORD* m_pPattern;
    BYTE m_bFindAsGiven;
    TWorkArea m_WorkArea;
    FtpDirEntry* m_pDirList;
    char m_RemoteSystem[33];
    char m_UserName[65];
    char m_Password[257];
    DWORD m_nPort;
    BYTE m_bPassive;
    char m_szLastMessage[4123];
    BYTE m_bReady;
    BYTE m_bConnected;
    CFtpFileFind* m_pFTPFileFind;
    CFtpFileFind* m_pFTPDirFind;
    CFtpFileFind* m_pFTPGetDir;
    CFtpFileFind* m_pFTPFileSize;
    CFtpConnection* m_pConnection;
    TInternetSession* m_pInternetSession;
    TErrorInfo* m_pErrorInfo;

protected:
    TQVIPIFInt(const TQVIPIFInt&) = delete;
    TQVIPIFInt& operator=(const TQVIPIFInt&) = delete;
};

static_assert(sizeof(TErrorInfo) == 4112, "TErrorInfo layout");
static_assert(offsetof(TErrorInfo, nCategory) == 4 && offsetof(TErrorInfo, nCode) == 8 &&
                  offsetof(TErrorInfo, szText) == 12,
              "TErrorInfo offsets");
static_assert(sizeof(WIN32_FIND_DATAA) == 320, "find-data layout");
static_assert(offsetof(WIN32_FIND_DATAA, nFileSizeHigh) == 28 && offsetof(WIN32_FIND_DATAA, cFileName) == 44 &&
                  offsetof(WIN32_FIND_DATAA, cAlternateFileName) == 304,
              "find-data offsets");
static_assert(sizeof(FtpDirEntry) == 580, "FtpDirEntry layout");
static_assert(offsetof(FtpDirEntry, szFolder) == 1 && offsetof(FtpDirEntry, FindData) == 260, "FtpDirEntry offsets");
static_assert(sizeof(TWorkArea) == 2128, "work area layout");

extern "C" {
#endif /* __cplusplus */

/* ---- Exports ---- */
#ifdef __cplusplus
DOZ_API TQVIPIFInt* CreateQVIPIFInstance(TErrorInfo* pErrorInfo);
DOZ_API BYTE FreeQVIPIFInstance(TQVIPIFInt* pInstance);
DOZ_API BYTE DoFTPConnect(TQVIPIFInt* pInstance, const char* pszServer, const char* pszUserName,
                          const char* pszPassword, DWORD nPort, BYTE bPassive, DWORD dwUnused,
                          CInternetSession* pSession);
/* How the connection of the session's last command that used one was
 * protected (a command that failed before it had one changes nothing):
 * "encrypted and verified: ...", "encrypted but NOT verified: ...",
 * "partly encrypted: ..." or "not encrypted: ...", with the details after the
 * colon. Written into pszText (nSize bytes, cut to fit, always ended with a
 * zero). FALSE, with pszText empty, before the session's first connection or
 * for a session that is not the library's own; FALSE for a null argument. */
DOZ_API BYTE GetConnectionSecurity(TQVIPIFInt* pInstance, char* pszText, DWORD nSize);
#endif
DOZ_API DWORD DllAddRef(void);
DOZ_API DWORD DllRelease(void);

/* ---- Dialogs ----
 * Shown on the desktop (DISPLAY or WAYLAND_DISPLAY) when the library's
 * desktop module is installed beside it; without one a dialog answers as
 * cancelled. Every path handed back is a local path in drive form
 * ("Z:\home\me\docs"), ready for FTPCpyFile and FTPMovFile. Name blocks are
 * (count + 1) entries of 256 bytes, each a path of at most 255 characters,
 * the last entry empty. */
#define DOZ_NAME_ENTRY_SIZE 256u
#ifdef __cplusplus
class CFileDialog;
/* Lets the user pick a folder, and with files shown, items in it. OK accepts
 * the folder shown with the items selected. nMode 2 lists files only, 3
 * folders only (the folder alone is handed back). pszFolder (256 bytes): in,
 * the initial folder; out, the folder accepted. The names belong to the dialog
 * object in *ppDialog, which the host frees with DoFreeDirFileDialog, also
 * after a failed call. */
DOZ_API BYTE DoOpenDirFileDialog(const char* pszTitle, const char* pszOkText, const void* pSpare, char* pszFolder,
                                 BYTE bShowFiles, BYTE bOpenDialog, DWORD nMode, DWORD dwFlags, char** ppNames,
                                 DWORD* pnCount, CFileDialog** ppDialog, BYTE* pbCancelled);
/* Destroys a dialog object of DoOpenDirFileDialog or DoOpenFileDialog; FALSE for null. */
DOZ_API BYTE DoFreeDirFileDialog(CFileDialog* pDialog);
/* Lets the user choose files. pszName (256 bytes): in, the initial file
 * name; out, the folder of the chosen files. Each entry is that folder, one
 * backslash and a chosen file's name. The entry block is the host's: free()
 * releases it. The dialog object goes to DoFreeDirFileDialog. */
DOZ_API BYTE DoOpenFileDialog(const void* pFirst, const void* pSecond, const void* pThird, char* pszName,
                              DWORD dwSpare, DWORD dwFlags, char** ppEntries, DWORD* pnCount,
                              CFileDialog** ppDialog, BYTE* pbCancelled);
#endif
/* Lets the user pick a folder in the folder browser, starting at the folder
 * in pszBuffer (at least 260 bytes; empty: the current folder), and writes it
 * there. FALSE when nothing was chosen; the buffer is then unchanged. */
DOZ_API BYTE ZIDidavoDazazi(char* pszBuffer);

/* Opens a compiled help file in the desktop's help viewer: hWnd, pszFile,
 * uCommand and dwData go to the help engine unchanged. For uCommand 0x000F
 * (help context) dwData is the topic's context number; other commands show
 * the file. TRUE when pszFile is not null (the engine was asked), whatever
 * the engine made of it; FALSE and nothing asked for a null pszFile. */
DOZ_API BYTE DoHtmlHelp(HWND hWnd, const char* pszFile, UINT uCommand, DWORD_PTR dwData);

#ifdef __cplusplus
}
#endif

#endif /* DOZ_ARIV32_H */
