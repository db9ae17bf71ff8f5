/**
 * \file doz_ariv32.h
 * \brief The public header of libDOZ_ARIV32: the FTP session, the HTTP
 * download, the dialogs and the help launcher.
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
 *
 * Where the library departs from what a Windows host of this interface
 * expects: local paths are told from server paths by their form, so a local
 * path for FTPCpyFile and FTPMovFile takes a drive prefix ("C:/home/me/a.txt"
 * or "Z:\\home\\me\\a.txt" name /home/me/a.txt); FTP connections use TLS
 * when the server offers it (environment DOZ_ARIV32_FTP_TLS: auto, require,
 * off); repeats are bounded (at most 10 attempts per command, whatever the
 * retry count); transfer counts in the work area and listing records are
 * 64-bit, while the DWORD answers (FTPFileSize, FTPReadFile's size) carry
 * the low 32 bits.
 */
#ifndef DOZ_ARIV32_H
#define DOZ_ARIV32_H

#include "doz_ariv32_platform.h"

#include <stddef.h>
#include <stdint.h>

/* ---- Error record: owned by the host, written by the session ---- */
/** \def DOZ_ERROR_CATEGORY
 * The category every report of the session writes into TErrorInfo::nCategory (1000). */
/** \def DOZ_ERROR_TEXT_SIZE
 * Bytes of TErrorInfo::szText, the zero included: a report is at most 4096 characters. */
#define DOZ_ERROR_CATEGORY 1000u
#define DOZ_ERROR_TEXT_SIZE 4097u

/**
 * \brief The host's error record: the session writes a failed operation's
 * report here; nCode tells the outcome (the table of error codes below).
 *
 * A failed call writes one report into it, only while
 * bError is zero: the first report after the host cleared the record stays
 * (OnIPError, which a failure inside a log-in, a query, a listing or a read
 * or write in memory goes through, replaces it and begins with the
 * failure's own text). szText reads
 *   "<operation's failure line> <system text> (0x<hex>) [<nCode> vizi.cpp <line>]"
 * and nCode says what happened (the README's "Error codes" is this table):
 *
 * \verbatim
 *  outcome                                        nCode  example szText
 *  a folder is not there: FTPDirExist (and            3  TQVIP::FTPDirExist '/nowhere' failed! A folder on
 *    FTPIsDirectory, whose record is its                 the path does not exist. (0x3) [3 vizi.cpp 72]
 *    FTPDirExist's) says no; FTPCreateNewDir
 *    finds no parent
 *  a file is not there: FTPFileExists says no;        2  TQVIP::FTPFileExists '/missing.txt' failed! There
 *    FTPFileSize of a missing file                       is no file by that name. (0x2) [2 vizi.cpp 72]
 *  the server refused the request (its reply,     12003  TQVIP::FTPCreateDirThr '/ro/inner' failed! 550 Not
 *    once, cut to 1024 bytes)                            enough privileges. (0x2ee3) [12003 vizi.cpp 224]
 *  the server did not answer in time              12002  TQVIP::FTPDownloadFile from 'a.bin'to '/tmp/a.bin'
 *                                                        failed! The server did not answer in time.
 *                                                        (0x2ee2) [12002 vizi.cpp 58]
 *  the connection was lost (closed or reset)      12030  ... The connection to the server ended
 *                                                        unexpectedly. (0x2efe) [12030 vizi.cpp 58]
 *  stopped by the host (a copy's procedure or      1223  TQVIP::FTPReadFile 'a.bin' failed! The operation
 *    OnProgress answered non-zero)                       was stopped at the caller's request. (0x4c7)
 *                                                        [1223 vizi.cpp 72]
 *  a local file: a folder on its path is missing      3  ... A folder on the path does not exist. ...
 *  a local file is missing                            2  ... There is no file by that name. ...
 *  a local file may not be made or written            5  ... Permission to do this was refused. ...
 *  a local name is taken (a download never           80  ... A file by that name is already there. ...
 *    overwrites)
 *  a local name is too long                         206  ... The name or path is too long. ...
 *  (other local errors: a full disk 112, too many open files 4, a busy file 32)
 * \endverbatim
 *
 * The hexadecimal value is the thread's last error when the text was made,
 * not always the code: read nCode. FTPFileSize answers 0 for an empty file
 * and for a failure alike: an empty file leaves the record as it was, a
 * failure always writes one. HTTPDownloadFile writes no report; abandoned,
 * it leaves 1223 as the thread's last error.
 */
typedef struct TErrorInfo {
    BYTE bError;     /**< Non-zero: a report is recorded; the session writes only while it is zero. */
    DWORD nCategory; /**< \ref DOZ_ERROR_CATEGORY (1000). */
    DWORD nCode;     /**< What happened: a system or internet error number (the table above). */
    char szText[DOZ_ERROR_TEXT_SIZE]; /**< The report, NUL-terminated; at most 4095 characters. */
} TErrorInfo;

/* ---- Listing records (WIN32_FIND_DATAA: doz_ariv32_platform.h) ---- */
/**
 * \brief One entry of a folder listing (TQVIPIFInt::FTPGetDirectory), 580 bytes.
 *
 * Names beginning with "." and names that could not be one name of the
 * folder ("/", "\\", NUL or another control character) are never listed.
 */
typedef struct FtpDirEntry {
    BYTE bIsFolder;     /**< 1 for a folder, 0 for a file. */
    char szFolder[259]; /**< The listed folder in server form ("/pub/docs"), as the listing was asked for. */
    /** The entry: cFileName (at most 259 characters), dwFileAttributes
     * (FILE_ATTRIBUTE_DIRECTORY 0x10 for a folder), ftLastWriteTime and the
     * other times from the listing (zero where it gave none), and the
     * length in nFileSizeHigh and nFileSizeLow with all 64 bits (0 for a folder). */
    WIN32_FIND_DATAA FindData;
} FtpDirEntry;

/**
 * \brief A copy's progress procedure (TQVIPIFInt::FTPCpyFile, TQVIPIFInt::FTPMovFile).
 *
 * Called on the copy's worker thread, not the host's: after every 4096
 * bytes that arrive from the server, and once with 0 percent before an
 * upload from the local disk begins.
 * \param path the source in server form, or the local source before an upload
 * \param percent 0 to 100 of the source's length (0 when the length is not known)
 * \param reserved always 0
 * \return non-zero stops the copy: it answers FALSE with 1223
 * (ERROR_CANCELLED) and is not repeated.
 */
