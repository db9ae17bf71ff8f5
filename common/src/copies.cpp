// copies.cpp - FTPCpyFile and its worker: a runner command whose worker
// streams a remote file to the local disk (between two server paths through
// a temporary file that is uploaded afterwards) and reports progress per
// 4096-byte block; from the local disk to the server it uploads.
//
// A copy counts only when its data connection ended cleanly and the server
// confirmed it: a failed or stopped one answers no success that could be
// taken for the whole file, and leaves no local file that could pass for
// it. Lengths are 64-bit throughout; only the counts handed out in 32-bit
// fields carry their low 32 bits.
#include "copies.h"

#include "command_frame.h"
#include "ip_error.h"
#include "paths.h"
#include "private_connection.h"
#include "report.h"
#include "runner.h"
#include "temp_files.h"
#include "transfers.h"
#include "vizi.h"

#include <win/afx.h>
#include <win/afxinet.h>
#include <win/local_files.h>
#include <win/winbase.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace {

// What the host sees of a copy: progress after every block of this size.
constexpr UINT kProgressBlockSize = 4096;
// What moves between the data connection and the disk at a time.
constexpr UINT kDiskChunkSize = 256 * 1024;
// What the worker tells the method in dwValue: whether the whole file
// arrived, or the host's procedure stopped the copy.
constexpr DWORD kCopyNotWhole = 0;
constexpr DWORD kCopyWhole = 1;
constexpr DWORD kCopyStopped = 2;

thread_local bool t_lastCopyWhole = false;
thread_local bool t_lastCopyStopped = false;
// On the copy's worker: its host's procedure asked to stop the attempt
// under way (the procedure runs on the worker, so this is the copy's own).
thread_local bool t_stopAsked = false;

// A failed remote step: OnIPError as for any internet exception; its number
// stays the thread's last error.
void ReportRemoteException(TQVIP& session, const CInternetException& error, DWORD* pnRetries) {
    ReportInternetException(session, error, pnRetries);
    SetLastError(error.m_dwError);
}

// Copies a path into a 256-byte area. False, with the reason as the last
// error, when there is none (87), it is empty (87) or it does not fit (206).
bool CopyIntoArea(const char* pszPath, char (&szArea)[kServerPathSize]) {
    if (!AcceptPath(pszPath)) return false;
    std::strcpy(szArea, pszPath);
    return true;
}

// The progress of one copy: the host's procedure and the session's work
// area after every block.
class CopyProgress {
public:
    // qwDone: what arrived before, when the copy goes on from a part, so
    // the progress goes on from where it stood.
    CopyProgress(FtpThread& block, const char* pszShownPath, uint64_t qwLength, uint64_t qwDone = 0)
        : m_block(block), m_pszShownPath(pszShownPath), m_qwLength(qwLength), m_qwDone(qwDone) {}

    // Counts a block of nBytes; true when the procedure asks to stop.
    bool Block(UINT nBytes) {
        m_qwDone += nBytes;
        // 64-bit, so no size wraps it; a file that grew while it was read
        // shows no more than 100.
        const DWORD dwPercent =
            m_qwLength > 0 ? static_cast<DWORD>(std::min<uint64_t>(m_qwDone * 100 / m_qwLength, 100)) : 0;
        const CopyProgressProc pfnProgress = m_block.pfnProgress;
        const bool bStop = pfnProgress != nullptr && pfnProgress(m_pszShownPath, dwPercent, 0) != 0;
        PublishProgress(m_block, m_qwDone, m_qwLength);
        if (bStop) t_stopAsked = true;
        return bStop;
    }

private:
    FtpThread& m_block;
    const char* m_pszShownPath;
    uint64_t m_qwLength;
    uint64_t m_qwDone;
};

enum class StreamEnd { Whole, Stopped, Failed };

