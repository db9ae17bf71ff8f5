// streams.cpp - a remote file read into memory or written from it: two
// runner commands with the transfer form of the wait, and the release of a
// read buffer.
//
// Both move 4096-byte chunks with a 20 ms pause before each, publishing
// their progress in the session's work area after every chunk. A transfer
// counts only once the server confirmed it: a read goes on until the
// confirmed end of the file (the size query only tells how much to expect),
// and a write is not done before its stream closed with the server's
// confirmation. An append goes to an existing file only, with APPE where the
// server takes it and through a local copy in the session's temporary folder
// where it does not.
#include "streams.h"

#include "command_frame.h"
#include "ip_error.h"
#include "message_pump.h"
#include "paths.h"
#include "private_connection.h"
#include "queries.h"
#include "report.h"
#include "runner.h"
#include "temp_files.h"
#include "vizi.h"

#include <win/afx.h>
#include <win/afxinet.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace {

// What moves between two pauses, and after which progress is shown.
constexpr UINT kPacedChunkSize = 4096;
constexpr DWORD kChunkPauseMs = 20;
// The most a read sets aside before its data arrive: a listing may claim
// any length, and a longer file grows the buffer as it comes.
constexpr size_t kMaxFirstBuffer = size_t{64} << 20;

// Before each chunk: the pause, and the worker thread's own messages.
void PauseBeforeChunk() {
    Sleep(kChunkPauseMs);
    PumpMessages(nullptr, 0, 0);
}

// A buffer from malloc, as the host frees it with FTPFreeFileAPI.
struct FreeBuffer {
    void operator()(char* p) const { std::free(p); }
};
using ReadBuffer = std::unique_ptr<char, FreeBuffer>;

// The server refused the file for good (a 5xx reply to the transfer command).
bool RefusedForGood(const CFtpConnection& connection, const CInternetException& error) {
    if (error.m_dwError != ERROR_INTERNET_EXTENDED_ERROR) return false;
    const std::string reply = connection.GetLastResponse();
    return !reply.empty() && reply[0] == '5';
}

// ---- Reading ----

// What the server says of the file, asked on the read's own connection;
// none when the lookup failed, with its failure in *pFailure. Asking another
// connection in the middle of the read would interleave two connections of
// one command, which some servers running every connection in one loop do
// not survive in active mode.
std::optional<RemoteEntry> LookUpSource(CFtpFileFind& find, const char* pszServerPath,
                                        std::optional<CInternetException>* pFailure) {
    try {
        return LookUpRemoteEntry(find, pszServerPath);
    } catch (const CInternetException& error) {
        find.Close();
        pFailure->emplace(error);
        return std::nullopt;
    }
}

// What one read attempt has made.
struct ReadResult {
    ReadBuffer buffer;
    uint64_t qwLength = 0;
};

// Reads the stream to its confirmed end into a buffer made for qwExpected
// bytes and a zero, grown for a file longer than that. Throws
// CInternetException; false when memory runs out.
bool ReadToEnd(FtpThread& block, CInternetFile& stream, uint64_t qwExpected, ReadResult* pResult) {
    size_t nCapacity = static_cast<size_t>(std::min<uint64_t>(qwExpected, kMaxFirstBuffer)) + 1;
    ReadBuffer buffer(static_cast<char*>(std::malloc(nCapacity)));
    if (!buffer) return false;
    size_t nRead = 0;
    char probe[kPacedChunkSize];
    for (;;) {
        PauseBeforeChunk();
        // Into the buffer while the expected length lasts; past it, a chunk
        // of its own tells the end from a file longer than its size said.
        const size_t nRoom = nCapacity - 1 - nRead;
        char* pTarget = nRoom > 0 ? buffer.get() + nRead : probe;
        const UINT nWant = nRoom > 0 ? static_cast<UINT>(std::min<size_t>(nRoom, kPacedChunkSize)) : kPacedChunkSize;
        const UINT nGot = stream.Read(pTarget, nWant);
        if (nGot == 0) break;  // the end, confirmed by the server
        if (pTarget == probe) {
            const size_t nGrown = std::max(nCapacity + nCapacity / 2, nCapacity + nGot);
            char* pGrown = static_cast<char*>(std::realloc(buffer.get(), nGrown));
            if (pGrown == nullptr) return false;
            buffer.release();
            buffer.reset(pGrown);
            nCapacity = nGrown;
            std::memcpy(buffer.get() + nRead, probe, nGot);
        }
        nRead += nGot;
        PublishProgress(block, nRead, std::max<uint64_t>(qwExpected, nRead));
    }
    stream.Close();
    buffer.get()[nRead] = '\0';
    pResult->buffer = std::move(buffer);
    pResult->qwLength = nRead;
    return true;
}

