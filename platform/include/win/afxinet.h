// afxinet.h - the internet client: FTP and HTTP over sockets.
//
// Ownership: an internet session outlives nothing it hands out. Connections,
// find objects and files keep the shared state they need, so deleting the
// session (which closes every connection opened through it) or a connection
// never leaves another object dangling; such an object then fails cleanly.
//
// Errors: operations answering BOOL return FALSE and set the thread's last
// error (12003 with the server's reply kept for GetLastResponse when the server
// refused a command). Operations answering an object throw CInternetException
// by value. Either way the failure's reply also becomes the thread's last
// response (InternetLastResponse below). CFtpFileFind::FindFile answers FALSE with ERROR_NO_MORE_FILES when
// nothing matches and throws when the listing itself failed.
//
// A lost FTP connection (the server closed or reset it, said 421, stopped
// answering, or broke the order of its replies) fails the operation that
// found it, is announced closed, and fails every later operation on it with
// ERROR_INTERNET_CONNECTION_ABORTED; a new connection is needed.
#pragma once

#include <win/afx.h>

#include <cstdint>
#include <memory>
#include <string>

typedef uint16_t INTERNET_PORT;
typedef uintptr_t DWORD_PTR;

// ---- Constants ----
constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
constexpr INTERNET_PORT INTERNET_DEFAULT_FTP_PORT = 21;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD INTERNET_FLAG_EXISTING_CONNECT = 0x20000000;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_PASSIVE = 0x08000000;
// OpenRequest: the request goes over TLS (https), the certificate verified.
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
// This layer's own CFtpFileFind::FindFile flag: the listing holds the names
// starting with "." too, which a plain LIST leaves out on some servers.
constexpr DWORD FTP_FIND_DOT_NAMES = 0x00000100;

constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_CONNECT_RETRIES = 3;
constexpr DWORD INTERNET_OPTION_CONNECT_BACKOFF = 4;
constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
constexpr DWORD INTERNET_OPTION_DATA_SEND_TIMEOUT = 7;
constexpr DWORD INTERNET_OPTION_DATA_RECEIVE_TIMEOUT = 8;

constexpr DWORD FTP_TRANSFER_TYPE_ASCII = 1;
constexpr DWORD FTP_TRANSFER_TYPE_BINARY = 2;
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;

constexpr DWORD INTERNET_STATUS_RESOLVING_NAME = 10;
constexpr DWORD INTERNET_STATUS_NAME_RESOLVED = 11;
constexpr DWORD INTERNET_STATUS_CONNECTING_TO_SERVER = 20;
constexpr DWORD INTERNET_STATUS_CONNECTED_TO_SERVER = 21;
constexpr DWORD INTERNET_STATUS_SENDING_REQUEST = 30;
constexpr DWORD INTERNET_STATUS_REQUEST_SENT = 31;
constexpr DWORD INTERNET_STATUS_RECEIVING_RESPONSE = 40;
constexpr DWORD INTERNET_STATUS_RESPONSE_RECEIVED = 41;
constexpr DWORD INTERNET_STATUS_CLOSING_CONNECTION = 50;
constexpr DWORD INTERNET_STATUS_CONNECTION_CLOSED = 51;
constexpr DWORD INTERNET_STATUS_HANDLE_CREATED = 60;
constexpr DWORD INTERNET_STATUS_HANDLE_CLOSING = 70;
constexpr DWORD INTERNET_STATUS_REQUEST_COMPLETE = 100;
constexpr DWORD INTERNET_STATUS_REDIRECT = 110;
// This layer's own: how a connection is protected, as a text that starts with
// one of "encrypted and verified: ", "encrypted but NOT verified: ",
// "partly encrypted: " or "not encrypted: " and says the details after it.
// Sent once per FTP control connection (when it is settled, after the log-in)
// and per https request.
constexpr DWORD INTERNET_STATUS_CONNECTION_SECURITY = 150;

// How well an FTP connection is protected (CFtpConnection::GetProtection),
// and the least a caller accepts of a new one (GetFtpConnection's
// dwMinProtection); each level includes the ones before it.
constexpr DWORD FTP_PROTECTION_NONE = 0;       // plain FTP
constexpr DWORD FTP_PROTECTION_ENCRYPTED = 1;  // the control connection (and so the password) is encrypted
constexpr DWORD FTP_PROTECTION_VERIFIED = 2;   // encrypted, and the server's certificate verified

constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_RAW_HEADERS_CRLF = 22;
constexpr DWORD HTTP_ADDREQ_FLAG_ADD_IF_NEW = 0x10000000;
constexpr DWORD HTTP_ADDREQ_FLAG_ADD = 0x20000000;
constexpr DWORD HTTP_ADDREQ_FLAG_REPLACE = 0x80000000;

// Service types of AfxParseURL.
constexpr DWORD AFX_INET_SERVICE_FTP = 1;
constexpr DWORD AFX_INET_SERVICE_HTTP = 3;
constexpr DWORD AFX_INET_SERVICE_HTTPS = 4;
constexpr DWORD AFX_INET_SERVICE_UNK = 0x1000;

class CFtpConnection;
class CHttpConnection;

// ---- Exceptions ----
class CInternetException : public CException {
public:
    explicit CInternetException(DWORD dwError, std::string text = {});
    std::string ErrorText() const override;

    // What the server or the layer said about the error. ErrorText appends
    // it to the error's own text, except for ERROR_INTERNET_EXTENDED_ERROR,
    // whose detail is the server's reply, kept as the thread's last response.
    const std::string& Detail() const { return m_text; }

    DWORD m_dwError;
    DWORD_PTR m_dwContext = 1;

private:
    std::string m_text;
};

// ---- The thread's last response ----
// What made the last failure of an operation of this client on the calling
// thread: for ERROR_INTERNET_EXTENDED_ERROR the reply of the command that
// failed (every line, codes included), or the layer's own account where it
// found the fault itself (a malformed reply, a listing over its bounds);
// empty after a failure of another kind. Commands that succeed, and the
// clean-up an operation does after its failure (an abort, a goodbye), leave
// it alone, so it answers for the failure that the thread's last error names.
std::string InternetLastResponse();
// Puts back a response taken earlier, or sets one for a failure the caller
// found itself.
void InternetSetLastResponse(std::string text);

// ---- Session ----
namespace inet {
struct SessionCore;  // shared with every object opened through the session
}

class CInternetSession {
public:
    explicit CInternetSession(const char* pstrAgent = nullptr, DWORD_PTR dwContext = 1,
                              DWORD dwAccessType = INTERNET_OPEN_TYPE_PRECONFIG, const char* pstrProxyName = nullptr,
                              const char* pstrProxyBypass = nullptr, DWORD dwFlags = 0);
    // Closes the session, and with it every connection opened through it.
    virtual ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    BOOL EnableStatusCallback(BOOL bEnable = TRUE);
    // Milliseconds for the time-outs; a value of 0 keeps the default.
    BOOL SetOption(DWORD dwOption, DWORD dwValue, DWORD dwFlags = 0);
    BOOL QueryOption(DWORD dwOption, DWORD& dwValue) const;

    // Connects and logs in; the caller owns the result. Throws CInternetException.
    //
    // dwMinProtection (an FTP_PROTECTION_ level) is the least protection the
    // connection may have, whatever DOZ_ARIV32_FTP_TLS says: for a caller
    // that had this server encrypted before and will not step down, since a
    // network that strips AUTH TLS from FEAT, or answers it in the server's
    // place, would otherwise get the password in the clear. Above NONE,
    // AUTH TLS is asked whatever FEAT lists (under off too); a refusal, no
    // answer or a failed handshake fails the connect with
    // ERROR_FTP_TLS_REQUIRED, the text saying why, and nothing is tried
    // again in the clear. VERIFIED also fails it when the certificate does
    // not verify; ENCRYPTED leaves that to the policy (auto accepts such a
    // certificate and says so). Data connections are not part of the level:
    // they are protected as the policy and the server's PROT P reply say.
    CFtpConnection* GetFtpConnection(const char* pstrServer, const char* pstrUserName = nullptr,
                                     const char* pstrPassword = nullptr,
                                     INTERNET_PORT nPort = INTERNET_INVALID_PORT_NUMBER, BOOL bPassive = FALSE,
                                     DWORD dwMinProtection = FTP_PROTECTION_NONE);
    // Makes the connection object (no traffic until a request is sent); the caller owns it. Throws.
    CHttpConnection* GetHttpConnection(const char* pstrServer, INTERNET_PORT nPort = INTERNET_INVALID_PORT_NUMBER,
                                       const char* pstrUserName = nullptr, const char* pstrPassword = nullptr);
    virtual void Close();

    // Called with every status notification while callbacks are enabled, on
    // the thread that does the work.
    virtual void OnStatusCallback(DWORD_PTR dwContext, DWORD dwInternetStatus, void* lpvStatusInformation,
                                  DWORD dwStatusInformationLength);