// Streams the remote file into the local one until the server's confirmed
// end, a stop or a failure (which went to OnIPError with the retry count).
StreamEnd StreamToLocal(FtpThread& block, CInternetFile& remote, CFile& local, CopyProgress& progress) {
    TQVIP& session = *block.pVIZI;
    const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kDiskChunkSize]);
    if (buffer == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return StreamEnd::Failed;
    }
    for (;;) {
        UINT nGot = 0;
        try {
            nGot = remote.Read(buffer.get(), kDiskChunkSize);  // 0 only once the server confirmed the end
        } catch (const CInternetException& error) {
            ReportRemoteException(session, error, block.pnRetries);
            return StreamEnd::Failed;
        }
        if (nGot == 0) return StreamEnd::Whole;
        try {
            local.Write(buffer.get(), nGot);
        } catch (const CFileException& error) {
            ReportFileException(session, error, block.pnRetries);
            return StreamEnd::Failed;
        }
        for (UINT nOffset = 0; nOffset < nGot; nOffset += kProgressBlockSize) {
            if (progress.Block(std::min(kProgressBlockSize, nGot - nOffset))) return StreamEnd::Stopped;
        }
    }
}

// The remote source as a stream; null when it cannot be opened (reported
// to OnIPError with the retry count).
std::unique_ptr<CInternetFile> OpenRemoteSource(FtpThread& block, CFtpConnection& connection,
                                                const char* pszServerPath) {
    try {
        std::unique_ptr<CInternetFile> file(
            connection.OpenFile(pszServerPath, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 1));
        if (file == nullptr) SetLastError(ERROR_INTERNET_INTERNAL_ERROR);
        return file;
    } catch (const CInternetException& error) {
        ReportRemoteException(*block.pVIZI, error, block.pnRetries);
        return nullptr;
    }
}

// The outcome of streaming a remote source into a local file.
struct StreamResult {
    bool bOk = false;     // nothing failed
    bool bWhole = false;  // the whole file, confirmed by the server, is in the local file
};

// The reason a local file could not be opened or made, as the last error.
void NoteLocalOpenFailure(const CFileException& error) {
    SetLastError(error.m_lOsError != 0 ? static_cast<DWORD>(error.m_lOsError) : ERROR_GEN_FAILURE);
}

// What the attempts of one copy from the server keep between them, so that
// a transfer that broke goes on where the local file stands: the local file
// (the destination's replacement, or the temporary file of a copy on the
// server), kept open with what arrived, and the remote file as it was when
// that began. Whatever is not settled when the copy ends is deleted.
struct CopyPart {
    win::ReplacementFile replacement;  // server to local disk
    std::optional<TempFile> temp;      // server to server
    CFile tempFile;
    uint64_t qwArrived = 0;
    std::optional<RemoteStamp> begun;  // none: the next transfer starts at 0
    bool bPieced = false;              // the local file holds more than one transfer's bytes

    // Closes and deletes what is left. Never throws.
    void Drop() {
        replacement.Abandon();
        tempFile.Abort();
        if (temp) temp->Remove();
        temp.reset();
        Forget();
    }
    // Nothing arrived that a later transfer could go on from.
    void Forget() {
        qwArrived = 0;
        begun.reset();
        bPieced = false;
    }
};

// Where this attempt's transfer begins in the local file: at its end when
// the server can restart transfers and its file is as it was when the part
// began (length and modification time), else at 0 with the part emptied (a
// fresh start notes the remote file as it is now). *pqwLength: the remote
// file's length, 0 when not learned. Throws CFileException.
uint64_t ResumePoint(CFtpConnection& connection, const char* pszServerSource, CFile& local, CopyPart& part,
                     uint64_t* pqwLength) {
    const bool bCanRestart = connection.OffersRestart() != FALSE;
    RemoteStamp now;
    if (bCanRestart) {
        now = StampRemoteFile(connection, pszServerSource);
    } else {
        now.qwLength = RemoteFileLength(connection, pszServerSource);
    }
    *pqwLength = now.qwLength.value_or(0);
    if (part.qwArrived > 0 && bCanRestart && part.begun && now.qwLength && now == *part.begun &&
        part.qwArrived < *now.qwLength) {
        part.bPieced = true;
        return part.qwArrived;
    }
    // Whatever the file holds (also after a failed local step) goes.
    local.SetLength(0);
    local.Seek(0, CFile::begin);
    part.Forget();
    if (bCanRestart) part.begun = now;
    return 0;
}

