// listing.cpp - remote folder listings: the two-phase listing, item counts, sub-folders.
//
// A listing is taken in two calls of FTPGetDirectory. The first (no array)
// lists the folder, holds it in the session (m_pHeldListing) and answers the
// number of records; the caller then supplies an array of that many records
// and the second call copies them out and frees the buffer. These run on the
// calling thread and dispatch no messages.
//
// Between the two calls the session holds the records compact
// (listing_buffer.h), so a large listing is not in memory twice while the
// second phase fills the caller's array; what a caller sees of the two
// phases does not depend on how they are held.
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
#include <memory>
#include <new>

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

// Stores the find's current entry unless its name begins with "."; files are
// announced to OnNotify with their record's address (whole, as the second
// phase will write it; valid for the call).
bool StoreEntry(TQVIP& session, const CFileFind& find, const char* pszFolder, LocalFileTimes& times,
                FtpDirEntry& record, HeldListing& listing) {
    const std::string name = find.GetFileName();
    if (name.starts_with('.')) {
        return true;
    }
    std::memset(&record, 0, sizeof(record));
    if (!FillDirEntry(find, name, pszFolder, times, &record) || !listing.MakeRoom(name.size())) {
        return false;
    }
    listing.Keep(record);
    if (record.bIsFolder == 0) {
        session.OnNotify(reinterpret_cast<uintptr_t>(&record));
    }
    return true;
}

// A first phase: the entries the search finds (none found is an empty
// listing) held by the session for the second, and their number in
// *pnCount. Any listing held before is gone, whatever the outcome. An
// internet exception goes to OnIPError with the retry count.
bool ListFolder(TQVIP& session, CFtpFileFind& find, const char* pszSearch, const char* pszFolder, DWORD* pnCount,
                DWORD* pnRetries, bool* pbExceptionReported) {
    session.m_pHeldListing.reset();
    *pnCount = 0;
    std::unique_ptr<HeldListing> pListing(new (std::nothrow) HeldListing(pszFolder));
    LocalFileTimes times;
    FtpDirEntry record;
    bool bSuccess = pListing != nullptr;
    if (!bSuccess) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    try {
        if (bSuccess && find.FindFile(pszSearch, INTERNET_FLAG_RELOAD)) {
            for (BOOL bMore = TRUE; bSuccess && bMore;) {
                bMore = find.FindNextFile();
                bSuccess = StoreEntry(session, find, pszFolder, times, record, *pListing);
            }
        }
    } catch (const CInternetException& exception) {
        ReportInternetException(session, exception, pnRetries);
        *pbExceptionReported = true;
        bSuccess = false;
    }
    // The find's own copy of the listing goes now: from here on the session
    // holds the one copy.
    find.Close();
    if (bSuccess) {
        *pnCount = pListing->Count();
        session.m_pHeldListing = std::move(pListing);
    }
    return bSuccess;
}

// The second phase: the held records written into pEntries and the listing
// let go. FALSE (ERROR_INVALID_PARAMETER), writing nothing and keeping the
// listing, when none is held or it holds fewer than nCount records.
bool HandOverListing(TQVIP& session, FtpDirEntry* pEntries, DWORD nCount) {
    if (session.m_pHeldListing == nullptr || session.m_pHeldListing->Count() < nCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::unique_ptr<HeldListing> pListing = std::move(session.m_pHeldListing);
    pListing->WriteOut(pEntries, nCount);
    return true;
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
        bSuccess = HandOverListing(session, request.pEntries, *request.pnCount);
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
        session.m_pHeldListing.reset();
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