    DWORD_PTR GetContext() const { return m_dwContext; }
    const std::shared_ptr<inet::SessionCore>& Core() const { return m_core; }

private:
    DWORD_PTR m_dwContext;
    std::shared_ptr<inet::SessionCore> m_core;
};

// ---- Process-wide defaults ----
typedef void* HINTERNET;

// With a null handle: sets, for the whole process, the option's value that
// internet sessions created afterwards start with (sessions that exist keep
// theirs). Options: the time-outs (INTERNET_OPTION_CONNECT_TIMEOUT, _SEND_,
// _RECEIVE_, _DATA_SEND_ and _DATA_RECEIVE_TIMEOUT; milliseconds, 0 puts the
// built-in 60 seconds back), INTERNET_OPTION_CONNECT_RETRIES and
// INTERNET_OPTION_CONNECT_BACKOFF (milliseconds). lpBuffer points to the
// DWORD value and dwBufferLength is its size. FALSE with ERROR_INVALID_PARAMETER
// for any handle but null or a missing or mis-sized buffer, with
// ERROR_INTERNET_INVALID_OPTION for another option. Thread-safe.
BOOL InternetSetOption(HINTERNET hInternet, DWORD dwOption, void* lpBuffer, DWORD dwBufferLength);
// With a null handle: the process-wide value of the option, as a DWORD in
// lpBuffer (*lpdwBufferLength in: its size, out: 4). Errors as above, and
// ERROR_INSUFFICIENT_BUFFER for a buffer smaller than a DWORD.
BOOL InternetQueryOption(HINTERNET hInternet, DWORD dwOption, void* lpBuffer, DWORD* lpdwBufferLength);

// ---- Connections ----
class CInternetConnection {
public:
    virtual ~CInternetConnection();
    CInternetConnection(const CInternetConnection&) = delete;
    CInternetConnection& operator=(const CInternetConnection&) = delete;

    virtual void Close() = 0;
    const std::string& GetServerName() const { return m_strServerName; }
    INTERNET_PORT GetPort() const { return m_nPort; }

protected:
    CInternetConnection(std::string server, INTERNET_PORT port) : m_strServerName(std::move(server)), m_nPort(port) {}

private:
    std::string m_strServerName;
    INTERNET_PORT m_nPort;
};

// A byte stream of a remote file or an HTTP response.
class CInternetFile {
public:
    virtual ~CInternetFile() = default;
    CInternetFile(const CInternetFile&) = delete;
    CInternetFile& operator=(const CInternetFile&) = delete;

    // Up to nCount bytes; 0 at the end, which for FTP is reached only once the
    // server confirmed the transfer. Throws CInternetException (for FTP, a
    // failure after some bytes of the call arrived hands those out first and
    // is thrown by the next call, so a caller keeps all that arrived).
    virtual UINT Read(void* lpBuf, UINT nCount) = 0;
    // Throws CInternetException.
    virtual void Write(const void* lpBuf, UINT nCount) = 0;
    // Ends the transfer; for an FTP upload this waits for the server's
    // confirmation and throws CInternetException without it.
    virtual void Close() = 0;

protected:
    CInternetFile() = default;
};

namespace inet {
struct FtpCore;  // the control connection, shared with finds and files
}

class CFtpConnection : public CInternetConnection {
public:
    CFtpConnection(std::shared_ptr<inet::FtpCore> core, std::string server, INTERNET_PORT port);
    ~CFtpConnection() override;

    BOOL GetFile(const char* pstrRemoteFile, const char* pstrLocalFile, BOOL bFailIfExists = TRUE,
                 DWORD dwAttributes = FILE_ATTRIBUTE_NORMAL, DWORD dwFlags = FTP_TRANSFER_TYPE_BINARY,
                 DWORD_PTR dwContext = 1);
    BOOL PutFile(const char* pstrLocalFile, const char* pstrRemoteFile, DWORD dwFlags = FTP_TRANSFER_TYPE_BINARY,
                 DWORD_PTR dwContext = 1);
    // GENERIC_READ or GENERIC_WRITE; the caller owns the stream. Throws CInternetException.
    CInternetFile* OpenFile(const char* pstrFileName, DWORD dwAccess = GENERIC_READ,
                            DWORD dwFlags = FTP_TRANSFER_TYPE_BINARY, DWORD_PTR dwContext = 1);
    // An upload stream whose bytes go to the end of the remote file (APPE):
    // a break in the transfer can cut only what this stream adds. Most
    // servers make a missing file, so a caller that must not make one looks
    // first. The caller owns the stream. Throws CInternetException; with
    // ERROR_NOT_SUPPORTED when the server does not take APPE: it answered it
    // 500 or 502 (not understood, not implemented) and its FEAT does not list
    // it. The connection remembers that and later calls fail the same way
    // without asking again. Any other refusal, and any refusal from a server
    // whose FEAT lists APPE, is ERROR_INTERNET_EXTENDED_ERROR as for OpenFile.
    CInternetFile* OpenFileToAppend(const char* pstrFileName, DWORD dwFlags = FTP_TRANSFER_TYPE_BINARY,
                                    DWORD_PTR dwContext = 1);

