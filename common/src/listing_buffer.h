// listing_buffer.h - the session's listing buffer m_pDirList between the two
// phases of a listing: a malloc'ed array of FtpDirEntry holding the records a
// first phase stored, then one end record, so the second phase knows how many
// there are without a field of its own.
#pragma once

#include <doz_ariv32.h>

// Fills a fresh buffer. Any earlier buffer is freed first.
class ListingBufferWriter {
public:
    explicit ListingBufferWriter(FtpDirEntry*& pBuffer);
    // Leaves the end record after the records kept.
    ~ListingBufferWriter();
    ListingBufferWriter(const ListingBufferWriter&) = delete;
    ListingBufferWriter& operator=(const ListingBufferWriter&) = delete;

    // FALSE (ERROR_NOT_ENOUGH_MEMORY) when not even the first array could be had.
    bool IsMade() const { return m_pBuffer != nullptr; }
    // A zeroed record after the stored ones, the buffer grown (doubled) when
    // needed; null (ERROR_NOT_ENOUGH_MEMORY) when memory runs out. Valid
    // until the next call.
    FtpDirEntry* Next();
    // Keeps the record Next() answered.
    void Keep();
    // Frees the buffer: a failed first phase holds no records.
    void Discard();
    DWORD Count() const { return m_nCount; }

private:
    void MarkEnd();

    FtpDirEntry*& m_pBuffer;
    DWORD m_nCount = 0;
    size_t m_nRecords = 0;  // allocated, the end record included
};

// The second phase: copies nCount records into pEntries and frees the
// buffer. FALSE (ERROR_INVALID_PARAMETER), copying nothing and keeping the
// buffer, when there is none or it holds fewer than nCount records.
bool HandOverListing(FtpDirEntry*& pBuffer, FtpDirEntry* pEntries, DWORD nCount);