// The remote source as a stream from qwOffset on; a server that refuses REST
// after all gives the stream from byte 0, with *pqwOffset 0 and the part
// emptied. Null when it cannot be opened (reported to OnIPError with the
// retry count). Throws CFileException.
std::unique_ptr<CInternetFile> OpenRemoteFrom(FtpThread& block, CFtpConnection& connection, const char* pszServerPath,
                                              CFile& local, CopyPart& part, uint64_t* pqwOffset) {
    if (*pqwOffset > 0) {
        try {
            return std::unique_ptr<CInternetFile>(connection.OpenFileAt(pszServerPath, *pqwOffset));
        } catch (const CInternetException& error) {
            if (error.m_dwError != ERROR_NOT_SUPPORTED) {
                ReportRemoteException(*block.pVIZI, error, block.pnRetries);
                return nullptr;
            }
        }
        *pqwOffset = 0;
        local.SetLength(0);
        local.Seek(0, CFile::begin);
        const std::optional<RemoteStamp> begun = part.begun;
        part.Forget();
        part.begun = begun;
    }
    return OpenRemoteSource(block, connection, pszServerPath);
}

// Opens the remote source, streams into the local file (open already, the
// part of this copy), and ends both. A stream that stopped early ends
// without the server's confirmation; one that ran to its end must have it,
// and, pieced from parts, the length the server gave. After a failure the
// local file stays open with what arrived, for the next attempt.
StreamResult StreamRemoteFile(FtpThread& block, CFtpConnection& connection, const char* pszServerSource, CFile& local,
                              CopyPart& part) {
    TQVIP& session = *block.pVIZI;
    StreamResult result;
    StreamEnd end = StreamEnd::Failed;
    try {
        uint64_t qwLength = 0;
        uint64_t qwOffset = ResumePoint(connection, pszServerSource, local, part, &qwLength);
        const std::unique_ptr<CInternetFile> remote =
            OpenRemoteFrom(block, connection, pszServerSource, local, part, &qwOffset);
        if (remote == nullptr) return result;
        CopyProgress progress(block, pszServerSource, qwLength, qwOffset);
        end = StreamToLocal(block, *remote, local, progress);
        result.bOk = end != StreamEnd::Failed;
        try {
            remote->Close();
        } catch (const CInternetException& error) {
            if (end == StreamEnd::Whole) {
                ReportRemoteException(session, error, block.pnRetries);
                result.bOk = false;
            }
        }
        part.qwArrived = local.Seek(0, CFile::current);
        if (result.bOk && end == StreamEnd::Whole && part.bPieced &&
            !(part.begun && part.begun->qwLength == part.qwArrived)) {
            // The pieces do not add up to the file: the next attempt fetches it whole.
            part.begun.reset();
            SetRefusal("The pieces received do not add up to the length the server gave for the file.");
            ReportFailedAttempt(session, ERROR_INTERNET_EXTENDED_ERROR, block.pnRetries);
            result.bOk = false;
        }
    } catch (const CFileException& error) {
        ReportFileException(session, error, block.pnRetries);
        part.Forget();
        return result;
    }
    if (!result.bOk) return result;  // the part stays open for the next attempt
    try {
        local.Close();
    } catch (const CFileException& error) {
        ReportFileException(session, error, block.pnRetries);
        result.bOk = false;
    }
    part.Forget();
    result.bWhole = result.bOk && end == StreamEnd::Whole;
    return result;
}

