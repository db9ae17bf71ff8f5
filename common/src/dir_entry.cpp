// dir_entry.cpp - filling listing records.
#include "dir_entry.h"

#include <win/afx.h>
#include <win/afxinet.h>

#include <cstring>

namespace {

// The bits a listing asks the find for, beside the folder bit.
constexpr DWORD kAttributeBits[] = {
    FILE_ATTRIBUTE_COMPRESSED, FILE_ATTRIBUTE_HIDDEN,    FILE_ATTRIBUTE_NORMAL,  FILE_ATTRIBUTE_READONLY,
    FILE_ATTRIBUTE_SYSTEM,     FILE_ATTRIBUTE_TEMPORARY, FILE_ATTRIBUTE_ARCHIVE,
};

// Starts from the folder bit and ORs in each table bit the find's current entry matches, so bits
// outside kAttributeBits are never reported.
DWORD AttributesOf(const CFileFind& find, bool bFolder) {
    DWORD dwAttributes = bFolder ? FILE_ATTRIBUTE_DIRECTORY : 0;
    for (const DWORD dwBit : kAttributeBits) {
        if (find.MatchesMask(dwBit)) {
            dwAttributes |= dwBit;
        }
    }
    return dwAttributes;
}

// Strictly less than leaves room for the closing zero: a 260-byte field takes at most 259
// characters.
bool Fits(size_t nLength, size_t nFieldSize) { return nLength < nFieldSize; }

}  // namespace

// Reuses m_ftLast when the time in seconds equals the last one converted; a time the find cannot
// give returns zeros and leaves the cache as it was.
FILETIME LocalFileTimes::Of(BOOL (CFileFind::*getTime)(CTime&) const, const CFileFind& find) {
    CTime time;
    if (!(find.*getTime)(time)) {
        return FILETIME{};
    }
    if (!m_bHaveLast || time.GetTime() != m_tLast) {
        SYSTEMTIME st{};
        FILETIME ft{};
        if (time.GetAsSystemTime(st)) {
            // Dropping milliseconds keeps the result in whole seconds, matching the seconds-based
            // cache key.
            st.wMilliseconds = 0;
            if (!SystemTimeToFileTime(&st, &ft)) {
                ft = FILETIME{};
            }
        }
        // A failed conversion is cached too, so the same time gives zeros again.
        m_bHaveLast = true;
        m_tLast = time.GetTime();
        m_ftLast = ft;
    }
    return m_ftLast;
}

BOOL FillDirEntry(const CFileFind& find, const std::string& name, const char* pszFolder, LocalFileTimes& times,
                  FtpDirEntry* pEntry) {
    // Both sizes are checked before anything is written, so a refused record stays untouched.
    const size_t nFolderLength = std::strlen(pszFolder);
    if (!Fits(name.size(), sizeof(pEntry->FindData.cFileName)) || !Fits(nFolderLength, sizeof(pEntry->szFolder))) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    const bool bFolder = find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) != FALSE;
    const uint64_t qwLength = bFolder ? 0 : find.GetLength();

    pEntry->bIsFolder = bFolder ? 1 : 0;
    // The +1 copies the closing zero, which Fits has left room for.
    std::memcpy(pEntry->szFolder, pszFolder, nFolderLength + 1);
    WIN32_FIND_DATAA& data = pEntry->FindData;
    data.dwFileAttributes = AttributesOf(find, bFolder);
    data.ftCreationTime = times.Of(&CFileFind::GetCreationTime, find);
    data.ftLastAccessTime = times.Of(&CFileFind::GetLastAccessTime, find);
    data.ftLastWriteTime = times.Of(&CFileFind::GetLastWriteTime, find);
    // A length of 5 GiB (0x140000000) gives a high half of 1 and a low half of 0x40000000.
    data.nFileSizeHigh = static_cast<DWORD>(qwLength >> 32);
    data.nFileSizeLow = static_cast<DWORD>(qwLength);
    std::memcpy(data.cFileName, name.c_str(), name.size() + 1);
    return TRUE;
}