// One attempt of FTPReadFileThr: the buffer goes to the host only when the
// whole file was read.
bool ReadAttempt(FtpThread& block) {
    TQVIP& session = *block.pVIZI;
    session.LogLine("TQVIP::FTPReadFileThr - IN: '%s'", PathText(block.pszPath));
    *block.ppBuffer = nullptr;
    *block.pnSize = 0;
    const PrivateConnection connection(session);
    bool bOk = connection.IsOpen();
    bool bReported = connection.ExceptionReported();
    if (bOk && block.pszPath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        bOk = false;
    }
    char szServerPath[kServerPathSize] = "";
    if (bOk) bOk = ToServerPath(block.pszPath, szServerPath);

    ReadResult result;
    if (bOk) {
        // How much to expect; the read finds out the rest.
        std::optional<CInternetException> lookupFailure;
        const std::optional<RemoteEntry> source = LookUpSource(*connection.Find(), szServerPath, &lookupFailure);
        const uint64_t nExpected = source && source->bExists ? source->qwLength : 0;
        std::unique_ptr<CInternetFile> stream;
        try {
            stream.reset(connection.Connection()->OpenFile(szServerPath, GENERIC_READ, FTP_TRANSFER_TYPE_BINARY, 1));
            bOk = ReadToEnd(block, *stream, nExpected, &result);
            if (!bOk) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        } catch (const CInternetException& error) {
            // Only a file the server said is not there reads as empty; a
            // refusal of one that is there (no permission, a folder) or that
            // could not be looked up is the read's failure.
            const bool bKnownAbsent = source && !source->bExists;
            if (!stream && bKnownAbsent && RefusedForGood(*connection.Connection(), error)) {
                result.buffer.reset(static_cast<char*>(std::calloc(1, 1)));
                bOk = result.buffer != nullptr;
                if (!bOk) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            } else {
                // A read that found the connection lost by a lookup that
                // failed before it (timed out, say) reports what the lookup met.
                const bool bLostByLookup =
                    !stream && lookupFailure && error.m_dwError == ERROR_INTERNET_CONNECTION_ABORTED;
                ReportInternetException(session, bLostByLookup ? *lookupFailure : error, block.pnRetries);
                bReported = true;
                bOk = false;
            }
        }
    }
    if (bOk) {
        *block.pnSize = static_cast<DWORD>(result.qwLength);  // the low 32 bits
        *block.ppBuffer = result.buffer.release();
    }
    if (!bOk && !bReported) ReportFailedAttempt(session, GetLastError(), block.pnRetries);
    block.bResult = bOk ? TRUE : FALSE;
    return bOk;  // a buffer not handed out is freed here
}

// ---- Writing ----

// What the attempts of one append learnt, so that a repeat neither adds the
// data twice nor builds on a remote file that a failed upload cut short.
struct AppendState {
    bool bNoAppe = false;         // the server does not take APPE: the copy path
    bool bLengthKnown = false;    // an APPE was started, and before it
    uint64_t qwLengthBefore = 0;  // the remote file was this long
    // The copy path's local file holding the old content and the data, once
    // its upload began: from then on the only whole copy, uploaded again by
    // every repeat and left in the temporary folder when none succeeds.
    std::unique_ptr<TempFile> whole;
};

