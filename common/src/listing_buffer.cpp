// listing_buffer.cpp - holding a listing between its two phases.
#include "listing_buffer.h"

#include <win/winbase.h>

#include <cstring>
#include <limits>
#include <new>

bool HeldListing::MakeRoom(size_t nNameLength) {
    // The fields of a record bound both: a name fits cFileName, and the
    // names of at most a DWORD's count of records fit 32-bit offsets only
    // while checked.
    if (m_records.size() >= std::numeric_limits<DWORD>::max() ||
        nNameLength >= sizeof(FtpDirEntry{}.FindData.cFileName) ||
        m_names.size() + nNameLength > std::numeric_limits<uint32_t>::max()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    try {
        // Grown by doubling, so the copies they cost stay linear in the listing.
        if (m_records.size() == m_records.capacity()) m_records.reserve(m_records.empty() ? 256 : m_records.size() * 2);
        const size_t nNames = m_names.size() + nNameLength;
        if (nNames > m_names.capacity()) m_names.reserve(std::max(nNames, m_names.capacity() * 2));
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    return true;
}

void HeldListing::Keep(const FtpDirEntry& entry) {
    const WIN32_FIND_DATAA& data = entry.FindData;
    const size_t nNameLength = ::strnlen(data.cFileName, sizeof(data.cFileName) - 1);
    m_records.push_back({.ftCreationTime = data.ftCreationTime,
                         .ftLastAccessTime = data.ftLastAccessTime,
                         .ftLastWriteTime = data.ftLastWriteTime,
                         .dwFileAttributes = data.dwFileAttributes,
                         .nFileSizeHigh = data.nFileSizeHigh,
                         .nFileSizeLow = data.nFileSizeLow,
                         .nNameOffset = static_cast<uint32_t>(m_names.size()),
                         .nNameLength = static_cast<uint16_t>(nNameLength),
                         .bIsFolder = entry.bIsFolder});
    m_names.insert(m_names.end(), data.cFileName, data.cFileName + nNameLength);
}

void HeldListing::WriteOut(FtpDirEntry* pEntries, DWORD nCount) const {
    const size_t nFolderLength = std::min(m_folder.size(), sizeof(pEntries->szFolder) - 1);
    for (DWORD i = 0; i < nCount; ++i) {
        const Record& record = m_records[i];
        FtpDirEntry& entry = pEntries[i];
        std::memset(&entry, 0, sizeof(entry));
        entry.bIsFolder = record.bIsFolder;
        std::memcpy(entry.szFolder, m_folder.data(), nFolderLength);
        WIN32_FIND_DATAA& data = entry.FindData;
        data.dwFileAttributes = record.dwFileAttributes;
        data.ftCreationTime = record.ftCreationTime;
        data.ftLastAccessTime = record.ftLastAccessTime;
        data.ftLastWriteTime = record.ftLastWriteTime;
        data.nFileSizeHigh = record.nFileSizeHigh;
        data.nFileSizeLow = record.nFileSizeLow;
        std::memcpy(data.cFileName, m_names.data() + record.nNameOffset, record.nNameLength);
    }
}