typedef BYTE (*CopyProgressProc)(const char* path, DWORD percent, DWORD reserved);

#ifdef __cplusplus

/**
 * \brief Shared transfer progress of a session (TQVIPIFInt::m_WorkArea).
 *
 * Written by the session's worker thread while FTPCpyFile, FTPReadFile or
 * FTPWriteFile moves data, each field stored atomically: a host that reads
 * it meanwhile (from OnProgress or another thread) loads each field
 * atomically too (std::atomic_ref). A host that reads only the low 32 bits
 * of a count sees there what it always did.
 */
struct TWorkArea {
    BYTE bProgressActive;  /**< 1 from a transfer's first progress update on. */
    uint64_t qwBytesDone;  /**< Bytes moved so far, all 64 bits (a transfer may pass 4 GiB). */
    uint64_t qwBytesTotal; /**< Bytes the transfer moves in all, all 64 bits. */
    BYTE reserved[2104];   /**< Not written; keeps the area's size (2128 bytes). */
};

/** \brief The library's find object; opaque to hosts (see TQVIPIFInt::FTPGetFindObject). */
class CFtpFileFind;
/** \brief An FTP control connection; opaque to hosts (TQVIPIFInt::m_pConnection). */
class CFtpConnection;
/** \brief An internet session a host may hand to TQVIPIFInt::FTPConnect; opaque to hosts. */
class CInternetSession;
/** \brief The session's own internet session; opaque to hosts (TQVIPIFInt::m_pInternetSession). */
class TInternetSession;

/**
 * \brief The FTP session interface: one object per server session, made by
 * CreateQVIPIFInstance.
 *
 * The order of the operations is binding: hosts call through this table.
 * Every operation is implemented by the library's session. Its type
 * information is exported, so a host may use typeid and dynamic_cast on it
 * and build with the undefined-behaviour sanitizer's virtual-call checks.
 *
 * \par Paths
 * Server paths are "/"-separated (a "\\" is taken as "/"), at most 255
 * characters: a longer one fails with 206 (ERROR_FILENAME_EXCED_RANGE), a
 * missing one with 87 (ERROR_INVALID_PARAMETER), before anything is sent. A
 * relative path is taken under the connection's current folder. A local path
 * is one with a drive letter ("C:\\tmp\\a.txt", "C:/tmp/a.txt") or a leading
 * "\\\\"; the drive stands for the root of the file tree. FTPDownloadFile and
 * FTPUploadFile also take plain POSIX local paths; FTPCpyFile and FTPMovFile
 * need the drive form to tell local from remote.
 *
 * \par Connections
 * FTPConnect makes the session's own control connection. A command takes
 * that one while it stands and no other command uses it, else an idle kept
 * connection of the session, else a new log-in with the parameters stored by
 * FTPSetServer or FTPConnect. At most two connections stay idle; an idle
 * private one is closed after 50 seconds. A log-in sends USER and PASS;
 * where the server's FEAT offers AUTH TLS (and DOZ_ARIV32_FTP_TLS is not
 * "off") first AUTH TLS, then PBSZ 0 and PROT P, so the password and every
 * data connection are encrypted. Once a connection of the session to a
 * server was encrypted, every later one to it must be (else 12113). Data
 * connections: EPSV (PASV where refused) in passive mode, EPRT or PORT in
 * active mode; each active transfer ends with an ABOR. A connection asks
 * FEAT once, sets TYPE I and the MLST facts (OPTS MLST) only before the
 * first command that needs them.
 *
 * \par Threads and messages
 * "Worker" below means: the server work runs on a worker thread while the
 * calling thread waits on its message queue and dispatches every message
 * that arrives (windows, posted, timers, sent) until the worker ends; a
 * WM_QUIT taken there is posted again when the call returns. A handler may
 * call the session meanwhile (it gets another connection) or release it (the
 * command stops its worker, reports nothing, and the session is destroyed as
 * the call returns). "Calling thread" means the call blocks without
 * dispatching messages.
 *
 * \par Retries (nRetries)
 * nRetries is how many more attempts may follow a failed first one; the
 * pause between attempts is 10 ms where an operation says "paused", none
 * otherwise. Whatever the count, one command makes at most 10 attempts.
 * After a time-out (12002) or an aborted connection (12030) OnIPError adds
 * a try, at most 2 per command and only while the session's own connection
 * stands. A kept connection that the server dropped unseen and that fails at
 * an attempt's first command costs one attempt more on a fresh log-in, once
 * per command, not counted. A step refused for good (a stopped copy, paths
 * that cannot be a move) is not repeated. Every blocking step has the
 * internet session's time-outs (60 s); a reply or HTTP head must arrive
 * whole within 2 of them, and a data connection must move at least 64 KiB in
 * every span of the data time-out, or the command fails with 12002.
 *
 * \par Progress (dwProgress1, dwProgress2)
 * A worker's wait that asks for progress calls
 * OnProgress(dwProgress1, dwProgress2, ...) in every pass (at least every
 * 50 ms); the library's session answers FALSE there, so the values change
 * nothing unless an object of the host's own answers otherwise.
 *
 * \par Reports
 * A failed operation writes its report into the host's TErrorInfo (see the
 * table of error codes at \ref TErrorInfo) only while TErrorInfo::bError is
 * zero: the first report after the host cleared the record stays. The text
 * is the failure text named with each operation, a blank, the system text
 * of the error and " [code vizi.cpp line]"; for a refusal by the server
 * (12003) the system text is the server's reply, once, on one line, cut at
 * 1024 bytes. A connection or transfer that failed (an internet error) is
 * reported through OnIPError first: the record then begins with that error's
 * own text (or "FTP-Error!"), and later failure texts of the same call do
 * not replace it. The steps an operation runs inside (a check before a
 * creation, the upload inside a copy, the copy inside a move) write no
 * report of their own: their failure is reported under the operation the
 * host called. An operation with a failure text also writes it to
 * m_szLastMessage on every call, success or not (the session's latest log
 * line).
 */
class DOZ_API TQVIPIFInt {
public:
    /**
     * Sets every field to its default: reference count 1, port 21, not
     * ready, not connected, no connection. Hosts get sessions from
     * CreateQVIPIFInstance; a class of the host's own may derive from this one.
     * \param pErrorInfo the host's error record (null: no reports), kept in m_pErrorInfo
     * \param bFindAsGiven non-zero: FTPGetDirectory searches with the pattern alone
     */
    TQVIPIFInt(TErrorInfo* pErrorInfo, BYTE bFindAsGiven);