// Sends the data from nFrom on through an upload stream, chunk by chunk, and
// waits for the server's confirmation. Throws CInternetException.
void SendChunks(FtpThread& block, CInternetFile& stream, const char* pData, DWORD nFrom, DWORD nCount) {
    Trace("TQVIP::FTPWriteFileThr - 6");
    for (DWORD nWritten = nFrom; nWritten < nCount;) {
        Trace("TQVIP::FTPWriteFileThr - 6 (DO)");
        PauseBeforeChunk();
        const UINT nChunk = std::min<DWORD>(kPacedChunkSize, nCount - nWritten);
        stream.Write(pData + nWritten, nChunk);
        nWritten += nChunk;
        PublishProgress(block, nWritten, nCount);
    }
    stream.Close();  // the server's confirmation, or an exception
}

// Replaces the remote file with the data. Throws CInternetException.
void WriteChunks(FtpThread& block, CFtpConnection& connection, const char* pszServerPath, const char* pData,
                 DWORD nCount) {
    const std::unique_ptr<CInternetFile> stream(
        connection.OpenFile(pszServerPath, GENERIC_WRITE, FTP_TRANSFER_TYPE_BINARY, 1));
    SendChunks(block, *stream, pData, 0, nCount);
}

// The append with APPE: the server adds the data to the end of the file, so
// a failure cuts at most the data. A repeat first looks at what an earlier
// attempt's APPE left: the file grows only by a prefix of the data, so the
// rest follows; a file that shrank or grew by more than the data was changed
// by someone else and is left alone. Throws CInternetException
// (ERROR_NOT_SUPPORTED: the server does not take APPE).
bool AppendWithAppe(FtpThread& block, AppendState& state, CFtpConnection& connection, const char* pszServerPath,
                    uint64_t qwLengthNow, const char* pData, DWORD nCount) {
    DWORD nLanded = 0;
    if (state.bLengthKnown) {
        if (qwLengthNow < state.qwLengthBefore || qwLengthNow - state.qwLengthBefore > nCount) {
            block.pVIZI->LogLine("TQVIP::FTPWriteFileThr - '%s' changed meanwhile", PathText(block.pszPath));
            SetLastError(ERROR_SHARING_VIOLATION);  // another writer at work
            return false;
        }
        nLanded = static_cast<DWORD>(qwLengthNow - state.qwLengthBefore);
    }
    if (nLanded == nCount) {
        // All there: only the confirmation of an earlier attempt was lost.
        PublishProgress(block, nCount, nCount);
        return true;
    }
    const std::unique_ptr<CInternetFile> stream(connection.OpenFileToAppend(pszServerPath, FTP_TRANSFER_TYPE_BINARY, 1));
    if (!state.bLengthKnown) {
        state.bLengthKnown = true;
        state.qwLengthBefore = qwLengthNow;
    }
    SendChunks(block, *stream, pData, nLanded, nCount);
    return true;
}

// Adds the data to the end of a local file. A CFileException goes to
// OnIPError; false then.
bool AppendLocally(FtpThread& block, const char* pszLocalPath, const char* pData, DWORD nCount) {
    TQVIP& session = *block.pVIZI;
    CFile file;
    CFileException openError(CFileException::none, 0);
    try {
        if (!file.Open(pszLocalPath, CFile::modeWrite, &openError)) throw openError;
        file.SeekToEnd();
        file.Write(pData, nCount);
        file.Close();
        return true;
    } catch (const CFileException& error) {
        file.Abort();
        ReportFileException(session, error, block.pnRetries);
        return false;
    }
}

