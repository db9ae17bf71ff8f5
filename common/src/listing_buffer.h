// listing_buffer.h - the listing a first phase of FTPGetDirectory holds for
// the second: its records kept compact, written out whole into the caller's
// array when the second phase asks for them.
//
// A record is 580 bytes, most of them the zeros after its name and the
// listed folder's path, which is the same in every record. Held as whole
// records, a large listing would be in memory twice while the second phase
// runs (held here and in the caller's array, which the caller has made
// before it calls). Held compact (the fields a record takes from its entry,
// the names side by side, the folder once), it costs about a tenth of the
// caller's array, and the second phase writes each record once, where the
// caller wants it, byte for byte as the first phase filled it.
#pragma once

#include <doz_ariv32.h>

#include <cstddef>
#include <string>
#include <vector>

class HeldListing {
public:
    // The listed folder in server form: every record's szFolder.
    explicit HeldListing(std::string folder) : m_folder(std::move(folder)) {}

    // Room for one more record whose name has nNameLength bytes, so that
    // Keep cannot fail after it; false (ERROR_NOT_ENOUGH_MEMORY) when memory
    // runs out or the count would not fit a DWORD.
    bool MakeRoom(size_t nNameLength);
    // Keeps a record filled for the folder given (its szFolder is not read),
    // after MakeRoom for its name.
    void Keep(const FtpDirEntry& entry);
    DWORD Count() const { return static_cast<DWORD>(m_records.size()); }
    // Writes the first nCount records into pEntries, each whole (the bytes no
    // field fills are 0), as they were kept. nCount must not exceed Count().
    void WriteOut(FtpDirEntry* pEntries, DWORD nCount) const;

private:
    // What a record holds beside the folder and the zeros.
    struct Record {
        FILETIME ftCreationTime;
        FILETIME ftLastAccessTime;
        FILETIME ftLastWriteTime;
        DWORD dwFileAttributes;
        DWORD nFileSizeHigh;
        DWORD nFileSizeLow;
        uint32_t nNameOffset;  // into m_names
        uint16_t nNameLength;
        BYTE bIsFolder;
    };

    std::string m_folder;
    std::vector<Record> m_records;
    std::vector<char> m_names;  // the names one after the other, without terminators
};