    /**
     * Fills the session's wipe pattern with nPattern (1: random numbers). Nothing reads it.
     * \param nPattern the value of each entry; 1 for random values
     * \param nCount entries to fill (at most the pattern's size)
     * \return TRUE
     */
    virtual BYTE FillPattern(int32_t nPattern, DWORD nCount) = 0;
    /**
     * Overwrites nothing: a host must not rely on it to erase a file.
     * \param pszPath not read
     * \param nPattern not read
     * \param nRetries not read
     * \return TRUE
     */
    virtual BYTE WipeWith(const char* pszPath, int32_t nPattern, DWORD nRetries) = 0;
    /**
     * Calls WipeWith seven times, which overwrites nothing.
     * \param pszPath a local path
     * \return TRUE; FALSE for a null path
     */
    virtual BYTE WipeFile(const char* pszPath) = 0;
    /** Closes the session's connections (FTPDisconnect) and frees what it holds; call Release instead. */
    virtual ~TQVIPIFInt();
    /**
     * Adds a reference.
     * \return the new reference count
     */
    virtual DWORD AddRef() = 0;
    /**
     * Drops a reference; at 0 the session is destroyed (FTPDisconnect, then
     * everything freed). Released from a handler while one of its calls
     * waits, it is destroyed as that call returns. A release at a count of 0
     * shows "FATAL DECREMENT-ERROR IN TQVIP::Release( )" in a message box
     * and ends the process.
     * \return the new reference count
     */
    virtual DWORD Release() = 0;
    /**
     * Does nothing.
     * \return TRUE
     */
    virtual BYTE BeginAccess() = 0;
    /**
     * Does nothing.
     * \return TRUE
     */
    virtual BYTE EndAccess() = 0;

    /* Events */
    /**
     * Event: an internet error of an attempt. Called by the session on its
     * workers and the calling thread for each failed connection or transfer;
     * a host may call it too. Replaces the record's report with
     * "pszText, the system text, [nCode vizi.cpp line]" (none inside a
     * step of another operation). For nCode 12002 or 12030, while the
     * session's own connection stands and the command has granted tries left
     * (2 per command), *pnRetries becomes at least 1.
     * \param nCode the internet or system error number
     * \param pszText the error's text ("FTP-Error!" where there is none)
     * \param pnRetries the command's retry count, or null
     */
    virtual void OnIPError(int32_t nCode, const char* pszText, DWORD* pnRetries) = 0;
    /** Event: reports "TQVIP::Authentication failed!" with the thread's last error. The session never calls it. */
    virtual void OnAuthenticationFailed() = 0;
    /** Event: reports "TQVIP::Authentication needed!" with the thread's last error. The session never calls it. */
    virtual void OnAuthenticationNeeded() = 0;
    /** Event: marks the session connected (m_bConnected) and binds the shared find objects to its own
     * connection. Called by FTPConnect and as a connection is being made. */
    virtual void OnConnect() = 0;
    /** Event: marks the session not connected. Called when its own connection closes or is found lost. */
    virtual void OnDisconnect() = 0;
    /** Event: reports "TQVIP::Failure!" with the thread's last error. The session never calls it. */
    virtual void OnFailure() = 0;
    /** Event: does nothing. Called when a name was resolved or a request completed. */
    virtual void OnSuccess() = 0;
    /** Event: does nothing. The session never calls it. */
    virtual void OnTransactionStart() = 0;
    /** Event: does nothing. The session never calls it. */
    virtual void OnTransactionStop() = 0;
    /**
     * Event: does nothing. The session never calls it.
     * \param dwValue not read
     */
    virtual void OnStatus(DWORD dwValue) = 0;
    /**
     * Event: receives the address of each file record (not folder record) a
     * listing stores, while FTPGetDirectory's first phase runs. Does nothing.
     * \param dwValue the FtpDirEntry's address
     */
    virtual void OnNotify(uintptr_t dwValue) = 0;
    /**
     * Event: the progress query of the waits (see Progress above) and of
     * HTTPDownloadFile (after each 4096-byte chunk, with null pointers).
     * The library's session answers FALSE and never asks for a re-issue.
     * \param dwValue1 the command's dwProgress1
     * \param dwValue2 the command's dwProgress2
     * \param pWorkArea the address of m_WorkArea while a transfer's counts are ready, else null
     * \param pbReissue set non-zero to have the command called again with a
     *        retry count of 1 (its answer taken); null from HTTPDownloadFile
     * \return non-zero abandons the command: its worker is stopped and it answers FALSE
     */
    virtual BYTE OnProgress(DWORD dwValue1, DWORD dwValue2, void* pWorkArea, BYTE* pbReissue) = 0;
    /**
     * Event: an internet status notification, turned into a text for
     * OnStatusText ("Resolving name " and the name, "Connected to socket
     * address", ..., "Unknown status: " and the code); the session calls it
     * for status 150 only. Status 150 carries how a connection is
     * protected: "Connection encrypted and verified: ...", "Connection
     * encrypted but NOT verified: ...", "Connection partly encrypted: ..." or
     * "Connection not encrypted: ...", also written to m_szLastMessage as
     * "TQVIP::OnStatusText: Connection ...".
     * \param dwContext the request's context, not read
     * \param dwInternetStatus the status code
     * \param lpvStatusInformation the status data; a zero-ended text where the code has one
     * \param dwStatusInformationLength its length, not read
     */
    virtual void OnStatusCallback(uintptr_t dwContext, DWORD dwInternetStatus, void* lpvStatusInformation,
                                  DWORD dwStatusInformationLength) = 0;