// Puts the copy's new local file in its place, or drops it. The whole file
// always takes the destination's place; a part that a stop left takes it
// only where no file was there before (an existing file is never traded
// for a part of the new one); after a failure the part stays pending for
// the next attempt (the copy drops it when it ends). True when the new file
// is in place; a whole file that could not be put there is reported as the
// copy's failure.
bool SettleLocalFile(FtpThread& block, win::ReplacementFile& local, const StreamResult& result) {
    if (!result.bOk) return false;
    const bool bKeepPart = !result.bWhole && !local.TargetExisted();
    if (!result.bWhole && !bKeepPart) {
        local.Abandon();
        return false;
    }
    try {
        local.Commit();
        return true;
    } catch (const CFileException& error) {
        if (result.bWhole) ReportFileException(*block.pVIZI, error, block.pnRetries);
        local.Abandon();
        return false;
    }
}

// The paths of one copy, each in its 256-byte area.
struct CopyPaths {
    char szSource[kServerPathSize] = "";
    char szDestination[kServerPathSize] = "";
};

// What one attempt achieved.
struct CopyOutcome {
    bool bOk = false;
    bool bWhole = false;    // the destination holds the whole source
    bool bStopped = false;  // the host's procedure stopped it: no success, and not made again
};

// Server to local disk: into a new file beside the destination, which
// takes the destination's place only when the whole file arrived (or, after
// a stop, where no file was there). A failure leaves an existing file as it
// was and makes no file where there was none; what arrived stays in the
// new file for the next attempt to go on from.
CopyOutcome CopyToLocal(FtpThread& block, CFtpConnection& connection, const CopyPaths& paths, CopyPart& part) {
    CopyOutcome outcome;
    char szServerSource[kServerPathSize] = "";
    if (!ToServerPath(paths.szSource, szServerSource)) return outcome;
    // Made first, so that nothing is asked of the server for a file that
    // could not be stored.
    win::ReplacementFile& local = part.replacement;
    CFileException openError(CFileException::none, 0);
    StreamResult result;
    if (local.IsPending() || local.Create(paths.szDestination, &openError)) {
        result = StreamRemoteFile(block, connection, szServerSource, local, part);
    } else {
        NoteLocalOpenFailure(openError);
    }
    block.pVIZI->EndAccess();
    // A new file that could not be closed is no part to go on from.
    if (!result.bOk && local.IsPending() && !local.IsOpen()) local.Abandon();
    const bool bInPlace = SettleLocalFile(block, local, result);
    outcome.bOk = result.bOk && (bInPlace || !result.bWhole);
    outcome.bWhole = result.bWhole && bInPlace;
    return outcome;
}

// Server to server: into a temporary file, which is uploaded when it holds
// the whole source, and deleted then; after a failure it stays, open, for
// the next attempt to go on from (the copy deletes it when it ends).
CopyOutcome CopyOnServer(FtpThread& block, CFtpConnection& connection, const CopyPaths& paths, CopyPart& part) {
    CopyOutcome outcome;
    char szServerSource[kServerPathSize] = "";
    char szServerDestination[kServerPathSize] = "";
    if (!ToServerPath(paths.szSource, szServerSource) || !ToServerPath(paths.szDestination, szServerDestination)) {
        return outcome;
    }
    if (!part.temp) {
        part.temp.emplace(paths.szDestination);
        if (!part.temp->IsCreated()) {
            part.temp.reset();
            return outcome;
        }
        CFileException openError(CFileException::none, 0);
        if (!part.tempFile.Open(part.temp->Path(), CFile::modeWrite | CFile::typeBinary, &openError)) {
            NoteLocalOpenFailure(openError);
            part.Drop();
            return outcome;
        }
    }
    const StreamResult result = StreamRemoteFile(block, connection, szServerSource, part.tempFile, part);
    if (!result.bOk && !part.tempFile.IsOpen()) part.Drop();  // not closed whole: no part to go on from
    outcome.bOk = result.bOk;
    if (result.bWhole) {
        const InnerStep upload(*block.pVIZI);
        outcome.bOk = block.pVIZI->FTPUploadFile(szServerDestination, part.temp->Path(), *block.pnRetries) != FALSE;
        outcome.bWhole = outcome.bOk;
    }
    if (result.bOk) {
        // Uploaded, stopped or failed in the upload: the temporary file has done its part.
        const DWORD dwError = GetLastError();
        part.Drop();
        SetLastError(dwError);
    }
    return outcome;
}

