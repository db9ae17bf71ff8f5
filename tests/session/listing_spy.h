// listing_spy.h - a session that records what the listing and query
// operations hand to its interface, and the two listing phases as a host
// calls them.
#pragma once

#include "vizi.h"

#include <doz_ariv32.h>

#include <memory>
#include <string>
#include <vector>

namespace listingtest {

struct IPErrorCall {
    int32_t code;
    std::string text;
    bool withRetryCount;
};

class SpySession : public TQVIP {
public:
    explicit SpySession(TErrorInfo* pErrorInfo, BYTE bFindAsGiven = FALSE) : TQVIP(pErrorInfo, bFindAsGiven) {}

    BYTE FTPGetDirectory(const char* pszPath, FtpDirEntry* pEntries, DWORD* pnCount, const char* pszPattern,
                         DWORD nRetries) override {
        ++listingCalls;
        return TQVIP::FTPGetDirectory(pszPath, pEntries, pnCount, pszPattern, nRetries);
    }
    void OnIPError(int32_t nCode, const char* pszText, DWORD* pnRetries) override {
        ipErrors.push_back({nCode, pszText != nullptr ? pszText : "", pnRetries != nullptr});
        TQVIP::OnIPError(nCode, pszText, pnRetries);
    }
    void OnConnect() override {
        ++connects;
        TQVIP::OnConnect();
    }
    void OnNotify(uintptr_t dwValue) override {
        auto* pRecord = reinterpret_cast<FtpDirEntry*>(dwValue);
        notified.push_back(pRecord->FindData.cFileName);
        notifiedRecords.push_back(*pRecord);
        // A host may change the record it is shown.
        if (notifyMark != 0) pRecord->FindData.dwReserved0 = notifyMark;
    }

    // Log-ins the session's commands made since the last ResetLogIns (the
    // kept connections signal no connect, so OnConnect cannot count them).
    int LogIns() const { return static_cast<int>(m_connectionPool.LogIns() - logInBase); }
    void ResetLogIns() { logInBase = m_connectionPool.LogIns(); }

    int listingCalls = 0;
    int connects = 0;  // connects signalled (the session has an error record)
    size_t logInBase = 0;
    std::vector<IPErrorCall> ipErrors;
    std::vector<std::string> notified;
    std::vector<FtpDirEntry> notifiedRecords;  // each whole, as it was announced
    DWORD notifyMark = 0;                      // when set, written into each announced record's dwReserved0
};

struct ReleaseSession {
    void operator()(TQVIPIFInt* p) const { p->Release(); }
};
using SpyPtr = std::unique_ptr<SpySession, ReleaseSession>;

struct Listing {
    bool listed = false;
    std::vector<FtpDirEntry> entries;

    const FtpDirEntry* Find(const std::string& name) const {
        for (const FtpDirEntry& entry : entries) {
            if (name == entry.FindData.cFileName) return &entry;
        }
        return nullptr;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const FtpDirEntry& entry : entries) names.push_back(entry.FindData.cFileName);
        return names;
    }
};

// Both phases: the count, an array of that many records, the records.
inline Listing ListBoth(TQVIPIFInt& session, const char* pszPath, const char* pszPattern = "*.*", DWORD nRetries = 0) {
    Listing listing;
    DWORD nCount = 0xDEADBEEF;
    if (!session.FTPGetDirectory(pszPath, nullptr, &nCount, pszPattern, nRetries)) return listing;
    // One record more than needed, so even an empty listing has an array.
    listing.entries.resize(size_t{nCount} + 1);
    const DWORD nFirst = nCount;
    listing.listed =
        session.FTPGetDirectory(pszPath, listing.entries.data(), &nCount, pszPattern, nRetries) && nCount == nFirst;
    listing.entries.resize(nFirst);
    return listing;
}

}  // namespace listingtest
