// ftp_listing.h - the entries of FTP listings: MLSD/MLST facts (RFC 3659),
// the Unix "ls -l" forms and the DOS/IIS form, with bounds on how much of a
// listing is taken.
#pragma once

#include <win/afxinet.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace inet {

using ListEntry = CFileFind::Entry;

// A listing longer than this is refused, not taken in part.
constexpr size_t kMaxListingEntries = 250000;
constexpr size_t kMaxListingLines = 1000000;

// One line of MLSD; entries "." and ".." (cdir, pdir) and malformed lines
// give nothing. With ofPath, the fact line of MLST (its leading space
// removed): there cdir and pdir are simply folders.
std::optional<ListEntry> ParseMlsdLine(std::string_view line, bool ofPath = false);

// One line of LIST in the Unix or the DOS form; "total" lines, "." and ".."
// and lines in neither form give nothing. now (UTC) places dates that show
// a time of day instead of a year.
std::optional<ListEntry> ParseListLine(std::string_view line, std::time_t now);

// The last part of a path ("a/b/c" -> "c"; "c" -> "c").
std::string_view BaseName(std::string_view path);

}  // namespace inet