// Local disk to server: the procedure is asked once, then the upload.
CopyOutcome CopyToServer(FtpThread& block, const CopyPaths& paths) {
    CopyOutcome outcome;
    const CopyProgressProc pfnProgress = block.pfnProgress;
    if (pfnProgress != nullptr && pfnProgress(paths.szSource, 0, 0) != 0) {
        t_stopAsked = true;  // before anything moved
        return outcome;
    }
    char szServerDestination[kServerPathSize] = "";
    if (!ToServerPath(paths.szDestination, szServerDestination)) return outcome;
    const InnerStep upload(*block.pVIZI);
    outcome.bOk = block.pVIZI->FTPUploadFile(szServerDestination, paths.szSource, *block.pnRetries) != FALSE;
    outcome.bWhole = outcome.bOk;
    return outcome;
}

// One attempt of FTPCpyFileThr on a private session, connection and find
// object of its own.
CopyOutcome CopyAttempt(FtpThread& block, const CopyPaths& paths, CopyPart& part) {
    TQVIP& session = *block.pVIZI;
    const PrivateConnection connection(session);
    if (!connection.IsOpen()) return {};
    const bool bRemoteSource = IsRemotePath(paths.szSource) != FALSE;
    const bool bRemoteDestination = IsRemotePath(paths.szDestination) != FALSE;
    if (bRemoteSource && bRemoteDestination) return CopyOnServer(block, *connection.Connection(), paths, part);
    if (bRemoteSource) return CopyToLocal(block, *connection.Connection(), paths, part);
    if (bRemoteDestination) return CopyToServer(block, paths);
    CopyOutcome nothingToMove;
    nothingToMove.bOk = true;  // two local paths: nothing is transferred
    return nothingToMove;
}

void TraceCopyEntry(TQVIP& session, const char* pszSource, const char* pszDestination) {
    if (pszSource != nullptr && pszDestination != nullptr) {
        session.LogLine("TQVIP::FTPCpyFileThr - IN: From '%s' to '%s'", pszSource, pszDestination);
    } else {
        session.LogLine("TQVIP::FTPCpyFileThr - IN: 'NULL'");
    }
}

// An attempt's outcome into the block; a failure ends as failureEnd says.
AttemptEnd CopyEnd(FtpThread& block, const CopyOutcome& outcome, AttemptEnd failureEnd) {
    block.bResult = outcome.bOk ? TRUE : FALSE;
    block.dwValue = outcome.bStopped ? kCopyStopped : outcome.bWhole ? kCopyWhole : kCopyNotWhole;
    return outcome.bOk ? AttemptEnd::Succeeded : failureEnd;
}

}  // namespace

bool LastCopyMovedWholeFile() { return t_lastCopyWhole; }

bool LastCopyStopped() { return t_lastCopyStopped; }

