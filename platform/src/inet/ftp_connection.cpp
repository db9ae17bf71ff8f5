// ftp_connection.cpp - CFtpConnection: log-in through the session, and the
// commands on files and folders.
#include "ftp_control.h"
#include "ftp_data.h"
#include "ftp_file.h"
#include "ftp_list_transfer.h"
#include "ftp_transfer.h"

#include <cstring>

namespace {

using inet::FtpCore;
using inet::NetError;

// The low two bits pick the type. Only FTP_TRANSFER_TYPE_ASCII gives 'A'; every other value gives
// 'I'.
char TransferType(DWORD flags) { return (flags & 3) == FTP_TRANSFER_TYPE_ASCII ? 'A' : 'I'; }

// Runs one command of the connection: TRUE, or FALSE with the last error set.
template <class F>
BOOL Run(const std::shared_ptr<FtpCore>& core, F&& work) {
    // Only NetError is turned into FALSE; any other exception passes through to the caller.
    try {
        if (!core) throw NetError(ERROR_INVALID_HANDLE, "no connection");
        inet::WithCore(*core, work);
        // Request completion is notified only when the work finished without a NetError.
        core->Notify(INTERNET_STATUS_REQUEST_COMPLETE);
        return TRUE;
    } catch (const NetError& error) {
        // Sets the last error to the error's code. The thread's last response keeps the error's
        // text only for ERROR_INTERNET_EXTENDED_ERROR.
        inet::NoteFailure(error);
        return FALSE;
    }
}

// An empty string counts as missing, just like null.
bool Missing(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

// ---- The session's factory ----

CFtpConnection* CInternetSession::GetFtpConnection(const char* pstrServer, const char* pstrUserName,
                                                   const char* pstrPassword, INTERNET_PORT nPort, BOOL bPassive,
                                                   DWORD dwMinProtection) {
    // The factory throws CInternetException instead of returning null, both here and when log-in
    // fails.
    if (Core()->IsClosed()) throw CInternetException(ERROR_INVALID_HANDLE, "the internet session is closed");
    if (Missing(pstrServer)) throw CInternetException(ERROR_INVALID_PARAMETER, "no server name");
    // INTERNET_INVALID_PORT_NUMBER stands for the default FTP port.
    const INTERNET_PORT port = nPort == INTERNET_INVALID_PORT_NUMBER ? INTERNET_DEFAULT_FTP_PORT : nPort;
    auto core = std::make_shared<FtpCore>(Core(), bPassive != FALSE);
    try {
        // A null user name or password is passed on as an empty string.
        core->Open(pstrServer, port, pstrUserName ? pstrUserName : "", pstrPassword ? pstrPassword : "",
                   dwMinProtection);
    } catch (const NetError& error) {
        inet::NoteFailure(error);
        // NoteFailure runs before the throw, so a caller that catches can still read the last
        // error and response.
        throw CInternetException(error.code(), error.what());
    }
    // Handle created and request complete are notified only after Open succeeded.
    core->Notify(INTERNET_STATUS_HANDLE_CREATED);
    core->Notify(INTERNET_STATUS_REQUEST_COMPLETE);
    return new CFtpConnection(std::move(core), pstrServer, port);
}

// ---- CInternetConnection ----

CInternetConnection::~CInternetConnection() = default;

// ---- CFtpConnection ----

CFtpConnection::CFtpConnection(std::shared_ptr<inet::FtpCore> core, std::string server, INTERNET_PORT port)
    : CInternetConnection(std::move(server), port), m_core(std::move(core)) {}

// Destroying the connection closes it.
CFtpConnection::~CFtpConnection() { Close(); }

void CFtpConnection::Close() {
    // Without a core there is nothing to close and nothing is notified. Otherwise the closing
    // notice goes out before the core closes.
    if (!m_core) return;
    m_core->Notify(INTERNET_STATUS_HANDLE_CLOSING);
    m_core->Close();
}

// With no core the connection is neither connected nor idle.
BOOL CFtpConnection::IsConnected() const { return m_core && m_core->IsConnected() ? TRUE : FALSE; }

BOOL CFtpConnection::IsIdle() const { return m_core && m_core->IsIdle() ? TRUE : FALSE; }

uint64_t CFtpConnection::RepliesRead() const { return m_core ? m_core->RepliesRead() : 0; }

std::string CFtpConnection::GetLastResponse() const { return m_core ? m_core->LastResponse() : std::string(); }

DWORD CFtpConnection::GetProtection() const { return m_core ? m_core->Protection() : FTP_PROTECTION_NONE; }

std::string CFtpConnection::GetSecurity() const { return m_core ? m_core->Security() : std::string(); }

BOOL CFtpConnection::GetFile(const char* pstrRemoteFile, const char* pstrLocalFile, BOOL bFailIfExists,
                             DWORD dwAttributes, DWORD dwFlags, DWORD_PTR /*dwContext*/) {
    // Arguments are checked before Run, so a bad call fails without touching the connection and
    // without a completion notice.
    if (Missing(pstrRemoteFile) || Missing(pstrLocalFile)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Run(m_core, [&] {
        inet::DownloadToFile(*m_core, pstrRemoteFile, pstrLocalFile, bFailIfExists != FALSE, dwAttributes,
                             TransferType(dwFlags));
    });
}

BOOL CFtpConnection::PutFile(const char* pstrLocalFile, const char* pstrRemoteFile, DWORD dwFlags,
                             DWORD_PTR /*dwContext*/) {
    if (Missing(pstrRemoteFile) || Missing(pstrLocalFile)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Run(m_core, [&] { inet::UploadFromFile(*m_core, pstrLocalFile, pstrRemoteFile, TransferType(dwFlags)); });
}

CInternetFile* CFtpConnection::OpenFile(const char* pstrFileName, DWORD dwAccess, DWORD dwFlags,
                                        DWORD_PTR /*dwContext*/) {
    // Access must be exactly GENERIC_READ or GENERIC_WRITE. Both bits together, or none, are
    // rejected.
    const bool read = dwAccess == GENERIC_READ;
    try {
        if (!m_core) throw NetError(ERROR_INVALID_HANDLE, "no connection");
        if (Missing(pstrFileName) || (!read && dwAccess != GENERIC_WRITE)) {
            throw NetError(ERROR_INVALID_PARAMETER, "a file name and one of read or write access are needed");
        }
        // The file is returned from new, so the caller owns it. It holds its own shared_ptr to the
        // core.
        return new inet::FtpFile(m_core, read ? inet::Direction::Download : inet::Direction::Upload, pstrFileName,
                                 TransferType(dwFlags));
    } catch (const NetError& error) {
        inet::NoteFailure(error);
        throw CInternetException(error.code(), error.what());
    }
}

CInternetFile* CFtpConnection::OpenFileToAppend(const char* pstrFileName, DWORD dwFlags, DWORD_PTR /*dwContext*/) {
    try {
        if (!m_core) throw NetError(ERROR_INVALID_HANDLE, "no connection");
        if (Missing(pstrFileName)) throw NetError(ERROR_INVALID_PARAMETER, "a file name is needed");
        // The trailing true asks the upload to append rather than replace.
        return new inet::FtpFile(m_core, inet::Direction::Upload, pstrFileName, TransferType(dwFlags), true);
    } catch (const NetError& error) {
        inet::NoteFailure(error);
        throw CInternetException(error.code(), error.what());
    }
}

BOOL CFtpConnection::OffersRestart() const { return m_core && inet::OffersRestart(*m_core) ? TRUE : FALSE; }

BOOL CFtpConnection::GetFileFrom(const char* pstrRemoteFile, CFile& file, uint64_t qwOffset, DWORD dwFlags) {
    // The comma expression sets the last error and then yields FALSE.
    if (Missing(pstrRemoteFile)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    return Run(m_core, [&] { inet::DownloadInto(*m_core, pstrRemoteFile, file, qwOffset, TransferType(dwFlags)); });
}

BOOL CFtpConnection::PutFileFrom(const char* pstrLocalFile, const char* pstrRemoteFile, uint64_t qwOffset,
                                 uint64_t& qwSent, DWORD dwFlags) {
    // qwSent is zeroed before any check, so every early failure reports 0 bytes sent.
    qwSent = 0;
    if (Missing(pstrRemoteFile) || Missing(pstrLocalFile)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    return Run(m_core, [&] {
        inet::UploadFrom(*m_core, pstrLocalFile, pstrRemoteFile, qwOffset, TransferType(dwFlags), &qwSent);
    });
}

CInternetFile* CFtpConnection::OpenFileAt(const char* pstrFileName, uint64_t qwOffset, DWORD dwFlags) {
    try {
        if (!m_core) throw NetError(ERROR_INVALID_HANDLE, "no connection");
        if (Missing(pstrFileName)) throw NetError(ERROR_INVALID_PARAMETER, "a file name is needed");
        // A download that is not an append, starting at qwOffset.
        return new inet::FtpFile(m_core, inet::Direction::Download, pstrFileName, TransferType(dwFlags), false,
                                 qwOffset);
    } catch (const NetError& error) {
        inet::NoteFailure(error);
        throw CInternetException(error.code(), error.what());
    }
}

BOOL CFtpConnection::GetFileModified(const char* pstrRemoteFile, std::string& strStamp) {
    if (Missing(pstrRemoteFile)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    bool found = false;
    const BOOL asked = Run(m_core, [&] {
        const std::optional<std::string> stamp = inet::FetchModificationTime(*m_core, pstrRemoteFile);
        // An empty optional means the server gave no stamp for the file.
        found = stamp.has_value();
        if (found) strStamp = *stamp;
    });
    // The command itself succeeded (and completion was notified), but there was no stamp, so this
    // reports ERROR_FILE_NOT_FOUND.
    if (asked && !found) return SetLastError(ERROR_FILE_NOT_FOUND), FALSE;
    return asked;
}

BOOL CFtpConnection::Remove(const char* pstrFileName) {
    if (Missing(pstrFileName)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    return Run(m_core, [&] { m_core->Expect("DELE", pstrFileName); });
}

BOOL CFtpConnection::Rename(const char* pstrExisting, const char* pstrNew) {
    if (Missing(pstrExisting) || Missing(pstrNew)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    return Run(m_core, [&] {
        // Only the new name is checked, and before RNFR, so a bad name sends nothing to the
        // server.
        if (inet::HasControlBytes(pstrNew)) throw NetError(ERROR_INVALID_NAME, "control character in the new name");
        const inet::FtpReply reply = m_core->Command("RNFR", pstrExisting);
        // RNFR must answer 350 before RNTO may follow; any other reply goes to Refused.
        if (reply.code != 350) m_core->Refused(reply);
        m_core->Expect("RNTO", pstrNew);
    });
}

BOOL CFtpConnection::CreateDirectory(const char* pstrDirName) {
    if (Missing(pstrDirName)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    return Run(m_core, [&] { m_core->Expect("MKD", pstrDirName); });
}

BOOL CFtpConnection::RemoveDirectory(const char* pstrDirName) {
    if (Missing(pstrDirName)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    return Run(m_core, [&] { m_core->Expect("RMD", pstrDirName); });
}

BOOL CFtpConnection::SetCurrentDirectory(const char* pstrDirName) {
    if (Missing(pstrDirName)) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    return Run(m_core, [&] {
        // A relative name goes from where names resolve (ReturnIfAway), and
        // the folder reached is where they resolve from now on.
        try {
            m_core->Expect("CWD", pstrDirName);
        } catch (const inet::NetError&) {
            // Whatever the answer, the folder kept may no longer be the
            // current one; unless a visit had left it (the refusal did not move it).
            if (!m_core->awayFromCurrent) m_core->currentFolder.reset();
            // Rethrown, so Run records the failure and returns FALSE.
            throw;
        }
        // After a successful CWD the folder stays unknown until the next PWD, and names resolve
        // from the current folder again.
        m_core->currentFolder.reset();
        m_core->awayFromCurrent = false;
    });
}

BOOL CFtpConnection::GetCurrentDirectory(std::string& strDirName) const {
    return Run(m_core, [&] {
        const inet::FtpReply reply = m_core->Expect("PWD");
        // The folder is taken from the quoted part of the PWD reply and kept as the core's current
        // folder.
        strDirName = inet::QuotedPath(reply.text);
        m_core->currentFolder = strDirName;
    });
}

BOOL CFtpConnection::GetKnownCurrentDirectory(std::string& strDirName) const {
    // This function sends no command itself; the text is whatever KnownFolder gives.
    return Run(m_core, [&] { strDirName = m_core->KnownFolder(); });
}

BOOL CFtpConnection::GetCurrentDirectory(char* pstrDirName, DWORD* lpdwLen) const {
    if (pstrDirName == nullptr || lpdwLen == nullptr) return SetLastError(ERROR_INVALID_PARAMETER), FALSE;
    std::string folder;
    if (!GetCurrentDirectory(folder)) return FALSE;
    // The size counts the terminator: "/pub" needs 5. If *lpdwLen is 4, it is set to 5 and the
    // call fails.
    if (folder.size() + 1 > *lpdwLen) {
        *lpdwLen = static_cast<DWORD>(folder.size() + 1);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(pstrDirName, folder.c_str(), folder.size() + 1);
    *lpdwLen = static_cast<DWORD>(folder.size());
    return TRUE;
}
