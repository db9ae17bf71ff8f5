// remote_entry.h - folder listings through the session's two-phase call,
// and one path's own entry in its folder's listing.
#pragma once

#include "session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The folder's records; none when the listing failed (reported to the record).
std::optional<std::vector<FtpDirEntry>> ListFolder(Session& session, const std::string& path, DWORD retries);

struct EntryLookup {
    bool bFailed = false;              // the folder could not be listed
    std::optional<FtpDirEntry> entry;  // the path's own entry, when listed
};

// The entry of PATH in the listing of its folder.
EntryLookup LookUpEntry(Session& session, const std::string& path, DWORD retries);

uint64_t EntryLength(const FtpDirEntry& entry);

// Error codes that mean "not there" rather than a failure to ask: the
// library's "no" of a file (2) or a folder (3); any other code is a failure.
bool IsNotFoundCode(DWORD code);