// Its attempts repeat 10 ms apart while the retry count lasts (within the
// session's bound); paths that cannot be copied reach no server and are not
// repeated, nor is a copy the host's procedure stopped (it fails with
// ERROR_CANCELLED, whatever it left behind). dwValue tells the
// method whether the whole file arrived or the copy was stopped.
DWORD FTPCpyFileThr(void* pParam) {
    if (pParam == nullptr) return 0;
    const FtpThread& run = *static_cast<FtpThread*>(pParam);
    CopyPaths paths;
    const bool bAccepted =
        CopyIntoArea(run.pszPath, paths.szSource) && CopyIntoArea(run.pszDestination, paths.szDestination);
    const DWORD dwRefusal = GetLastError();
    // What broken attempts leave, for the next to go on from; dropped
    // before the method hears of the copy's end.
    CopyPart part;
    const WorkerRules rules{.pszFailureFormat = "TQVIP::FTPCpyFileThr from '%s' to '%s' failed!",
                            .bPauseBeforeRepeat = true,
                            .bZeroRetriesAfterRepeats = false,
                            .pszRepeatTrace = "TQVIP::FTPCpyFileThr - TRY AGAIN!",
                            .reportSpot = DOZ_SOURCE_SPOT};
    return RunWorkerAttempts(
        pParam, rules,
        [&](FtpThread& block) {
            TraceCopyEntry(*block.pVIZI, block.pszPath, block.pszDestination);
            if (!bAccepted) {
                SetLastError(dwRefusal);
                return CopyEnd(block, {}, AttemptEnd::FailedForGood);
            }
            t_stopAsked = false;
            const CopyOutcome outcome = CopyAttempt(block, paths, part);
            if (t_stopAsked) {
                SetLastError(ERROR_CANCELLED);
                return CopyEnd(block, {.bStopped = true}, AttemptEnd::FailedForGood);
            }
            return CopyEnd(block, outcome, AttemptEnd::Failed);
        },
        [&](FtpThread&) {
            part.Drop();
            Trace("TQVIP::FTPCpyFileThr - OUT");
        });
}

BYTE TQVIP::FTPCpyFile(const char* pszSource, const char* pszDestination, CopyProgressProc pfnProgress, DWORD nRetries,
                       DWORD dwProgress1, DWORD dwProgress2) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    // Both paths must be there; an empty one fails in the worker.
    const bool bBothGiven = pszSource != nullptr && pszDestination != nullptr;
    // The block of the run, for the re-issue: a copy the host's procedure
    // stopped is not made again, even when OnProgress asked for it meanwhile.
    const FtpThread* pRun = nullptr;
    bool bReissued = false;
    const RunnerResult result = RunRunnerCommand(
        *this,
        {.pszEntryFormat = bBothGiven ? "TQVIP::FTPCpyFile - IN: From '%s' to '%s'" : "TQVIP::FTPCpyFile - IN: 'NULL'",
         .path = {.bEmptyAllowed = true},
         .pfnWorker = FTPCpyFileThr,
         .wait = RunnerWait::TransferProgress,
         .pszFailureFormat = "TQVIP::FTPCpyFile from '%s' to '%s' failed!",
         .pszExitTrace = "TQVIP::FTPCpyFile - OUT"},
        {.pszPath = pszSource,
         .pszSecondPath = pszDestination,
         .pnRetries = &nRetries,
         .dwProgress1 = dwProgress1,
         .dwProgress2 = dwProgress2,
         .argumentsPresent = [pszDestination] { return pszDestination != nullptr; },
         .fillBlock =
             [&](FtpThread& block) {
                 block.pszDestination = pszDestination;
                 block.pfnProgress = pfnProgress;
                 pRun = &block;
             },
         .reissue = [&]() -> BYTE {
             if (pRun != nullptr && pRun->dwValue == kCopyStopped) {
                 SetLastError(ERROR_CANCELLED);
                 return FALSE;
             }
             bReissued = true;
             return FTPCpyFile(pszSource, pszDestination, pfnProgress, 1, dwProgress1, dwProgress2);
         }});
    // A re-issued copy has told this thread its own end already.
    if (!bReissued) {
        t_lastCopyWhole = result.bResult != FALSE && result.dwValue == kCopyWhole;
        t_lastCopyStopped = result.dwValue == kCopyStopped;
    }
    if (t_lastCopyStopped) SetLastError(ERROR_CANCELLED);
    return result.bResult;
}