    // ---- Going on with a broken transfer ----
    // Whether a transfer may start at an offset of the file on this
    // connection: FEAT lists REST STREAM and the server has not refused REST
    // since. Asks the server nothing.
    BOOL OffersRestart() const;
    // RETR from byte qwOffset of the remote file on (REST qwOffset first when
    // it is not 0), written to the open file at its current position; TRUE
    // once the server confirmed the end. What arrived before a failure stays
    // written, so the file's length tells where a later call goes on. FALSE
    // with ERROR_NOT_SUPPORTED when the server refused REST (nothing was
    // retrieved; the connection asks REST no more), otherwise as GetFile.
    BOOL GetFileFrom(const char* pstrRemoteFile, CFile& file, uint64_t qwOffset,
                     DWORD dwFlags = FTP_TRANSFER_TYPE_BINARY);
    // STOR of the local file from byte qwOffset on, with REST qwOffset first
    // when it is not 0, so the server writes from that byte of the remote
    // file. qwSent: the bytes handed to the data connection, also after a
    // failure (the server holds no more of them). Fails as GetFileFrom.
    BOOL PutFileFrom(const char* pstrLocalFile, const char* pstrRemoteFile, uint64_t qwOffset, uint64_t& qwSent,
                     DWORD dwFlags = FTP_TRANSFER_TYPE_BINARY);
    // OpenFile for reading from byte qwOffset of the file on (REST before
    // RETR when it is not 0). Throws CInternetException; ERROR_NOT_SUPPORTED
    // when the server refused REST.
    CInternetFile* OpenFileAt(const char* pstrFileName, uint64_t qwOffset, DWORD dwFlags = FTP_TRANSFER_TYPE_BINARY);
    // MDTM: the modification time of the remote file as the server gives it
    // ("YYYYMMDDHHMMSS", at times with a fraction). FALSE with
    // ERROR_NOT_SUPPORTED when the server offers no MDTM, ERROR_FILE_NOT_FOUND
    // when it refuses it for the file, otherwise as other commands.
    BOOL GetFileModified(const char* pstrRemoteFile, std::string& strStamp);

    BOOL Remove(const char* pstrFileName);
    BOOL Rename(const char* pstrExisting, const char* pstrNew);
    BOOL CreateDirectory(const char* pstrDirName);
    BOOL RemoveDirectory(const char* pstrDirName);
    BOOL SetCurrentDirectory(const char* pstrDirName);
    BOOL GetCurrentDirectory(std::string& strDirName) const;
    // lpdwLen: in the buffer's size, out the text's length.
    BOOL GetCurrentDirectory(char* pstrDirName, DWORD* lpdwLen) const;
    // The current folder as the connection knows it: asked with PWD only
    // when no PWD has named it since the log-in or the last
    // SetCurrentDirectory, so a caller that resolves names against it on
    // every command costs the server one PWD per connection.
    BOOL GetKnownCurrentDirectory(std::string& strDirName) const;
    void Close() override;

    // TRUE while the connection is logged in and neither closed nor lost.
    // Callable from any thread at any time; it never blocks. While no
    // operation holds the connection it also looks at the control connection
    // without waiting: a server that has closed it or announced that it is
    // closing (421) makes the connection lost, with the closing notifications
    // (INTERNET_STATUS_CLOSING_CONNECTION, then _CONNECTION_CLOSED: sent once
    // per connection however it ends, by whichever thread finds the loss),
    // and the answer FALSE.
    BOOL IsConnected() const;
    // TRUE when the connection can be handed to another user as it is: logged
    // in, neither closed nor lost (a time-out loses it), no transfer on it
    // ever abandoned or failed (the stop of a transfer, its data time-out, a
    // refusal at its end), no reply owed, no file stream open and no
    // operation holding it. Never blocks; does not look at the socket
    // (IsConnected does).
    BOOL IsIdle() const;
    // Replies the server has given on the connection so far: unchanged
    // across a user's first command when that command got no answer.
    uint64_t RepliesRead() const;

