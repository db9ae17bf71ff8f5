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

DWORD AttributesOf(const CFileFind& find, bool bFolder) {
    DWORD dwAttributes = bFolder ? FILE_ATTRIBUTE_DIRECTORY : 0;
    for (const DWORD dwBit : kAttributeBits) {
        if (find.MatchesMask(dwBit)) {
            dwAttributes |= dwBit;
        }
    }
    return dwAttributes;
}

// A time the find knows, as local time in whole seconds; all zero for one it
// does not know (or one the calendar cannot hold).
FILETIME LocalFileTime(BOOL (CFileFind::*getTime)(CTime&) const, const CFileFind& find) {
    FILETIME ft{};
    CTime time;
    SYSTEMTIME st{};
    if ((find.*getTime)(time) && time.GetAsSystemTime(st)) {
        st.wMilliseconds = 0;
        if (!SystemTimeToFileTime(&st, &ft)) {
            ft = FILETIME{};
        }
    }
    return ft;
}

bool Fits(size_t nLength, size_t nFieldSize) { return nLength < nFieldSize; }

}  // namespace

BOOL FillDirEntry(const CFileFind& find, const std::string& name, const char* pszFolder, FtpDirEntry* pEntry) {
    const size_t nFolderLength = std::strlen(pszFolder);
    if (!Fits(name.size(), sizeof(pEntry->FindData.cFileName)) || !Fits(nFolderLength, sizeof(pEntry->szFolder))) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    const bool bFolder = find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) != FALSE;
    const uint64_t qwLength = bFolder ? 0 : find.GetLength();

    pEntry->bIsFolder = bFolder ? 1 : 0;
    std::memcpy(pEntry->szFolder, pszFolder, nFolderLength + 1);
    WIN32_FIND_DATAA& data = pEntry->FindData;
    data.dwFileAttributes = AttributesOf(find, bFolder);
    data.ftCreationTime = LocalFileTime(&CFileFind::GetCreationTime, find);
    data.ftLastAccessTime = LocalFileTime(&CFileFind::GetLastAccessTime, find);
    data.ftLastWriteTime = LocalFileTime(&CFileFind::GetLastWriteTime, find);
    data.nFileSizeHigh = static_cast<DWORD>(qwLength >> 32);
    data.nFileSizeLow = static_cast<DWORD>(qwLength);
    std::memcpy(data.cFileName, name.c_str(), name.size() + 1);
    return TRUE;
}