// The append for a server without APPE: the remote file fetched into a
// temporary copy, the data added there, the copy uploaded over the remote
// file. An upload that breaks off may leave the remote file cut short, so
// from its start the copy is kept: repeats upload it again (never fetching
// the cut file), and when none succeeds it stays in the temporary folder.
// Throws CInternetException.
bool AppendThroughCopy(FtpThread& block, AppendState& state, CFtpConnection& connection, const char* pszServerPath,
                       const char* pData, DWORD nCount, bool* pbReported) {
    TQVIP& session = *block.pVIZI;
    if (!state.whole) {
        auto copy = std::make_unique<TempFile>(block.pszPath);
        if (!copy->IsCreated()) return false;
        // The copy exists already (made exclusively), so it is overwritten in place.
        if (!connection.GetFile(pszServerPath, copy->Path(), FALSE, FILE_ATTRIBUTE_NORMAL, FTP_TRANSFER_TYPE_BINARY,
                                1)) {
            return false;
        }
        if (!AppendLocally(block, copy->Path(), pData, nCount)) {
            *pbReported = true;
            return false;
        }
        copy->Keep();
        state.whole = std::move(copy);
    }
    if (!connection.PutFile(state.whole->Path(), pszServerPath, FTP_TRANSFER_TYPE_BINARY, 1)) {
        session.LogLine("TQVIP::FTPWriteFileThr - the whole file stays in '%s'", state.whole->Path());
        return false;
    }
    PublishProgress(block, nCount, nCount);
    state.whole->Remove();
    state.whole.reset();
    return true;
}

// The append (bAppend non-zero): only to a file that is there, an empty one
// included; a missing path or a folder fails and nothing is made. Throws
// CInternetException.
bool Append(FtpThread& block, AppendState& state, const PrivateConnection& connection, const char* pszServerPath,
            const char* pData, DWORD nCount, bool* pbReported) {
    CFtpConnection& ftp = *connection.Connection();
    const RemoteEntry entry = LookUpRemoteEntry(*connection.Find(), pszServerPath);
    if (!entry.bExists || entry.bFolder) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    if (!state.bNoAppe) {
        try {
            return AppendWithAppe(block, state, ftp, pszServerPath, entry.qwLength, pData, nCount);
        } catch (const CInternetException& error) {
            if (error.m_dwError != ERROR_NOT_SUPPORTED) throw;
            state.bNoAppe = true;  // nothing was sent: the copy path
        }
    }
    return AppendThroughCopy(block, state, ftp, pszServerPath, pData, nCount, pbReported);
}

// One attempt of FTPWriteFileThr.
bool WriteAttempt(FtpThread& block, AppendState& state) {
    TQVIP& session = *block.pVIZI;
    session.LogLine("TQVIP::FTPWriteFileThr - IN: '%s'", PathText(block.pszPath));
    const PrivateConnection connection(session);
    bool bOk = connection.IsOpen();
    bool bReported = connection.ExceptionReported();
    const auto* pData = static_cast<const char*>(block.pData);
    const DWORD nCount = block.nCount;
    if (bOk && (block.pszPath == nullptr || pData == nullptr || nCount == 0)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        bOk = false;
    }
    char szServerPath[kServerPathSize] = "";
    if (bOk) bOk = ToServerPath(block.pszPath, szServerPath);
    if (bOk) {
        try {
            if (block.bAppend == 0) {
                WriteChunks(block, *connection.Connection(), szServerPath, pData, nCount);
            } else {
                bOk = Append(block, state, connection, szServerPath, pData, nCount, &bReported);
            }
        } catch (const CInternetException& error) {
            ReportInternetException(session, error, block.pnRetries);
            bReported = true;
            bOk = false;
        }
    }
    if (!bOk && !bReported) ReportFailedAttempt(session, GetLastError(), block.pnRetries);
    block.bResult = bOk ? TRUE : FALSE;
    return bOk;
}

}  // namespace

// ---- Workers ----

DWORD FTPReadFileThr(void* pParam) {
    const WorkerRules rules{.pszFailureFormat = "TQVIP::FTPReadFileThr '%s' failed!",
                            .bPauseBeforeRepeat = true,
                            .bZeroRetriesAfterRepeats = false,
                            .reportSpot = DOZ_SOURCE_SPOT};
    return RunWorkerAttempts(pParam, rules, ReadAttempt, [](FtpThread&) { Trace("TQVIP::FTPReadFileThr - OUT"); });
}

