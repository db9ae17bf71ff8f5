// remote_matches.h - the entries of a server's folder a pattern matches,
// and the names of a listing that may be used at all.
#pragma once

#include "ftp_commands.h"

#include <optional>
#include <string>
#include <vector>

// A listing's entries whose names may name one entry of the folder here
// and on the local side (IsUsableLocalName), sorted by name; each other one
// is left out with a warning. The library leaves such names out of its
// listings already: this is the host's own guard, as the local side must
// never be written outside the folder it was given.
std::vector<FtpDirEntry> UsableEntries(FtpCommandContext& context, const std::vector<FtpDirEntry>& listing,
                                       const std::string& folder);

struct RemoteMatches {
    std::string folder;                // the folder the pattern's matches are in
    std::vector<FtpDirEntry> entries;  // sorted by name; never empty
};

// The entries of PATH's folder whose names its last part matches (a
// pattern: see MatchesPattern). None, reported, when the folder could not be
// listed or nothing matched.
std::optional<RemoteMatches> ListMatches(FtpCommandContext& context, const std::string& path);
