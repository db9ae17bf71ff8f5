// One line of LIST, Unix ("ls -l") or DOS form, optionally for an asked
// path: an entry's name is one plain name, the end of the line or the asked
// path's last part; its attributes agree with each other; and the entry
// written back in either form parses to the same entry.
//
// Input: one byte choosing "now" and whether a path was asked, the asked
// path up to a NUL, then the line.
#include "fuzz_support.h"
#include "inet/ftp_listing.h"

#include <win/winbase.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr std::time_t kDay = 24 * 60 * 60;
constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm Utc(std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return tm;
}

std::time_t Midnight(std::time_t t) { return t - t % kDay; }

void CheckAttributes(const inet::ListEntry& entry, std::string_view line) {
    const DWORD a = entry.attributes;
    FUZZ_CHECK(a != 0, line);
    FUZZ_CHECK(!(a & FILE_ATTRIBUTE_NORMAL) || a == FILE_ATTRIBUTE_NORMAL, line);
    FUZZ_CHECK(((a & FILE_ATTRIBUTE_HIDDEN) != 0) == (entry.name[0] == '.'), line);
    FUZZ_CHECK(!(a & FILE_ATTRIBUTE_DIRECTORY) || entry.size == 0, line);
    FUZZ_CHECK(entry.hasTime && entry.modified >= 0, line);
    FUZZ_CHECK(entry.created == entry.modified && entry.accessed == entry.modified, line);
}

// "drwxr-xr-x 1 owner group 0 Jan 31 2020 name": the year form, so the day
// comes back (the time of day is not shown).
std::string AsUnixLine(const inet::ListEntry& entry) {
    const bool directory = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool readOnly = (entry.attributes & FILE_ATTRIBUTE_READONLY) != 0;
    const std::tm tm = Utc(entry.modified);
    char date[32];
    std::snprintf(date, sizeof date, "%s %2d %5d", kMonths[tm.tm_mon].data(), tm.tm_mday, tm.tm_year + 1900);
    return std::string(directory ? "d" : "-") + (readOnly ? "r--r--r--" : "rw-r--r--") + " 1 owner group " +
           std::to_string(entry.size) + " " + date + " " + entry.name;
}

// "01-31-2020  11:22PM       <DIR>          name": the minute comes back.
std::string AsDosLine(const inet::ListEntry& entry) {
    const bool directory = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::tm tm = Utc(entry.modified);
    const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    char date[64];
    std::snprintf(date, sizeof date, "%02d-%02d-%04d  %02d:%02d%s", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900,
                  hour12, tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM");
    return std::string(date) + (directory ? "       <DIR>          " : " " + std::to_string(entry.size) + " ") +
           entry.name;
}

// The line with each run of blanks and tabs as one blank and each number
// without its leading zeros, so that "Mar 01", "Mar  1" and "Mar 001" read
// "Mar 1".
std::string Plain(std::string_view line) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::string out;
    bool significant = false;  // the number being copied has a digit kept
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (isDigit(c)) {
            const bool more = i + 1 < line.size() && isDigit(line[i + 1]);
            if (c == '0' && !significant && more) continue;
            significant = true;
            out += c;
            continue;
        }
        significant = false;
        const bool blank = c == ' ' || c == '\t';
        if (!blank || out.empty() || out.back() != ' ') out += blank ? ' ' : c;
    }
    return out;
}

bool Shows(const std::string& line, const char* form, int a, int b, int c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, form, a, b, c);
    return line.find(text) != std::string::npos;
}

bool ShowsMonthName(const std::string& line, int month, int day) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %d", kMonths[month - 1].data(), day);
    const size_t length = std::strlen(text);
    for (size_t at = 0; at + length <= line.size(); ++at) {
        if (_strnicmp(line.data() + at, text, length) == 0) return true;
    }
    return false;
}

// The entry's date is one the line shows: its month and day (as a name and
// a number, with CJK marks, ISO or DOS digits) and, unless it is midnight,
// its hour and minute. A date moved by a field that is no number, or by a
// day the month does not have, is not shown.
void CheckDateShown(std::string_view shown, const inet::ListEntry& entry) {
    const std::string line = Plain(shown);
    const std::tm tm = Utc(entry.modified);
    const int year = tm.tm_year + 1900, month = tm.tm_mon + 1, day = tm.tm_mday;
    const bool dateShown = ShowsMonthName(line, month, day) || Shows(line, "%d\xE6\x9C\x88 %d", month, day) ||
                           Shows(line, "%d-%d-%d", year, month, day) || Shows(line, "%d-%d-", month, day) ||
                           Shows(line, "%d/%d/", month, day);
    FUZZ_CHECK(dateShown, std::string(shown));
    if (tm.tm_hour == 0 && tm.tm_min == 0) return;
    const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    const bool timeShown = Shows(line, "%d:%d", tm.tm_hour, tm.tm_min) || Shows(line, "%d:%d", hour12, tm.tm_min);
    FUZZ_CHECK(timeShown, std::string(shown));
}

void CheckReparsed(const std::string& line, const inet::ListEntry& entry, std::time_t now, bool unix) {
    const std::optional<inet::ListEntry> again = inet::ParseListLine(line, now);
    FUZZ_CHECK(again.has_value(), line);
    FUZZ_CHECK(again->name == entry.name, line + "\n  name was: " + entry.name + "\n  now: " + again->name);
    FUZZ_CHECK(again->size == entry.size, line);
    FUZZ_CHECK((again->attributes & FILE_ATTRIBUTE_DIRECTORY) == (entry.attributes & FILE_ATTRIBUTE_DIRECTORY), line);
    if (unix) {
        FUZZ_CHECK(again->attributes == entry.attributes, line);
        FUZZ_CHECK(again->modified == Midnight(entry.modified), line);
    } else {
        FUZZ_CHECK(again->modified == entry.modified - entry.modified % 60, line);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    // "Now" somewhere between 1990 and 2060, so dates without a year land
    // in different years.
    const std::time_t now = 631152000 + static_cast<std::time_t>(data[0] >> 1) * 151 * kDay + 12345;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string_view asked;
    if (data[0] & 1) {
        const size_t nul = rest.find('\0');
        if (nul == std::string_view::npos) return -1;
        asked = rest.substr(0, nul);
        rest.remove_prefix(nul + 1);
    }
    const std::string_view line = rest;
    const std::optional<inet::ListEntry> entry = inet::ParseListLine(line, now, asked);
    if (!entry) return 0;

    FUZZ_CHECK(inet::IsPlainName(entry->name), line);
    std::string_view shown = line;
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.remove_suffix(1);
    const bool isEnd = shown.ends_with(entry->name) || shown.find(entry->name + " -> ") != std::string_view::npos;
    FUZZ_CHECK(isEnd || (!asked.empty() && entry->name == inet::BaseName(asked)), line);
    CheckAttributes(*entry, line);
    FUZZ_CHECK(Utc(entry->modified).tm_year + 1900 <= 9999, line);
    CheckDateShown(line, *entry);

    CheckReparsed(AsUnixLine(*entry), *entry, now, true);
    // DOS lines show no leading blanks of a name and only years up to 9999.
    if (entry->name.front() != ' ' && entry->name.front() != '\t') {
        CheckReparsed(AsDosLine(*entry), *entry, now, false);
    }
    return 0;
}