DWORD FTPWriteFileThr(void* pParam) {
    const WorkerRules rules{.pszFailureFormat = "TQVIP::FTPWriteFileThr '%s' failed!",
                            .bPauseBeforeRepeat = true,
                            .bZeroRetriesAfterRepeats = false,
                            .reportSpot = DOZ_SOURCE_SPOT};
    AppendState state;  // shared by the attempts
    return RunWorkerAttempts(
        pParam, rules, [&state](FtpThread& block) { return WriteAttempt(block, state); },
        [](FtpThread&) { Trace("TQVIP::FTPWriteFileThr - OUT"); });
}

// ---- Commands ----

// bAppend: non-zero adds the data to the end of an existing remote file,
// zero replaces (or makes) it. dwUnused is not read.
BYTE TQVIP::FTPWriteFile(const char* pszPath, const void* pData, DWORD nCount, BYTE bAppend, DWORD dwUnused,
                         DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return RunRunnerCommand(*this,
                            {.pszEntryFormat = "TQVIP::FTPWriteFile - IN: '%s'",
                             .pfnWorker = FTPWriteFileThr,
                             .wait = RunnerWait::TransferProgress,
                             .pszFailureFormat = "TQVIP::FTPWriteFile '%s' failed!",
                             .pszExitTrace = "TQVIP::FTPWriteFile - OUT"},
                            {.pszPath = pszPath,
                             .pnRetries = &nRetries,
                             .dwProgress1 = dwProgress1,
                             .dwProgress2 = dwProgress2,
                             .argumentsPresent = [pData] { return pData != nullptr; },
                             .fillBlock =
                                 [=](FtpThread& block) {
                                     block.pData = pData;
                                     block.nCount = nCount;
                                     block.bAppend = bAppend;
                                 },
                             .reissue =
                                 [=, this] {
                                     return FTPWriteFile(pszPath, pData, nCount, bAppend, dwUnused, 1, dwProgress1,
                                                         dwProgress2);
                                 }})
        .bResult;
}

// The buffer holds the file's length plus one byte (a zero) and belongs to
// the host until FTPFreeFileAPI. A missing file reads as an empty one.
// dwUnused is not read.
BYTE TQVIP::FTPReadFile(const char* pszPath, void** ppBuffer, DWORD* pnSize, DWORD dwUnused, DWORD nRetries,
                        DWORD dwProgress1, DWORD dwProgress2) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return RunRunnerCommand(
               *this,
               {.pszEntryFormat = "TQVIP::FTPReadFile - IN: '%s'",
                .pfnWorker = FTPReadFileThr,
                .wait = RunnerWait::TransferProgress,
                .pszFailureFormat = "TQVIP::FTPReadFile '%s' failed!",
                .pszExitTrace = "TQVIP::FTPReadFile - OUT"},
               {.pszPath = pszPath,
                .pnRetries = &nRetries,
                .dwProgress1 = dwProgress1,
                .dwProgress2 = dwProgress2,
                .argumentsPresent = [ppBuffer, pnSize] { return ppBuffer != nullptr && pnSize != nullptr; },
                .fillBlock =
                    [=](FtpThread& block) {
                        *ppBuffer = nullptr;
                        *pnSize = 0;
                        block.ppBuffer = ppBuffer;
                        block.pnSize = pnSize;
                    },
                .reissue =
                    [=, this] {
                        return FTPReadFile(pszPath, ppBuffer, pnSize, dwUnused, 1, dwProgress1, dwProgress2);
                    }})
        .bResult;
}

BYTE TQVIP::FTPFreeFileAPI(void* pBuffer) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    Trace("TQVIP::FTPFreeFileAPI - IN");
    BeginAccess();
    std::free(pBuffer);
    EndAccess();
    Trace("TQVIP::FTPFreeFileAPI - OUT");
    return TRUE;
}
