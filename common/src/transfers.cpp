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
#include <win/local_files.h>
#include <win/winbase.h>

#include <memory>
#include <string>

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

RemoteStamp StampRemoteFile(CFtpConnection& connection, const char* pszServerPath) {
    RemoteStamp stamp;
    stamp.qwLength = RemoteFileLength(connection, pszServerPath);
    if (!connection.GetFileModified(pszServerPath, stamp.strModified)) stamp.strModified.clear();
    return stamp;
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

// After a failed download (which downloads an empty remote file as an empty
// local one by itself): a local file that was there already counts only when
// it is empty and the remote file is known to be empty too, so no local file
// of other content is ever taken for the download. As after every fallback
// that found the remote file empty or could not learn its length, the
// host's record is cleared. bLocalIsOurs: the file under the local name is
// the download's own part, kept for the next attempt: it was not there
// before, so it never counts.
bool DownloadFallback(TQVIP& session, CFtpConnection& connection, const char* pszServerPath, const char* pszLocalPath,
                      bool bLocalIsOurs) {
    const FailureCause cause = FailureCause::Current();
    const std::optional<uint64_t> remote = RemoteFileLength(connection, pszServerPath);
    if (remote && *remote != 0) {
        cause.Restore();
        return false;
    }
    bool bSuccess = false;
    const DWORD dwAttributes = GetFileAttributesA(pszLocalPath);
    if (remote && !bLocalIsOurs && dwAttributes != INVALID_FILE_ATTRIBUTES &&
        (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        const std::optional<uint64_t> local = LocalFileLength(pszLocalPath);
        bSuccess = local && *local == 0;
    }
    ClearErrorInfo(session.ReportRecord());
    // The cause stays for the call's report.
    if (bSuccess) {
        SetLastError(0);
    } else {
        cause.Restore();
    }
    return bSuccess;
}

// What the attempts of one FTPDownloadFile keep between them, so that a
// transfer that broke goes on where it stopped: the new local file (under
// the local name, made exclusively as a fail-if-exists download makes it)
// with what arrived so far, and the remote file as it was when that began.
// A call that ends without the whole file deletes the part.
class DownloadPart {
public:
    DownloadPart() = default;
    DownloadPart(const DownloadPart&) = delete;
    DownloadPart& operator=(const DownloadPart&) = delete;
    ~DownloadPart() { Drop(); }

    // Makes the local file at the first attempt; FALSE (the cause as the last
    // error) when the name is taken or the file cannot be made.
    bool Make(const char* pszLocalPath) {
        if (m_bMade) return true;
        CFileException error(CFileException::none, 0);
        if (!m_file.Create(pszLocalPath, &error)) {
            SetLastError(error.m_lOsError != 0 ? static_cast<DWORD>(error.m_lOsError) : ERROR_GEN_FAILURE);
            return false;
        }
        m_bMade = true;
        return true;
    }
    bool IsMade() const { return m_bMade; }

    // Where this attempt begins: at the end of the part when the server can
    // restart transfers and its file is as it was when the part began (by
    // length and modification time), else at 0 with the part emptied. A
    // fresh start notes the remote file as it is now. Throws CFileException.
    uint64_t Resume(CFtpConnection& connection, const char* pszServerPath) {
        const bool bCanRestart = connection.OffersRestart() != FALSE;
        // The server's file as it is now: the part goes on only from the same file.
        if (m_qwArrived > 0 && bCanRestart && m_begun && m_begun->qwLength && m_qwArrived < *m_begun->qwLength &&
            StampRemoteFile(connection, pszServerPath) == *m_begun) {
            m_bPieced = true;
            return m_qwArrived;
        }
        StartOver();  // whatever the file holds goes, also after a failed local step
        m_begun.reset();
        // Noted only where a later attempt could go on from a part.
        if (bCanRestart) m_begun = StampRemoteFile(connection, pszServerPath);
        return 0;
    }

    // Empties the part, for a transfer from byte 0. Throws CFileException.
    void StartOver() {
        m_file.SetLength(0);
        m_file.Seek(0, CFile::begin);
        m_qwArrived = 0;
        m_bPieced = false;
    }

    // After a transfer, whether or not it ended well: what the part holds now.
    void NoteArrived() {
        try {
            m_qwArrived = m_file.Seek(0, CFile::current);
        } catch (const CFileException&) {
            m_qwArrived = 0;
            m_begun.reset();  // not known: the next attempt starts over
        }
    }

    // A whole file pieced from parts must have the length the server gave
    // for it; one transfer from its start is whole when the server confirmed it.
    bool IsWholeFile() const { return !m_bPieced || (m_begun && m_begun->qwLength == m_qwArrived); }

    // The whole file is in place: it stays.
    void Keep() { m_bKept = true; }
    // Deletes the part; the next attempt makes the file anew.
    void Discard() {
        Drop();
        m_bMade = false;
        m_bPieced = false;
        m_qwArrived = 0;
        m_begun.reset();
    }
    CFile& File() { return m_file; }

private:
    void Drop() {
        if (m_bMade && !m_bKept) m_file.Remove();
    }

    win::NewFile m_file;
    bool m_bMade = false;
    bool m_bKept = false;
    bool m_bPieced = false;       // the part holds more than one transfer's bytes
    uint64_t m_qwArrived = 0;     // bytes in the part
    std::optional<RemoteStamp> m_begun;  // the remote file when the part began
};

// The transfer of one download attempt into the part: from where it stands
// when the server can go on there, else from byte 0; a server that refuses
// REST after all is asked for the whole file in the same attempt.
bool ReceiveIntoPart(CFtpConnection& connection, const char* pszServerPath, DownloadPart& part) {
    try {
        const uint64_t qwOffset = part.Resume(connection, pszServerPath);
        bool bOk = connection.GetFileFrom(pszServerPath, part.File(), qwOffset) != FALSE;
        if (!bOk && qwOffset > 0 && GetLastError() == ERROR_NOT_SUPPORTED) {
            part.StartOver();
            bOk = connection.GetFileFrom(pszServerPath, part.File(), 0) != FALSE;
        }
        const FailureCause cause = FailureCause::Current();
        part.NoteArrived();
        if (bOk && !part.IsWholeFile()) {
            // The pieces do not add up to the file: the next attempt fetches it whole.
            part.StartOver();
            SetRefusal("The pieces received do not add up to the length the server gave for the file.");
            return false;
        }
        if (bOk) part.File().Close();
        if (bOk) {
            SetLastError(0);
        } else {
            cause.Restore();
        }
        return bOk;
    } catch (const CFileException& error) {
        // The part is no longer to be trusted: gone, as a failed download's file always went.
        part.Discard();
        SetLastError(error.m_lOsError != 0 ? static_cast<DWORD>(error.m_lOsError) : ERROR_GEN_FAILURE);
        return false;
    }
}

// One attempt of FTPDownloadFile, over a private connection of its own.
// Fail-if-exists: an existing local file is never overwritten.
bool DownloadAttempt(TQVIP& session, const char* pszServerPath, const char* pszLocalPath, DownloadPart& part) {
    const PrivateConnection connection(session);
    CFtpConnection* pConnection = connection.Connection();
    if (pConnection == nullptr) return false;
    if (part.Make(pszLocalPath) && ReceiveIntoPart(*pConnection, pszServerPath, part)) {
        part.Keep();
        return true;
    }
    return DownloadFallback(session, *pConnection, pszServerPath, pszLocalPath, part.IsMade());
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

// What the attempts of one FTPUploadFile keep between them, so that an
// upload that broke goes on where the server's file stands: how far the
// last attempt got at most, and the local file's length when it began.
struct UploadPart {
    uint64_t qwHandedOver = 0;  // the server holds no more of the file than this
    uint64_t qwLocalLength = 0;
    bool bPieced = false;  // the server's file holds more than one transfer's bytes
};

// Where an attempt's upload begins: where the server's file stands when the
// last attempt handed bytes over, the server can restart transfers and
// tells the length of its file, no more than that arrived, and the local
// file is as long as it was; else at 0.
uint64_t UploadOffset(CFtpConnection& connection, const char* pszServerPath, const char* pszLocalPath,
                      const UploadPart& part) {
    if (part.qwHandedOver == 0 || !connection.OffersRestart()) return 0;
    if (LocalFileLength(pszLocalPath) != part.qwLocalLength) return 0;
    const std::optional<uint64_t> remote = RemoteFileLength(connection, pszServerPath);
    // A server's file longer than what was sent is not this upload's part.
    if (!remote || *remote > part.qwHandedOver || *remote > part.qwLocalLength) return 0;
    return *remote;
}

// The upload of one attempt: from where the server's file stands when it
// can go on there, else from byte 0 (also when the server refuses REST
// after all); a file pieced from parts must have the local file's length.
bool SendFromPart(CFtpConnection& connection, const char* pszServerPath, const char* pszLocalPath, UploadPart& part) {
    uint64_t qwOffset = UploadOffset(connection, pszServerPath, pszLocalPath, part);
    if (qwOffset == 0) {
        part.qwLocalLength = LocalFileLength(pszLocalPath).value_or(0);
        part.bPieced = false;
    }
    uint64_t qwSent = 0;
    bool bOk = connection.PutFileFrom(pszLocalPath, pszServerPath, qwOffset, qwSent) != FALSE;
    if (!bOk && qwOffset > 0 && GetLastError() == ERROR_NOT_SUPPORTED) {
        qwOffset = 0;
        part.bPieced = false;
        bOk = connection.PutFileFrom(pszLocalPath, pszServerPath, 0, qwSent) != FALSE;
    }
    if (qwOffset > 0) part.bPieced = true;
    part.qwHandedOver = bOk ? 0 : qwOffset + qwSent;
    if (bOk && part.bPieced) {
        const FailureCause cause = FailureCause::Current();
        if (RemoteFileLength(connection, pszServerPath) != part.qwLocalLength) {
            // The pieces do not add up to the file: the next attempt sends it whole.
            SetRefusal("The file on the server does not have the length of the pieces sent.");
            return false;
        }
        cause.Restore();
    }
    return bOk;
}

// One attempt of FTPUploadFile. When PutFile fails, an empty local file
// still makes an empty remote file.
bool UploadAttempt(TQVIP& session, const char* pszServerPath, const char* pszLocalPath, UploadPart& part) {
    const PrivateConnection connection(session);
    CFtpConnection* pConnection = connection.Connection();
    if (pConnection == nullptr) return false;
    if (SendFromPart(*pConnection, pszServerPath, pszLocalPath, part)) return true;
    FailureCause cause = FailureCause::Current();
    const std::optional<uint64_t> local = LocalFileLength(pszLocalPath);
    bool bSuccess = false;
    if (local && *local == 0) {
        bSuccess = CreateEmptyRemoteFile(*pConnection, pszServerPath);
        if (!bSuccess) cause = FailureCause::Current();
        ClearErrorInfo(session.ReportRecord());
    }
    if (bSuccess) {
        SetLastError(0);
    } else {
        cause.Restore();
    }
    return bSuccess;
}

// The two calls' common part: the paths accepted, then the attempts, each
// beginning with the call's entry text. Every call answers the last
// attempt's result.
// attempt(szServerPath) is one attempt.
template <class Attempt>
BYTE RunWholeFileCall(TQVIP& session, const CallingCommand& command, const char* pszFirstShown,
                      const char* pszSecondShown, const char* pszRemotePath, const char* pszLocalPath, DWORD nRetries,
                      Attempt attempt) {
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
                                       return attempt(szServerPath) ? AttemptEnd::Succeeded : AttemptEnd::Failed;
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
    // The part that broken attempts leave goes on at the next; it is gone
    // when the call ends without the whole file.
    DownloadPart part;
    return RunWholeFileCall(*this, kCommand, pszRemotePath, pszLocalPath, pszRemotePath, pszLocalPath, nRetries,
                            [&](const char* pszServerPath) {
                                return DownloadAttempt(*this, pszServerPath, pszLocalPath, part);
                            });
}

BYTE TQVIP::FTPUploadFile(const char* pszRemotePath, const char* pszLocalPath, DWORD nRetries) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    static constexpr CallingCommand kCommand{.pszEntryFormat = "TQVIP::FTPUploadFile - IN: From '%s' to '%s'",
                                             .pszEntryNull = "TQVIP::FTPUploadFile - IN: 'NULL'",
                                             .bEntryPerAttempt = true,
                                             .pszFailureFormat = "TQVIP::FTPUploadFile from '%s'to '%s' failed!",
                                             .pszExitTrace = "TQVIP::FTPUploadFile - OUT"};
    // How far broken attempts got, for the next to go on from there.
    UploadPart part;
    return RunWholeFileCall(*this, kCommand, pszLocalPath, pszRemotePath, pszRemotePath, pszLocalPath, nRetries,
                            [&](const char* pszServerPath) {
                                return UploadAttempt(*this, pszServerPath, pszLocalPath, part);
                            });
}