    // The last reply of the server, all its lines.
    std::string GetLastResponse() const;
    // How the connection is protected: an FTP_PROTECTION_ level, and the text
    // it announced with INTERNET_STATUS_CONNECTION_SECURITY. Fixed once
    // GetFtpConnection has returned it.
    DWORD GetProtection() const;
    std::string GetSecurity() const;
    const std::shared_ptr<inet::FtpCore>& Core() const { return m_core; }

private:
    std::shared_ptr<inet::FtpCore> m_core;
};

// ---- Finding files ----
class CFileFind {
public:
    CFileFind() = default;
    virtual ~CFileFind() = default;
    CFileFind(const CFileFind&) = delete;
    CFileFind& operator=(const CFileFind&) = delete;

    // Makes the next entry current; FALSE when that entry is the last one.
    virtual BOOL FindNextFile() = 0;
    virtual void Close() = 0;

    std::string GetFileName() const;
    uint64_t GetLength() const;
    BOOL MatchesMask(DWORD dwMask) const;
    BOOL IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }
    BOOL IsDots() const;
    BOOL GetCreationTime(CTime& refTime) const;
    BOOL GetLastAccessTime(CTime& refTime) const;
    BOOL GetLastWriteTime(CTime& refTime) const;

    // One entry of a listing.
    struct Entry {
        std::string name;
        uint64_t size = 0;
        DWORD attributes = 0;  // FILE_ATTRIBUTE_* bits
        std::time_t modified = 0;
        std::time_t created = 0;   // falls back to modified
        std::time_t accessed = 0;  // falls back to modified
        bool hasTime = false;
    };

protected:
    const Entry* m_pCurrent = nullptr;
};

// Takes a search's entries one at a time as a find reads them
// (CFtpFileFind::FindEach).
class CFileFindVisitor {
public:
    virtual ~CFileFindVisitor() = default;
    // The find's current entry is the one found, read with its accessors; it
    // is valid for the call only. The call runs while the find's connection
    // is busy with the listing, so it must not use that connection. FALSE,
    // with a reason as the last error, ends the search.
    virtual BOOL OnFound(const CFileFind& find) = 0;
};

class CFtpFileFind : public CFileFind {
public:
    explicit CFtpFileFind(CFtpConnection* pConnection, DWORD_PTR dwContext = 1);
    ~CFtpFileFind() override;

    // A path or a pattern ("*" and "?" in the last part; "*.*" matches every
    // name). Without a pattern: the entries of a folder, or the one entry of a
    // file. dwFlags: FTP_FIND_DOT_NAMES asks a server without MLSD for its
    // listing with "LIST -a", falling back to a plain LIST where the server
    // does not take the option. Throws CInternetException when the listing
    // fails.
    BOOL FindFile(const char* pstrName = nullptr, DWORD dwFlags = INTERNET_FLAG_RELOAD);
    // The same search, each entry handed to visitor as it arrives and none
    // kept, so a listing of any length costs the find one entry. TRUE when
    // the search ran to its end, whether it found anything or not; FALSE,
    // with the visitor's last error, when the visitor ended it (the rest of
    // the listing is abandoned). Throws CInternetException as FindFile does.
    // The find is left without a current entry.
    BOOL FindEach(const char* pstrName, DWORD dwFlags, CFileFindVisitor& visitor);

