// remote_matches.cpp - matching a pattern against a server's listing.
#include "remote_matches.h"

#include "command_support.h"
#include "remote_entry.h"
#include "wildcards.h"

#include <algorithm>
#include <cstring>
#include <string_view>

std::vector<FtpDirEntry> UsableEntries(FtpCommandContext& context, const std::vector<FtpDirEntry>& listing,
                                       const std::string& folder) {
    std::vector<FtpDirEntry> usable;
    for (const FtpDirEntry& entry : listing) {
        // The name is measured only within the cFileName array, so a name that fills the array
        // without a terminator is not read past its end.
        const std::string_view name(entry.FindData.cFileName,
                                    ::strnlen(entry.FindData.cFileName, sizeof(entry.FindData.cFileName)));
        if (IsUsableLocalName(name)) {
            usable.push_back(entry);
        } else {
            // An unusable name only costs a warning; that entry is dropped and the rest of the
            // listing is still used.
            context.console.Warning("skipping the name '" + std::string(name) + "' listed in " + folder +
                                    ": it cannot be one name of the folder");
        }
    }
    // Byte order of the names, so "B" sorts before "a" and matches come out in the same order on
    // every run.
    std::sort(usable.begin(), usable.end(), [](const FtpDirEntry& a, const FtpDirEntry& b) {
        return std::string_view(a.FindData.cFileName) < std::string_view(b.FindData.cFileName);
    });
    return usable;
}

std::optional<RemoteMatches> ListMatches(FtpCommandContext& context, const std::string& path) {
    const PathParts parts = SplitLastPart(path, true);
    if (TooLong(context, parts.folder)) return std::nullopt;
    const std::optional<std::vector<FtpDirEntry>> listing = ListFolder(context.session, parts.folder, context.retries);
    if (!listing) {
        Failed(context, "listing " + parts.folder);
        return std::nullopt;
    }
    RemoteMatches matches{.folder = parts.folder, .entries = {}};
    // Filtering comes before matching, so even a pattern such as "*" can only yield names that
    // passed IsUsableLocalName.
    for (const FtpDirEntry& entry : UsableEntries(context, *listing, parts.folder)) {
        if (MatchesPattern(parts.last, entry.FindData.cFileName)) matches.entries.push_back(entry);
    }
    // An empty result is reported here and returned as none, which keeps RemoteMatches::entries
    // non-empty for callers.
    if (matches.entries.empty()) {
        context.console.Error("no match for " + path);
        return std::nullopt;
    }
    return matches;
}
