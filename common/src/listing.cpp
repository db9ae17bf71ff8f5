// listing.cpp - remote folder listings: the two-phase listing, item counts, sub-folders.
//
// A listing is taken in two calls of FTPGetDirectory. The first (no array)
// lists the folder into the session's buffer m_pDirList and answers the
// number of records; the caller then supplies an array of that many records
// and the second call copies them out and frees the buffer. These run on the
// calling thread and dispatch no messages.
//
// The buffer is the listing's one store: the find hands each entry over as
// it arrives and keeps none, and the record is written straight into the
// buffer, so between the phases a listing is in memory once, as the
// records m_pDirList shows (listing_buffer.h).
#include "vizi.h"

#include "calling_frame.h"
#include "dir_entry.h"
#include "ip_error.h"
#include "listing_buffer.h"
#include "paths.h"
#include "private_connection.h"
#include "report.h"

#include <win/afx.h>
#include <win/afxinet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

// A search text (folder, "/" and pattern) is built in 260 bytes.
constexpr size_t kSearchTextSize = 260;
constexpr const char* kAllEntries = "*.*";

// "/" and the pattern joined directly, any other folder with a slash; the
// pattern alone when the session searches as given.
bool BuildSearchText(const char* pszServerPath, const char* pszPattern, bool bFindAsGiven,
                     char (&szSearch)[kSearchTextSize]) {
    int nLength = 0;
    if (bFindAsGiven) {
        nLength = std::snprintf(szSearch, sizeof(szSearch), "%s", pszPattern);
    } else if (std::strcmp(pszServerPath, "/") == 0) {
        nLength = std::snprintf(szSearch, sizeof(szSearch), "%s%s", pszServerPath, pszPattern);
    } else {
        nLength = std::snprintf(szSearch, sizeof(szSearch), "%s/%s", pszServerPath, pszPattern);
    }
    if (nLength < 0 || static_cast<size_t>(nLength) >= sizeof(szSearch)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

// Stores each entry a find hands over in the listing buffer, the ones whose
// names begin with "." left out. It runs while the listing arrives, so the
// buffer fills as the data comes and the find keeps no list of its own.
class ListingRecorder final : public CFileFindVisitor {
public:
    ListingRecorder(ListingBufferWriter& buffer, const char* pszFolder) : m_buffer(buffer), m_pszFolder(pszFolder) {}

    BOOL OnFound(const CFileFind& find) override {
        const std::string name = find.GetFileName();
        if (name.starts_with('.')) {
            return TRUE;
        }
        FtpDirEntry* pEntry = m_buffer.Next();
        if (pEntry == nullptr || !FillDirEntry(find, name, m_pszFolder, m_times, pEntry)) {
            return FALSE;
        }
        m_buffer.Keep();
        return TRUE;
    }

private:
    ListingBufferWriter& m_buffer;
    const char* m_pszFolder;
    LocalFileTimes m_times;
};

// Each file of a whole listing announced to OnNotify with its record's
// address in m_pDirList. Only now: while the listing came the buffer could
// still move, and the host's code should not run while the connection is
// busy with a transfer. A record the host changes there is the one the
// second phase hands over. A host that ends the listing from OnNotify (a
// new first phase) ends the announcements too.
void AnnounceFiles(TQVIP& session, DWORD nCount) {
    const FtpDirEntry* const pBuffer = session.m_pDirList;
    for (DWORD i = 0; i < nCount && session.m_pDirList == pBuffer; ++i) {
        if (pBuffer[i].bIsFolder == 0) {
            session.OnNotify(reinterpret_cast<uintptr_t>(&pBuffer[i]));
        }
    }
}

// A first phase: a fresh buffer filled with the entries the search finds
// (none found is an empty listing), and their number in *pnCount. An
// internet exception goes to OnIPError with the retry count.
bool ListFolder(TQVIP& session, CFtpFileFind& find, const char* pszSearch, const char* pszFolder, DWORD* pnCount,
                DWORD* pnRetries, bool* pbExceptionReported) {
    *pnCount = 0;
    bool bSuccess = false;
    {
        ListingBufferWriter buffer(session.m_pDirList);
        ListingRecorder recorder(buffer, pszFolder);
        bSuccess = buffer.IsMade();
        try {
            bSuccess = bSuccess && find.FindEach(pszSearch, INTERNET_FLAG_RELOAD, recorder);
        } catch (const CInternetException& exception) {
            ReportInternetException(session, exception, pnRetries);
            *pbExceptionReported = true;
            bSuccess = false;
        }
        if (bSuccess) {
            *pnCount = buffer.Count();
        } else {
            const DWORD dwError = GetLastError();
            buffer.Discard();
            SetLastError(dwError);
        }
    }
    find.Close();
    if (bSuccess) {
        AnnounceFiles(session, *pnCount);
    }
    return bSuccess;
}

}  // namespace

// ---- The two-phase listing ----

namespace {

// What one call of FTPGetDirectory asks for, after its arguments were accepted.
struct ListingRequest {
    FtpDirEntry* pEntries;  // null: the first phase
    DWORD* pnCount;
    const char* pszSearch;      // first phase: the search text
    const char* pszServerPath;  // first phase: the folder in server form
};

// One attempt of a phase on the shared find object, else on a private
// connection that is released when the attempt ends. Its failures went to
// OnIPError.
bool ListingAttempt(TQVIP& session, const ListingRequest& request, DWORD* pnRetries) {
    const AttemptFind find(session, "m_pFTPGetDir");
    bool bExceptionReported = find.ExceptionReported();
    bool bSuccess = find.get() != nullptr;
    if (bSuccess && request.pEntries != nullptr) {
        bSuccess = HandOverListing(session.m_pDirList, request.pEntries, *request.pnCount);
    } else if (bSuccess) {
        bSuccess = ListFolder(session, *find.get(), request.pszSearch, request.pszServerPath, request.pnCount,
                              pnRetries, &bExceptionReported);
    }
    if (!bSuccess && !bExceptionReported) {
        ReportFailedAttempt(session, GetLastError(), pnRetries);
    }
    return bSuccess;
}

// Refused arguments reach no server. A refused first phase still ends the
// listing held before, so no later second phase can hand out an older
// folder's records.
bool AcceptListing(TQVIP& session, const char* pszPath, const FtpDirEntry* pEntries, const DWORD* pnCount,
                   const char* pszPattern, char (&szServerPath)[kServerPathSize], char (&szSearch)[kSearchTextSize]) {
    bool bAccepted = pszPath != nullptr && pszPath[0] != '\0' && pnCount != nullptr;
    if (!bAccepted) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else if (pEntries == nullptr) {
        bAccepted = pszPattern != nullptr && ToServerPath(pszPath, szServerPath) &&
                    BuildSearchText(szServerPath, pszPattern, session.m_bFindAsGiven != 0, szSearch);
        if (pszPattern == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
    }
    if (!bAccepted && pEntries == nullptr) {
        std::free(session.m_pDirList);
        session.m_pDirList = nullptr;
    }
    return bAccepted;
}

}  // namespace

BYTE TQVIP::FTPGetDirectory(const char* pszPath, FtpDirEntry* pEntries, DWORD* pnCount, const char* pszPattern,
                            DWORD nRetries) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    char szServerPath[kServerPathSize] = "";
    char szSearch[kSearchTextSize] = "";
    const ListingRequest request{pEntries, pnCount, szSearch, szServerPath};
    return RunOnCallingThread(
               *this,
               {.pszEntryFormat = "TQVIP::FTPGetDirectory - IN: '%s'",
                .pszFailureFormat = "TQVIP::FTPGetDirectory '%s' failed!",
                .pszExitTrace = "TQVIP::FTPGetDirectory - OUT",
                // After the exit, a line that says "IN" again: hosts match it as it is.
                .pszOutcomeFormat = "TQVIP::FTPGetDirectory - IN: '%s'"},
               {.pszPath = pszPath,
                .pnRetries = &nRetries,
                .accept =
                    [&] {
                        return AcceptListing(*this, pszPath, pEntries, pnCount, pszPattern, szServerPath, szSearch);
                    },
                .attempt =
                    [&] {
                        return ListingAttempt(*this, request, &nRetries) ? AttemptEnd::Succeeded : AttemptEnd::Failed;
                    },
                .settle =
                    [pnCount](bool bSucceeded) {
                        if (!bSucceeded && pnCount != nullptr) *pnCount = 0;
                    }})
               ? TRUE
               : FALSE;
}

// ---- Counting a folder's items ----

namespace {

struct FolderCounts {
    bool bListed = false;
    DWORD nFiles = 0;
    DWORD nFolders = 0;
};

// The two phases through the session's interface, as any host would call
// them, and the records counted. The listings are steps of the count: their
// failure, with its cause, is the count's to report.
FolderCounts CountFolderItems(TQVIP& session, const char* pszPath, DWORD nRetries) {
    const InnerStep step(session);
    FolderCounts counts;
    char szServerPath[kServerPathSize] = "";
    if (!ToServerPath(pszPath, szServerPath)) {
        return counts;  // the operations refuse such a path before
    }
    DWORD nCount = 0;
    if (!session.FTPGetDirectory(szServerPath, nullptr, &nCount, kAllEntries, nRetries)) {
        return counts;
    }
    auto* pEntries = static_cast<FtpDirEntry*>(std::malloc((size_t{nCount} + 1) * sizeof(FtpDirEntry)));
    if (pEntries == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return counts;
    }
    counts.bListed = session.FTPGetDirectory(szServerPath, pEntries, &nCount, kAllEntries, nRetries) != FALSE;
    for (DWORD i = 0; counts.bListed && i < nCount; ++i) {
        ++(pEntries[i].bIsFolder != 0 ? counts.nFolders : counts.nFiles);
    }
    std::free(pEntries);
    return counts;
}

// A command that counts a folder's items: the path accepted, and each
// attempt the folder's listing counted, its counts handed to take(); an
// attempt succeeds when the folder was listed.
bool RunCountingCommand(TQVIP& session, const CallingCommand& command, const char* pszPath, DWORD nRetries,
                        const std::function<void(const FolderCounts&)>& take) {
    return RunOnCallingThread(session, command,
                              {.pszPath = pszPath,
                               .pnRetries = &nRetries,
                               .accept = [pszPath] { return AcceptPath(pszPath); },
                               .attempt =
                                   [&] {
                                       const FolderCounts counts = CountFolderItems(session, pszPath, nRetries);
                                       take(counts);
                                       return counts.bListed ? AttemptEnd::Succeeded : AttemptEnd::Failed;
                                   }});
}

}  // namespace

BYTE TQVIP::FTPCountFolderItems(const char* pszPath, DWORD* pnFiles, DWORD* pnFolders, DWORD nRetries) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return RunCountingCommand(*this,
                              {.pszEntryTrace = "TQVIP::FTPCountFolderItems - IN",
                               .pszFailureFormat = "TQVIP::FTPCountFolderItems '%s' failed!",
                               .pszExitTrace = "TQVIP::FTPCountFolderItems - OUT"},
                              pszPath, nRetries,
                              [&](const FolderCounts& counts) {
                                  if (!counts.bListed) return;
                                  if (pnFiles != nullptr) *pnFiles = counts.nFiles;
                                  if (pnFolders != nullptr) *pnFolders = counts.nFolders;
                              })
               ? TRUE
               : FALSE;
}

// Answers whether a sub-folder was found; a failed listing answers FALSE.
// Repeated at once; each attempt that failed is reported, as the chain of
// calls they stand for.
BYTE TQVIP::FTPHasSubDir(const char* pszPath, DWORD nRetries) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    BYTE bHasSubDir = FALSE;
    RunCountingCommand(*this,
                       {.pszEntryTrace = "TQVIP::FTPHasSubDir - IN",
                        .bPauseBeforeRepeat = false,
                        .bReportEachFailedAttempt = true,
                        .pszFailureFormat = "TQVIP::FTPHasSubDir '%s' failed!",
                        .pszExitTrace = "TQVIP::FTPHasSubDir - OUT"},
                       pszPath, nRetries, [&](const FolderCounts& counts) {
                           bHasSubDir = counts.bListed && counts.nFolders > 0 ? TRUE : FALSE;
                       });
    return bHasSubDir;
}