    // This layer's own questions about one path itself, for a caller that
    // must not take another name's entry for it (a folder's listing shows
    // names the server may tell apart by case alone, and may leave some out).
    // They use the find's connection; the find is left without results.
    //
    // MLST: the facts the server gives for the path, made the current entry
    // (no FindNextFile needed): its name as the server shows it (which may
    // differ in letter case on a server whose names do not tell case apart),
    // folder bit, length and times. FALSE with ERROR_NOT_SUPPORTED, and
    // nothing sent, when the server's FEAT offers no MLST (or the server
    // refused it as unknown before); FALSE with ERROR_FILE_NOT_FOUND when the
    // server answers that there is no such path (450, 550, 501). Throws
    // CInternetException when the server could not be asked, refused in
    // another way, or answered with the facts of another path.
    BOOL FindPathFacts(const char* pstrPath);
    // SIZE, in binary type: the length of the file at the path. FALSE with
    // ERROR_FILE_NOT_FOUND when the server refuses it for the path (450, 550,
    // 501: no such file, and on most servers also a folder or a file it will
    // not serve: the refusal does not tell which); FALSE with
    // ERROR_NOT_SUPPORTED when the server does not know SIZE (500, 502, 504;
    // not asked again on this connection). Throws CInternetException when the
    // server could not be asked, refused otherwise, or answered no length.
    BOOL GetPathSize(const char* pstrPath, uint64_t& qwSize);
    // CWD: whether the server lets the connection into the folder at the
    // path, the connection left in the folder it stood in (CWD there and
    // back, with one PWD first when the connection does not know its folder
    // yet). FALSE with ERROR_FILE_NOT_FOUND when the server refuses (450,
    // 550, 501: no such folder, a file, or a folder it will not let the user
    // into: the refusal does not tell which); FALSE with ERROR_NOT_SUPPORTED
    // when it does not take CWD (500, 502, 504). Throws CInternetException
    // when the server could not be asked, refused otherwise, or refused the
    // way back (the connection is then given up). bComeBack FALSE leaves the
    // connection in the folder (no PWD, no way back), for a caller that
    // names everything by its absolute path from then on.
    BOOL VisitFolder(const char* pstrPath, BOOL bComeBack = TRUE);
    BOOL FindNextFile() override;
    void Close() override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// ---- HTTP ----
class CHttpFile;

class CHttpConnection : public CInternetConnection {
public:
    enum { HTTP_VERB_POST = 0, HTTP_VERB_GET = 1, HTTP_VERB_HEAD = 2 };

    CHttpConnection(std::shared_ptr<inet::SessionCore> session, std::string server, INTERNET_PORT port);
    ~CHttpConnection() override;

    // The caller owns the request. Throws CInternetException (CR, LF or
    // control characters in the object are refused).
    CHttpFile* OpenRequest(int nVerb, const char* pstrObjectName, const char* pstrReferer = nullptr,
                           DWORD_PTR dwContext = 1, const char** ppstrAcceptTypes = nullptr,
                           const char* pstrVersion = nullptr, DWORD dwFlags = INTERNET_FLAG_EXISTING_CONNECT);
    CHttpFile* OpenRequest(const char* pstrVerb, const char* pstrObjectName, const char* pstrReferer = nullptr,
                           DWORD_PTR dwContext = 1, const char** ppstrAcceptTypes = nullptr,
                           const char* pstrVersion = nullptr, DWORD dwFlags = INTERNET_FLAG_EXISTING_CONNECT);
    void Close() override;

    const std::shared_ptr<inet::SessionCore>& Session() const { return m_session; }

private:
    std::shared_ptr<inet::SessionCore> m_session;
    bool m_closed = false;
};

class CHttpFile : public CInternetFile {
public:
    ~CHttpFile() override;

    BOOL AddRequestHeaders(const char* pstrHeaders, DWORD dwFlags = HTTP_ADDREQ_FLAG_ADD_IF_NEW, int dwHeadersLen = -1);
    // Sends the request and reads the status line and headers. Throws CInternetException.
    BOOL SendRequest(const char* pstrHeaders = nullptr, DWORD dwHeadersLen = 0, void* lpOptional = nullptr,
                     DWORD dwOptionalLen = 0);
    BOOL QueryInfoStatusCode(DWORD& dwStatusCode) const;
    // HTTP_QUERY_RAW_HEADERS_CRLF: the status line and headers as received.
    BOOL QueryInfo(DWORD dwInfoLevel, std::string& str) const;
    BOOL QueryInfo(DWORD dwInfoLevel, char* lpvBuffer, DWORD* lpdwBufferLength) const;
    // The body's length from Content-Length, 0 when unknown.
    uint64_t GetLength() const;
    UINT Read(void* lpBuf, UINT nCount) override;
    void Write(const void* lpBuf, UINT nCount) override;
    void Close() override;

private:
    friend class CHttpConnection;
    struct Impl;
    explicit CHttpFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Splits "scheme://[user[:pass]@]server[:port]/object". FALSE for a malformed
// URL; the service type is then AFX_INET_SERVICE_UNK where the scheme is unknown.
BOOL AfxParseURL(const char* pstrURL, DWORD& dwServiceType, std::string& strServer, std::string& strObject,
                 INTERNET_PORT& nPort);