    /**
     * Downloads one object over HTTP into a local file, or only asks its length.
     *
     * Calling thread, on a private internet session; between 4096-byte
     * chunks it asks OnProgress(dwProgress1, dwProgress2, null, null) and
     * dispatches the host's messages (a non-zero answer, or a release of the
     * session from a handler, abandons: the partial file is deleted). Sends
     * one GET (plain http, also to port 443) and follows one redirect (301,
     * 302, 303) named by a "Location: " header, over TLS with the
     * certificate verified when it leads to https; a second redirect, 307,
     * 308, 401 or any other status answers FALSE. A name that held no file
     * is written in place as a new file; over an existing file the body goes
     * into a new file beside it that takes the name only when whole, so the
     * old file is never cut short. Writes no report and no trace: an
     * internet error is shown in a message box (MessageBoxA: the host's
     * sink, else standard error) and answers FALSE, keeping what arrived only
     * where no file had the name. No repeats.
     * \param pszHost the server name (at most 255 characters, no control characters)
     * \param pszObject the object ("/file.zip"; the same limits)
     * \param nPort the server's port
     * \param pszLocalFile the local file (a POSIX path or drive form); not read when pqwLength is given
     * \param pqwLength non-null: only the length (Content-Length) is stored here, all 64 bits; nothing is written locally
     * \param dwProgress1 handed to OnProgress
     * \param dwProgress2 handed to OnProgress
     * \return TRUE for status 200 with the body whole (or the length stored)
     * \exception CFileException a local file that cannot be created or written
     *            (a symbolic link, folder, device or pipe included); caught by reference
     */
    virtual BOOL HTTPDownloadFile(const char* pszHost, const char* pszObject, uint16_t nPort, const char* pszLocalFile,
                                  uint64_t* pqwLength, DWORD dwProgress1, DWORD dwProgress2) = 0;
    /**
     * Event: a status text of OnStatusCallback. Does nothing.
     * \param pszText the text
     */
    virtual void OnStatusText(const char* pszText) = 0;

    /* Connection management */
    /**
     * Refuses every firewall: no firewall kind is supported. Reports
     * "TQVIP::FTPSetFirewall failed!".
     * \param dwType the firewall kind (1 to 3), not used
     * \param dwValue1 not read
     * \param dwValue2 not read
     * \param dwValue3 not read
     * \return FALSE
     */
    virtual BYTE FTPSetFirewall(DWORD dwType, DWORD dwValue1, DWORD dwValue2, DWORD dwValue3) = 0;
    /**
     * Refuses every proxy: proxies are not supported. Reports "TQVIP::FTPSetProxy failed!".
     * \param pProxy not used
     * \param dwValue not read
     * \return FALSE
     */
    virtual BYTE FTPSetProxy(void* pProxy, DWORD dwValue) = 0;
    /**
     * Stores the server parameters that commands log in with, without
     * connecting. Texts are never cut: a server name of more than 30
     * characters (32 counting an "ftp://", "http://" or "https://" prefix,
     * which is not stored), a user name over 64 or a password over 256
     * characters stores nothing. Parameters that differ from the stored ones
     * close the kept idle connections. Writes no report.
     * \param pszServer the server name or address (null: refused)
     * \param pszUserName the user name (null keeps the stored one)
     * \param pszPassword the password (null keeps the stored one)
     * \param nPort the control port
     * \param bPassive non-zero for passive data connections
     * \param dwUnused not read
     * \return TRUE when stored
     */
    virtual BYTE FTPSetServer(const char* pszServer, const char* pszUserName, const char* pszPassword, DWORD nPort,
                              BYTE bPassive, DWORD dwUnused) = 0;
    /**
     * Stores the parameters as FTPSetServer does and logs in on a new own
     * connection of the session (calling thread): the greeting, FEAT, AUTH
     * TLS with PBSZ 0 and PROT P where offered, USER, PASS. The connection
     * made before is closed once no command holds it. On success OnConnect
     * marks the session connected. No retries. An internet error goes to
     * OnIPError (12029 refused, 12007 unknown name, 12014 log-in refused,
     * 12113 TLS required but not had); the failure text is
     * "TQVIP::FTPConnect to '%s:%d' failed!".
     * \param pszServer the server name (the limits of FTPSetServer)
     * \param pszUserName the user name
     * \param pszPassword the password, sent only once TLS is up where TLS is used
     * \param nPort the control port
     * \param bPassive non-zero for passive data connections
     * \param dwUnused not read
     * \param pSession an internet session to connect through; null: the session's own
     * \return TRUE when logged in
     */
    virtual BYTE FTPConnect(const char* pszServer, const char* pszUserName, const char* pszPassword, DWORD nPort,
                            BYTE bPassive, DWORD dwUnused, CInternetSession* pSession) = 0;
    /**
     * Does nothing: connections are opened per command.
     * \param dwValue1 not read
     * \param dwValue2 not read
     * \return TRUE
     */
    virtual BYTE FTPReConnect(DWORD dwValue1, DWORD dwValue2) = 0;
    /**
     * Forgets the server parameters (wiped, port back to 21, OnDisconnect)
     * when connected, and closes the kept connections and the own one, with
     * QUIT (not waited for). The protection each server had stays known to
     * the session. Failure text "TQVIP::FTPDisconnect failed!".
     * \return FALSE only for a session that is not ready
     */
    virtual BYTE FTPDisconnect() = 0;
    /**
     * Waits while the session stays connected, on a worker that looks at
     * the own connection every 100 ms (no command is sent); dispatches the
     * host's messages meanwhile. Returns once the connection is found
     * closed or lost (the session then not connected), FTPDisconnect was
     * called, or the session was released.
     */
    virtual void FTPKeepAlive() = 0;

