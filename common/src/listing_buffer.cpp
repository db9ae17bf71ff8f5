// listing_buffer.cpp - filling and handing over the listing buffer.
#include "listing_buffer.h"

#include <win/winbase.h>

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// A first phase starts with room for 255 records and the end record.
constexpr size_t kFirstRecords = 256;
// bIsFolder of the end record; stored records hold 0 or 1.
constexpr BYTE kEndMark = 0xFF;

}  // namespace

ListingBufferWriter::ListingBufferWriter(FtpDirEntry*& pBuffer) : m_pBuffer(pBuffer) {
    std::free(m_pBuffer);
    m_pBuffer = static_cast<FtpDirEntry*>(std::malloc(kFirstRecords * sizeof(FtpDirEntry)));
    if (m_pBuffer == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return;
    }
    m_nRecords = kFirstRecords;
    MarkEnd();
}

ListingBufferWriter::~ListingBufferWriter() {
    if (m_pBuffer != nullptr) {
        MarkEnd();
    }
}

FtpDirEntry* ListingBufferWriter::Next() {
    if (m_pBuffer == nullptr || m_nCount == std::numeric_limits<DWORD>::max()) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The next record and the end record after it must fit.
    if (m_nCount + size_t{2} > m_nRecords) {
        // realloc moves a block of mapped pages (any large listing's) by
        // remapping them, so growing never holds the records twice.
        const size_t nRecords = m_nRecords * 2;
        void* pGrown = std::realloc(m_pBuffer, nRecords * sizeof(FtpDirEntry));
        if (pGrown == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        m_pBuffer = static_cast<FtpDirEntry*>(pGrown);
        m_nRecords = nRecords;
    }
    FtpDirEntry* pEntry = &m_pBuffer[m_nCount];
    std::memset(pEntry, 0, sizeof(*pEntry));
    return pEntry;
}

void ListingBufferWriter::Keep() {
    ++m_nCount;
    MarkEnd();
}

void ListingBufferWriter::Discard() {
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
    m_nCount = 0;
    m_nRecords = 0;
}

// Only the mark is written: the end record is never handed over, and Next()
// zeroes it when it becomes a record.
void ListingBufferWriter::MarkEnd() { m_pBuffer[m_nCount].bIsFolder = kEndMark; }

bool HandOverListing(FtpDirEntry*& pBuffer, FtpDirEntry* pEntries, DWORD nCount) {
    bool bEnough = pBuffer != nullptr;
    // Stops at the end record, so nothing past the stored records is read.
    for (DWORD i = 0; bEnough && i < nCount; ++i) {
        bEnough = pBuffer[i].bIsFolder != kEndMark;
    }
    if (!bEnough) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (nCount > 0) {
        std::memcpy(pEntries, pBuffer, size_t{nCount} * sizeof(FtpDirEntry));
    }
    std::free(pBuffer);
    pBuffer = nullptr;
    return true;
}
