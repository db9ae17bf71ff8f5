// ftp_listing.h - the entries of FTP listings: MLSD/MLST facts (RFC 3659),
// the Unix "ls -l" forms and the DOS/IIS form, with bounds on how much of a
// listing is taken.
#pragma once

#include <win/afxinet.h>

#include "socket.h"

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inet {

using ListEntry = CFileFind::Entry;

// A listing longer than any of these is refused, not taken in part.
constexpr size_t kMaxListingEntries = 250000;
constexpr size_t kMaxListingLines = 1000000;
// The raw bytes of one listing: room for the most entries taken at lines of
// about 250 bytes, while a listing that is mostly padding or junk lines
// cannot make the client read without end.
constexpr size_t kMaxListingBytes = 64 * 1024 * 1024;
// One line of a listing: a name that fits a find record (MAX_PATH) and its
// facts take well under this, so a longer line is junk, and a bound far
// below the reply line's keeps the line buffer small.
constexpr size_t kMaxListingLine = 8 * 1024;
// The longest name an entry may have: it must fit a find record's file name
// with its terminating NUL. A longer one fails the listing (206).
constexpr size_t kMaxEntryName = MAX_PATH - 1;

// True when name can be one name of a folder: not empty, not "." or "..",
// and without "/", a backslash, NUL or any other control byte (below 32, and
// 127). Anything else in a listing could make a caller's path point elsewhere.
bool IsPlainName(std::string_view name);

// One line of MLSD; entries "." and ".." (cdir, pdir), names that are not
// plain (see IsPlainName) and malformed lines give nothing. With ofPath, the
// fact line of MLST (its leading space removed): there the name is the last
// part of the path shown, and cdir and pdir are simply folders.
std::optional<ListEntry> ParseMlsdLine(std::string_view line, bool ofPath = false);

// One line of LIST in the Unix or the DOS form; "total" lines, "." and "..",
// names that are not plain and lines in neither form give nothing. now (UTC)
// places dates that show a time of day instead of a year. askedPath is the
// path the LIST was for: a server asked for a file's path may show that path
// (or a longer one ending in "/" and its last part) as the name, and such an
// entry is taken under its last part.
std::optional<ListEntry> ParseListLine(std::string_view line, std::time_t now, std::string_view askedPath = {});

// Throws NetError ERROR_FILENAME_EXCED_RANGE (206) when name does not fit a
// find record: a listing without it would be wrong about the folder.
void CheckNameLength(std::string_view name);

// Receives the entries of a listing one at a time, as their lines are
// parsed; the entry is the sink's to take (moved from) for the call. False
// ends the listing there.
using ListingSink = std::function<bool(ListEntry&)>;

// Takes the data of one listing as it comes, splits it into lines and parses
// each (MLSD or LIST; askedPath as for ParseListLine). Every bound is checked
// as the data comes, so a hostile listing fails at its first excess and
// memory never holds more than the entries taken so far. Throws NetError:
// 12003 past a bound above, 206 at the first name too long (CheckNameLength).
//
// Without a sink the entries are gathered for Finish; with one each goes to
// the sink as its line is parsed and none is kept here, so a listing of any
// length costs the collector one line.
class ListingCollector {
public:
    ListingCollector(bool mlsd, std::time_t now, std::string askedPath = {}, ListingSink sink = {});
    // False once the sink ended the listing: the rest is not looked at.
    bool Add(const char* data, size_t n);
    // The entries (none with a sink), the last line taken even without its
    // line end.
    std::vector<ListEntry> Finish();
    // Whether the sink ended the listing.
    bool Stopped() const { return m_stopped; }

private:
    void Line(std::string_view line);

    bool m_mlsd;
    std::time_t m_now;
    std::string m_askedPath;
    ListingSink m_sink;
    std::string m_line;
    size_t m_lines = 0;
    size_t m_bytes = 0;
    size_t m_taken = 0;  // entries parsed, whether gathered or handed to the sink
    bool m_stopped = false;
    std::vector<ListEntry> m_entries;
};

// The last part of a path ("a/b/c" -> "c"; "c" -> "c").
std::string_view BaseName(std::string_view path);

}  // namespace inet