    /* Listing and queries */
    /**
     * One of the session's four shared find objects by its member's name
     * ("m_pFTPFileFind", "m_pFTPDirFind", "m_pFTPGetDir", "m_pFTPFileSize",
     * any letter case), bound to the own connection; null when not connected.
     * Any other name makes a new find object on the own connection that
     * nothing frees: the class is opaque to hosts.
     * \param dwUnused not read
     * \param pszMemberName the member's name; null answers null
     * \return the object, or null
     */
    virtual CFtpFileFind* FTPGetFindObject(DWORD dwUnused, const char* pszMemberName) = 0;
    /**
     * Lists a folder in two calls. First with pEntries null: the folder is
     * listed into the session's buffer and *pnCount set to its number of
     * records. Then with an array of *pnCount records: they are copied out
     * and the buffer freed (*pnCount: the records copied).
     *
     * Calling thread; retries paused. Sends MLSD of the folder where FEAT
     * offers MLST, else LIST (a data connection each). The pattern is
     * matched by the library ("*", "*.*", "*.txt"); names starting with "."
     * are left out. At most 250,000 entries; a name over 259 characters
     * fails with 206. A refused first phase also drops the earlier listing.
     * Failure text "TQVIP::FTPGetDirectory '%s' failed!"; *pnCount is 0
     * after a failure.
     * \param pszPath the folder (not empty)
     * \param pEntries null for the first phase; the array for the second
     * \param pnCount out: the number of records
     * \param pszPattern the names to list (first phase); with m_bFindAsGiven the whole search text
     * \param nRetries more attempts after a failed one
     * \return TRUE when listed (an empty or missing folder lists no records)
     */
    virtual BYTE FTPGetDirectory(const char* pszPath, FtpDirEntry* pEntries, DWORD* pnCount, const char* pszPattern,
                                 DWORD nRetries) = 0;
    /**
     * Downloads a remote file into a new local file.
     *
     * Calling thread; each attempt on a connection taken as described under
     * Connections; retries paused. Sends TYPE I, EPSV and RETR; where FEAT offers REST
     * STREAM it first asks the length (MLST or SIZE) and MDTM, and a later
     * attempt goes on with REST n where the file is unchanged. The local
     * name must be free (a dangling link counts as taken); a failed call
     * removes only the file it made. Failure text
     * "TQVIP::FTPDownloadFile from '%s'to '%s' failed!" (no blank
     * before "to").
     * \param pszRemotePath the server file
     * \param pszLocalPath the new local file (a POSIX path or drive form)
     * \param nRetries more attempts after a failed one
     * \return TRUE when the whole file arrived
     */
    virtual BYTE FTPDownloadFile(const char* pszRemotePath, const char* pszLocalPath, DWORD nRetries) = 0;
    /**
     * Uploads a local file over (or as) a remote file.
     *
     * Calling thread; each attempt on a connection taken as described under
     * Connections; retries paused. Sends TYPE I, EPSV and STOR; where FEAT offers REST
     * STREAM a repeat asks SIZE and goes on with REST n when the server's
     * file holds no more than was sent and the local file kept its length.
     * An empty local file makes an empty remote one. Failure text
     * "TQVIP::FTPUploadFile from '%s'to '%s' failed!" (no blank
     * before "to").
     * \param pszRemotePath the server file
     * \param pszLocalPath the local file (a POSIX path or drive form)
     * \param nRetries more attempts after a failed one
     * \return TRUE when the server confirmed the whole file
     */
    virtual BYTE FTPUploadFile(const char* pszRemotePath, const char* pszLocalPath, DWORD nRetries) = 0;
    /**
     * Whether a folder holds a sub-folder: FTPGetDirectory's two phases with
     * "*.*" (names starting with "." left out). Calling thread; retries
     * without a pause; every failed attempt is reported, with the failure
     * text "TQVIP::FTPHasSubDir '%s' failed!".
     * \param pszPath the folder
     * \param nRetries more attempts after a failed one
     * \return TRUE when a sub-folder was listed; FALSE also when the listing failed
     */
    virtual BYTE FTPHasSubDir(const char* pszPath, DWORD nRetries) = 0;
    /**
     * Counts a folder's files and sub-folders: FTPGetDirectory's two phases
     * with "*.*" (names starting with "." not counted). Calling thread;
     * retries paused. Failure text "TQVIP::FTPCountFolderItems '%s' failed!".
     * \param pszPath the folder
     * \param pnFiles out: the files (may be null); untouched after a failure
     * \param pnFolders out: the folders (may be null); untouched after a failure
     * \param nRetries more attempts after a failed one
     * \return TRUE when the folder was listed
     */
    virtual BYTE FTPCountFolderItems(const char* pszPath, DWORD* pnFiles, DWORD* pnFolders, DWORD nRetries) = 0;
    /**
     * Whether a remote folder exists, by its exact name.
     *
     * Worker. Sends MLST of the path where FEAT offers it (one command),
     * else CWD there (a PWD the first time on a connection); the connection
     * stays in that folder until a command that depends on the current
     * folder, which first goes back. A refused CWD counts as no. Only a
     * server that takes neither has the parent listed. "/" answers TRUE
     * without a command. Retries without a pause. A folder that is not there
     * is reported like a failure: "TQVIP::FTPDirExist '%s' failed!".
     * \param pszPath the folder
     * \param nRetries more attempts after a failed one
     * \param dwProgress1 see Progress (this wait does not ask)
     * \param dwProgress2 see Progress (this wait does not ask)
     * \return TRUE when the folder exists
     */
    virtual BYTE FTPDirExist(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    /**
     * Whether a remote file (not a folder) exists, by its exact name.
     *
     * Worker. Sends MLST of the path where FEAT offers it, else SIZE (with
     * TYPE I): one command for a file. Only after a "no", or on a server that
     * takes neither, is the parent listed (MLSD, else LIST -a, else LIST),
     * where only the exact name counts. Retries without a pause. A file that
     * is not there is reported like a failure:
     * "TQVIP::FTPFileExists '%s' failed!"; the worker's failure text is
     * "TQVIP::FTPFileExistsThr '%s' failed!".
     * \param pszPath the file (an empty one fails)
     * \param nRetries more attempts after a failed one
     * \param dwProgress1 see Progress (this wait does not ask)
     * \param dwProgress2 see Progress (this wait does not ask)
     * \return TRUE when a file of that name exists
     */
    virtual BYTE FTPFileExists(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    /**
     * Overwrites nothing on the server and sends nothing: a host must not rely on it to erase a file.
     * \param pszPath not read
     * \param dwWipeMethod not read
     * \param nRetries not read
     * \return TRUE
     */
    virtual BYTE FTPDestroyFileContent(const char* pszPath, DWORD dwWipeMethod, DWORD nRetries) = 0;
    /**
     * Copies a file: server to local disk, local disk to server, or between
     * two server paths (a path with a drive letter is local).
     *
     * Worker; the wait asks OnProgress with the address of m_WorkArea;
     * retries paused. From the server
     * (RETR, REST n on a repeat where FEAT offers REST STREAM) the file
     * goes into a hidden new file beside the local one, which replaces it
     * only when whole, keeping its permission bits; a failure leaves an
     * existing file as it was, and after a stop the part that arrived stays
     * only where no file had the name. Between server paths the file comes through a
     * temporary file and is uploaded (as FTPUploadFile). To the server it is
     * uploaded. pfnProgress is called after every 4096 bytes received; a
     * stop fails the copy with 1223 and is not repeated. Two local paths
     * transfer nothing and answer TRUE. Failure texts
     * "TQVIP::FTPCpyFile from '%s' to '%s' failed!" and the
     * worker's "TQVIP::FTPCpyFileThr from '%s' to '%s' failed!".
     * \param pszSource the source
     * \param pszDestination the destination (an existing local file is replaced)
     * \param pfnProgress the progress procedure, or null
     * \param nRetries more attempts after a failed one
     * \param dwProgress1 handed to OnProgress
     * \param dwProgress2 handed to OnProgress
     * \return TRUE when copied
     */
    virtual BYTE FTPCpyFile(const char* pszSource, const char* pszDestination, CopyProgressProc pfnProgress,
                            DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    /**
     * Moves a file. Between two server paths: one rename (RNFR, RNTO) on one
     * connection (the own one while free, else one log-in; PWD once where a
     * name is relative); both names are resolved first, and one file under
     * two names is refused with 87 before anything is sent. Where the
     * server refuses the rename (5xx), and between the server and the local
     * disk: FTPCpyFile, then the source removed (FTPRmvFile or the local
     * file deleted) only once the whole file arrived; never for two names
     * differing in case only. Two local paths fail with 50.
     *
     * Calling thread (the copy and removal inside run on workers); the whole
     * move retried, paused; a stopped copy keeps the source and is not
     * repeated. Failure text
     * "TQVIP::FTPMovFile from '%s' to '%s' failed!".
     * \param pszSource the source
     * \param pszDestination the destination
     * \param pfnProgress the copy's progress procedure, or null
     * \param nRetries more attempts after a failed one
     * \param dwProgress1 handed to OnProgress
     * \param dwProgress2 handed to OnProgress
     * \return TRUE when moved
     */
    virtual BYTE FTPMovFile(const char* pszSource, const char* pszDestination, CopyProgressProc pfnProgress,
                            DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    /**
     * Removes a remote file with DELE. Worker; the wait asks OnProgress;
     * retries paused. A wipe method overwrites nothing (FTPDestroyFileContent).
     * Failure texts "TQVIP::FTPRmvFile '%s' failed!" and the worker's
     * "TQVIP::FTPRmvFileThr '%s' failed!".
     * \param pszPath the file
     * \param dwWipeMethod 0 for none; any other only removes the file as well
     * \param nRetries more attempts after a failed one
     * \param dwProgress1 handed to OnProgress
     * \param dwProgress2 handed to OnProgress
     * \return TRUE when removed
     */
    virtual BYTE FTPRmvFile(const char* pszPath, DWORD dwWipeMethod, DWORD nRetries, DWORD dwProgress1,
                            DWORD dwProgress2) = 0;
    /**
     * Removes an empty remote folder. First asks FTPDirExist's question
     * (MLST or CWD): a folder known not to be there answers TRUE with
     * nothing more sent. Else worker (the wait asks OnProgress): RMD, then
     * the same question again on that connection; removed when it is gone.
     * Retries paused. Failure texts "TQVIP::FTPRemoveDir '%s' failed!"
     * and the worker's "TQVIP::FTPRmvDirThr '%s' failed!", with the
     * RMD's refusal.
     * \param pszPath the folder
     * \param nRetries more attempts after a failed one
     * \param dwProgress1 handed to OnProgress
     * \param dwProgress2 handed to OnProgress
     * \return TRUE when the folder is not there afterwards
     */
    virtual BYTE FTPRmvDir(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    /**
     * Creates a remote folder with its missing parents. First asks
     * FTPDirExist's question (MLST or CWD): a folder that is there answers
     * TRUE. Else worker: MKD of the whole path; only where refused, the
     * parents are asked about upward to the nearest one that is there and
     * the missing ones made from the top down. A file found on the way (by
     * MLST) ends the attempt; without MLST the MKDs fail instead. Nothing is
     * listed where the server takes MLST or CWD; /t/a/b/c where only /t exists costs, after the
     * check, MKD, three questions and three MKDs. Retries paused. Failure texts
     * "TQVIP::FTPCreateDir '%s' failed!" and the worker's
     * "TQVIP::FTPCreateDirThr '%s' failed!", with the MKD's refusal.
     * \param pszPath the folder
     * \param nRetries more attempts after a failed one
     * \param dwProgress1 see Progress (this wait does not ask)
     * \param dwProgress2 see Progress (this wait does not ask)
     * \return TRUE when the folder is there
     */
    virtual BYTE FTPCreateDir(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    /**
     * Creates a folder under a name not yet taken: pszBaseName, else
     * "pszBaseName (1)" up to " (999)". Asks about the parent, then each
     * name in turn (FTPDirExist's question: MLST or CWD), and makes the first
     * free one with MKD; a refused MKD ends the attempt. Calling thread (the
     * questions and the MKD run on workers); retries paused. Failure text
     * "TQVIP::FTPCreateNewDir '%s' failed!"; a missing parent
     * fails with 3, all names taken with 183.
     * \param pszParent the parent folder
     * \param pszCreated out (256 bytes): the folder made, in server form
     * \param pszBaseName the name to start from
     * \param nRetries more attempts after a failed one
     * \return TRUE when a folder was made
     */
    virtual BYTE FTPCreateNewDir(const char* pszParent, char* pszCreated, const char* pszBaseName, DWORD nRetries) = 0;
    /**
     * The same as FTPDirExist; FALSE at once for a null or empty path.
     * \param pszPath the folder
     * \param nRetries more attempts after a failed one
     * \param dwProgress1 see Progress (this wait does not ask)
     * \param dwProgress2 see Progress (this wait does not ask)
     * \return TRUE when the folder exists
     */
    virtual BYTE FTPIsDirectory(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    /**
     * A remote file's length, asked about the path itself: MLST where FEAT
     * offers it, else SIZE (one command); the parent's listing only after a
     * "no". A folder answers the length listed for it (0).
     *
     * Worker; retries paused. A missing file fails each attempt, so it costs
     * every retry; each failed attempt goes to OnIPError ("FTP-Error!", 2
     * for a missing file), which writes the record. The call writes no
     * failure text of its own: 0 stands for an empty file, a missing one and
     * a failed query alike.
     * \param pszPath the file
     * \param nRetries more attempts after a failed one
     * \param dwProgress1 see Progress (this wait does not ask)
     * \param dwProgress2 see Progress (this wait does not ask)
     * \return the low 32 bits of the length (a file over 4 GiB: use the listing's 64-bit length)
     */
    virtual DWORD FTPFileSize(const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    /**
     * Writes memory to a remote file: replaces or makes it (STOR), or with
     * bAppend adds the data to a file that is there (APPE; a missing path or
     * a folder fails and nothing is made). A repeat of an append first asks
     * the file's length and sends only what did not arrive. A server that
     * answers APPE with 500 or 502 gets the file downloaded into a temporary
     * copy, the data added and the whole uploaded again with STOR; when that
     * upload never succeeds the copy stays in the temporary folder
     * ($TMPDIR/FTP, else /tmp/FTP) as the file's name, a dot and 16 hex digits.
     *
     * Worker; the wait asks OnProgress with the address of m_WorkArea; retries paused.
     * Paced: a 20 ms pause before each 4096-byte chunk (about 200 KB/s).
     * Failure texts "TQVIP::FTPWriteFile '%s' failed!" and the worker's
     * "TQVIP::FTPWriteFileThr '%s' failed!".
     * \param pszPath the remote file
     * \param pData the data (null fails with 87)
     * \param nCount its bytes
     * \param bAppend non-zero adds to the end of an existing file
     * \param dwUnused not read
     * \param nRetries more attempts after a failed one
     * \param dwProgress1 handed to OnProgress
     * \param dwProgress2 handed to OnProgress
     * \return TRUE when the server confirmed the data
     */
    virtual BYTE FTPWriteFile(const char* pszPath, const void* pData, DWORD nCount, BYTE bAppend, DWORD dwUnused,
                              DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) = 0;
    /**
     * Reads a remote file into memory. Looks the file up on the connection
     * it reads on (MLST, else SIZE), then RETR to the server's confirmed
     * end. Only a file the lookup found missing reads as empty (TRUE,
     * length 0); a refusal of one that is there, or of a folder, fails with
     * the server's reply.
     *
     * Worker; the wait asks OnProgress with the address of m_WorkArea; retries paused.
     * Paced: a 20 ms pause before each 4096-byte chunk (about 200 KB/s).
     * Failure texts "TQVIP::FTPReadFile '%s' failed!" and the worker's
     * "TQVIP::FTPReadFileThr '%s' failed!".
     * \param pszPath the remote file
     * \param ppBuffer out: the data and a zero after them, the host's until
     *        FTPFreeFileAPI; null after a failure
     * \param pnSize out: the low 32 bits of the byte count
     * \param dwUnused not read
     * \param nRetries more attempts after a failed one
     * \param dwProgress1 handed to OnProgress
     * \param dwProgress2 handed to OnProgress
     * \return TRUE when the whole file was read
     */
    virtual BYTE FTPReadFile(const char* pszPath, void** ppBuffer, DWORD* pnSize, DWORD dwUnused, DWORD nRetries,
                             DWORD dwProgress1, DWORD dwProgress2) = 0;
    /**
     * Frees a buffer of FTPReadFile.
     * \param pBuffer the buffer (null: nothing)
     * \return TRUE
     */
    virtual BYTE FTPFreeFileAPI(void* pBuffer) = 0;
    /**
     * Renames a remote file with RNFR and RNTO, each attempt on a connection
     * taken as described under Connections. Calling thread; retries paused. Failure text
     * "TQVIP::FTPRenameFile from '%s' to '%s' failed!".
     * \param pszFrom the present name
     * \param pszTo the new name
     * \param nRetries more attempts after a failed one
     * \return TRUE when renamed
     */
    virtual BYTE FTPRenameFile(const char* pszFrom, const char* pszTo, DWORD nRetries) = 0;

    /* ---- State, in declared order ---- */
    DWORD m_nRefCount;         /**< The reference count (AddRef, Release). */
    DWORD* m_pPattern;         /**< The wipe pattern FillPattern fills; nothing reads it. */
    BYTE m_bFindAsGiven;       /**< Non-zero: FTPGetDirectory searches with its pattern alone (0 from CreateQVIPIFInstance). */
    TWorkArea m_WorkArea;      /**< The progress of the transfer under way. */
    FtpDirEntry* m_pDirList;   /**< The listing between FTPGetDirectory's two phases (the session's). */
    char m_RemoteSystem[33];   /**< The stored server name, without prefix. */
    char m_UserName[65];       /**< The stored user name. */
    char m_Password[257];      /**< The stored password (wiped by FTPDisconnect). */
    DWORD m_nPort;             /**< The stored control port (21 by default). */
    BYTE m_bPassive;           /**< The stored data-connection mode: non-zero passive. */
    char m_szLastMessage[4123]; /**< The latest trace line: entries, failure texts, status 150 texts. */
    BYTE m_bReady;             /**< Non-zero once the session was made whole; operations of a session not ready fail. */
    BYTE m_bConnected;         /**< Non-zero while the session's own connection stands (read it atomically from another thread). */
    CFtpFileFind* m_pFTPFileFind; /**< Shared find object of FTPFileExists on the own connection (null when not connected). */
    CFtpFileFind* m_pFTPDirFind;  /**< Shared find object of FTPDirExist. */
    CFtpFileFind* m_pFTPGetDir;   /**< Shared find object of FTPGetDirectory. */
    CFtpFileFind* m_pFTPFileSize; /**< Shared find object of FTPFileSize. */
    CFtpConnection* m_pConnection;        /**< The session's own connection (FTPConnect), or null. */
    TInternetSession* m_pInternetSession; /**< The session's internet session. */
    TErrorInfo* m_pErrorInfo;  /**< The host's error record (null: no reports). */

protected:
    /** Not copyable. */
    TQVIPIFInt(const TQVIPIFInt&) = delete;
    /** Not copyable. */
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
/**
 * Makes a session: ready (m_bReady) once its sockets are set up, not
 * connected, with a reference count of 1 and m_bFindAsGiven 0.
 * \param pErrorInfo the host's error record, all zero (null: the session writes no reports)
 * \return the session, or null when it could not be made; freed by FreeQVIPIFInstance or Release
 */
DOZ_API TQVIPIFInt* CreateQVIPIFInstance(TErrorInfo* pErrorInfo);
/**
 * Drops the host's reference: pInstance->Release().
 * \param pInstance the session
 * \return TRUE; FALSE for null
 */
DOZ_API BYTE FreeQVIPIFInstance(TQVIPIFInt* pInstance);
/**
 * Calls pInstance->FTPConnect with the other arguments.
 * \param pInstance the session
 * \param pszServer the server name
 * \param pszUserName the user name
 * \param pszPassword the password
 * \param nPort the control port
 * \param bPassive non-zero for passive data connections
 * \param dwUnused not read
 * \param pSession an internet session to connect through, or null
 * \return FTPConnect's answer; FALSE for a null pInstance
 */
DOZ_API BYTE DoFTPConnect(TQVIPIFInt* pInstance, const char* pszServer, const char* pszUserName,
                          const char* pszPassword, DWORD nPort, BYTE bPassive, DWORD dwUnused,
                          CInternetSession* pSession);
/**
 * How the connection of the session's last command that used one was
 * protected (a command that failed before it had one changes nothing):
 * "encrypted and verified: ...", "encrypted but NOT verified: ...",
 * "partly encrypted: ..." or "not encrypted: ...", with the details
 * (protocol, cipher, the name checked, or why not) after the colon. Sends
 * nothing.
 * \param pInstance the session
 * \param pszText out: the text, cut to fit and always ended with a zero
 * \param nSize bytes of pszText
 * \return TRUE with a text; FALSE, with pszText empty, before the session's
 *         first connection or for a session that is not the library's own;
 *         FALSE for a null pszText or nSize 0
 */
DOZ_API BYTE GetConnectionSecurity(TQVIPIFInt* pInstance, char* pszText, DWORD nSize);
#endif
/**
 * Counts one more user of the library's module (sessions count themselves).
 * \return the new count
 */
DOZ_API DWORD DllAddRef(void);
/**
 * Counts one user of the library's module less; never below 0.
 * \return the new count
 */
DOZ_API DWORD DllRelease(void);

/* ---- Dialogs ----
 * Shown on the desktop (DISPLAY or WAYLAND_DISPLAY) when the library's
 * desktop module is installed beside it; without one a dialog answers as
 * cancelled. Every path handed back is a local path in drive form
 * ("Z:\home\me\docs"), ready for FTPCpyFile and FTPMovFile. Name blocks are
 * (count + 1) entries of 256 bytes, each a path of at most 255 characters,
 * the last entry empty. */
/** Bytes of one entry of a dialog's name block: a path of at most 255 characters and its zero. */
#define DOZ_NAME_ENTRY_SIZE 256u
#ifdef __cplusplus
/** \brief A dialog object of DoOpenDirFileDialog or DoOpenFileDialog; opaque to hosts. */
class CFileDialog;
/**
 * Lets the user pick a folder, and with files shown, items in it. OK accepts
 * the folder shown with the items selected. Shown on the desktop
 * (DISPLAY or WAYLAND_DISPLAY) when the library's desktop module is
 * installed beside it; without one it answers as cancelled. The calling
 * thread keeps serving its own messages and timers while it is shown.
 * Paths handed back are local paths in drive form ("Z:\\home\\me\\docs").
 * \param pszTitle the window's title
 * \param pszOkText the OK button's text
 * \param pSpare must not be null; not read
 * \param pszFolder in/out (256 bytes): the initial folder; the folder accepted
 * \param bShowFiles non-zero lists files as well as folders
 * \param bOpenDialog non-zero for an open dialog
 * \param nMode 2 lists files only, 3 folders only (the folder alone is handed back)
 * \param dwFlags the file dialog's option bits (0x200 lets the user select several items)
 * \param ppNames out: the name block, (count + 1) entries of DOZ_NAME_ENTRY_SIZE bytes,
 *        each the folder, one backslash and an item, the last entry empty; owned by the dialog object
 * \param pnCount out: the entries
 * \param ppDialog out: the dialog object, which the host frees with DoFreeDirFileDialog, also after a failed call
 * \param pbCancelled out: 1 when the user cancelled
 * \return TRUE when the user accepted; FALSE for a null argument, a cancel or a failure
 */
DOZ_API BYTE DoOpenDirFileDialog(const char* pszTitle, const char* pszOkText, const void* pSpare, char* pszFolder,
                                 BYTE bShowFiles, BYTE bOpenDialog, DWORD nMode, DWORD dwFlags, char** ppNames,
                                 DWORD* pnCount, CFileDialog** ppDialog, BYTE* pbCancelled);
/**
 * Destroys a dialog object of DoOpenDirFileDialog or DoOpenFileDialog (and
 * DoOpenDirFileDialog's name block with it).
 * \param pDialog the dialog object
 * \return TRUE; FALSE for null
 */
DOZ_API BYTE DoFreeDirFileDialog(CFileDialog* pDialog);
/**
 * Lets the user choose files in the file-open dialog (the desktop module,
 * as DoOpenDirFileDialog; without it the call answers as cancelled).
 * \param pFirst must not be null; not read
 * \param pSecond must not be null; not read
 * \param pThird must not be null; not read
 * \param pszName in/out (256 bytes): the initial file name; the folder of the chosen files (drive form)
 * \param dwSpare not read
 * \param dwFlags the file dialog's option bits (0x200 lets the user choose several files)
 * \param ppEntries out: (count + 1) entries of DOZ_NAME_ENTRY_SIZE bytes, each
 *        that folder, one backslash and a chosen file's name, the last empty;
 *        the host's block: free() releases it
 * \param pnCount out: the files chosen
 * \param ppDialog out: the dialog object, for DoFreeDirFileDialog
 * \param pbCancelled out: 1 when the user cancelled
 * \return TRUE when the user chose; FALSE for a null argument, a cancel or a failure
 */
DOZ_API BYTE DoOpenFileDialog(const void* pFirst, const void* pSecond, const void* pThird, char* pszName,
                              DWORD dwSpare, DWORD dwFlags, char** ppEntries, DWORD* pnCount,
                              CFileDialog** ppDialog, BYTE* pbCancelled);
#endif
/**
 * Lets the user pick a folder in the folder browser (the desktop module,
 * as DoOpenDirFileDialog; without it the call answers as cancelled).
 * \param pszBuffer in/out (at least 260 bytes): the folder to start at
 *        (empty: the current folder); the folder chosen, in drive form
 * \return TRUE when a folder was chosen; FALSE, with the buffer unchanged,
 *         when nothing was chosen or pszBuffer is null
 */
DOZ_API BYTE ZIDidavoDazazi(char* pszBuffer);

/**
 * Opens a compiled help file in the desktop's help viewer (found along
 * PATH), without waiting for it. The help engine is the module the
 * library's registry file names (DOZ_ARIV32_REGISTRY, else
 * doz_ariv32-registry.conf beside the library), else hhctrl.ocx beside the
 * library or along the library search path.
 * \param hWnd the owner window, handed to the engine
 * \param pszFile the help file
 * \param uCommand 0x000F (help context) shows the topic of context number dwData; any other shows the file
 * \param dwData the context number for 0x000F
 * \return TRUE when pszFile is not null (the engine was asked), whatever it
 *         made of it; FALSE, with nothing asked, for a null pszFile
 */
DOZ_API BYTE DoHtmlHelp(HWND hWnd, const char* pszFile, UINT uCommand, DWORD_PTR dwData);

#ifdef __cplusplus
}
#endif

#endif /* DOZ_ARIV32_H */
