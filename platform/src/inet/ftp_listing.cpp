// ftp_listing.cpp - parsing the lines of FTP listings.
#include "ftp_listing.h"

#include <array>
#include <cctype>
#include <charconv>
#include <vector>

namespace inet {

namespace {

constexpr std::time_t kDay = 24 * 60 * 60;

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

template <class T>
bool ParseNumber(std::string_view text, T& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Seconds since 1970 of a UTC calendar time; -1 when out of range.
std::time_t MakeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 60) {
        return -1;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return ::timegm(&tm);
}

int YearOf(std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return tm.tm_year + 1900;
}

void SetTime(ListEntry& entry, std::time_t t) {
    if (t < 0) return;
    entry.modified = entry.created = entry.accessed = t;
    entry.hasTime = true;
}

// Attribute bits that follow from the name and the folder bit; a file with
// no other bit is "normal".
void FinishAttributes(ListEntry& entry, bool directory, bool readOnly) {
    entry.attributes = 0;
    if (directory) entry.attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (readOnly) entry.attributes |= FILE_ATTRIBUTE_READONLY;
    if (!entry.name.empty() && entry.name[0] == '.') entry.attributes |= FILE_ATTRIBUTE_HIDDEN;
    if (entry.attributes == 0) entry.attributes = FILE_ATTRIBUTE_NORMAL;
    if (directory) entry.size = 0;
}

bool IsDots(std::string_view name) { return name == "." || name == ".."; }

// The name a LIST line shows, if it can be taken: a plain name, or the path
// the LIST was asked for (servers answer a file's path with that path, or a
// longer one ending in it), taken under its last part.
std::optional<std::string_view> ListedName(std::string_view shown, std::string_view askedPath) {
    if (IsPlainName(shown)) return shown;
    if (askedPath.empty()) return std::nullopt;
    const std::string_view last = BaseName(askedPath);
    if (!IsPlainName(last)) return std::nullopt;
    const bool endsInLast =
        shown.size() > last.size() && shown.ends_with(last) && shown[shown.size() - last.size() - 1] == '/';
    if (shown == askedPath || endsInLast) return last;
    return std::nullopt;
}

// ---- Whitespace tokens with their places in the line ----

struct Token {
    std::string_view text;
    size_t end;  // offset just past the token
};

std::vector<Token> Tokens(std::string_view line, size_t max) {
    std::vector<Token> tokens;
    size_t pos = 0;
    while (tokens.size() < max) {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size()) break;
        const size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
        tokens.push_back({line.substr(start, pos - start), pos});
    }
    return tokens;
}

// ---- MLSD ----

// "20240131235959" or with fractions "20240131235959.123".
std::time_t ParseMlsdTime(std::string_view value) {
    if (value.size() < 14 || !AllDigits(value.substr(0, 14))) return -1;
    auto field = [&](size_t at, size_t len) {
        int v = 0;
        ParseNumber(value.substr(at, len), v);
        return v;
    };
    return MakeTime(field(0, 4), field(4, 2), field(6, 2), field(8, 2), field(10, 2), field(12, 2));
}

// ---- Unix ls -l ----

int MonthNumber(std::string_view text) {
    static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
    for (size_t i = 0; i < kMonths.size(); ++i) {
        if (EqualsNoCase(text, kMonths[i])) return static_cast<int>(i) + 1;
    }
    return 0;
}

bool LooksLikePermissions(std::string_view text) {
    if (text.size() < 10 || std::string_view("-dlbcps").find(text[0]) == std::string_view::npos) return false;
    for (size_t i = 1; i < 10; ++i) {
        if (std::string_view("rwxsStTlL-").find(text[i]) == std::string_view::npos) return false;
    }
    return true;
}

// "Jan 31 12:34" (this year or the last) or "Jan 31 2020".
std::time_t ParseUnixDate(int month, std::string_view dayText, std::string_view yearOrTime, std::time_t now) {
    int day = 0;
    if (!ParseNumber(dayText, day)) return -1;
    const size_t colon = yearOrTime.find(':');
    if (colon == std::string_view::npos) {
        int year = 0;
        return yearOrTime.size() == 4 && ParseNumber(yearOrTime, year) ? MakeTime(year, month, day) : -1;
    }
    int hour = 0, minute = 0;
    if (!ParseNumber(yearOrTime.substr(0, colon), hour) || !ParseNumber(yearOrTime.substr(colon + 1), minute)) {
        return -1;
    }
    // ls shows the time of day for dates within the last six months: a date
    // that would lie ahead of now belongs to the year before.
    const int year = YearOf(now);
    const std::time_t thisYear = MakeTime(year, month, day, hour, minute);
    return thisYear > now + kDay ? MakeTime(year - 1, month, day, hour, minute) : thisYear;
}

std::optional<ListEntry> ParseUnixLine(std::string_view line, std::time_t now, std::string_view askedPath) {
    const std::vector<Token> tokens = Tokens(line, 12);
    if (tokens.size() < 6 || !LooksLikePermissions(tokens[0].text)) return std::nullopt;
    // The date is the landmark: "<size> <month> <day> <time or year> <name>",
    // whether or not owner and group are shown.
    for (size_t i = 3; i + 2 < tokens.size(); ++i) {
        const int month = MonthNumber(tokens[i].text);
        uint64_t size = 0;
        if (month == 0 || !ParseNumber(tokens[i - 1].text, size)) continue;
        const std::time_t when = ParseUnixDate(month, tokens[i + 1].text, tokens[i + 2].text, now);
        if (when < 0) continue;
        // The name starts one blank after the time or year and keeps its spaces.
        const size_t nameStart = tokens[i + 2].end + 1;
        if (nameStart >= line.size()) return std::nullopt;
        std::string_view shown = line.substr(nameStart);
        const char type = tokens[0].text[0];
        if (type == 'l') {
            const size_t arrow = shown.find(" -> ");
            if (arrow != std::string_view::npos) shown = shown.substr(0, arrow);
        }
        const std::optional<std::string_view> name = ListedName(shown, askedPath);
        if (!name) return std::nullopt;
        ListEntry entry;
        entry.name = std::string(*name);
        entry.size = size;
        SetTime(entry, when);
        FinishAttributes(entry, type == 'd', tokens[0].text[2] != 'w');
        return entry;
    }
    return std::nullopt;
}

// ---- DOS / IIS ----

// "01-31-24" or "01-31-2024" with "12:34PM" or "23:59".
std::time_t ParseDosDate(std::string_view date, std::string_view time) {
    if (date.size() != 8 && date.size() != 10) return -1;
    if ((date[2] != '-' && date[2] != '/') || date[5] != date[2]) return -1;
    int month = 0, day = 0, year = 0;
    if (!ParseNumber(date.substr(0, 2), month) || !ParseNumber(date.substr(3, 2), day) ||
        !ParseNumber(date.substr(6), year)) {
        return -1;
    }
    if (date.size() == 8) year += year < 70 ? 2000 : 1900;

    bool pm = false, am = false;
    if (time.size() > 2) {
        const std::string_view suffix = time.substr(time.size() - 2);
        pm = EqualsNoCase(suffix, "PM");
        am = EqualsNoCase(suffix, "AM");
        if (pm || am) time.remove_suffix(2);
    }
    const size_t colon = time.find(':');
    int hour = 0, minute = 0;
    if (colon == std::string_view::npos || !ParseNumber(time.substr(0, colon), hour) ||
        !ParseNumber(time.substr(colon + 1), minute)) {
        return -1;
    }
    if ((am || pm) && (hour < 1 || hour > 12)) return -1;
    if (am && hour == 12) hour = 0;
    if (pm && hour != 12) hour += 12;
    return MakeTime(year, month, day, hour, minute);
}

std::optional<ListEntry> ParseDosLine(std::string_view line, std::string_view askedPath) {
    const std::vector<Token> tokens = Tokens(line, 3);
    if (tokens.size() < 3) return std::nullopt;
    const std::time_t when = ParseDosDate(tokens[0].text, tokens[1].text);
    if (when < 0) return std::nullopt;
    const bool directory = EqualsNoCase(tokens[2].text, "<DIR>");
    uint64_t size = 0;
    if (!directory && !ParseNumber(tokens[2].text, size)) return std::nullopt;
    size_t nameStart = tokens[2].end;
    while (nameStart < line.size() && (line[nameStart] == ' ' || line[nameStart] == '\t')) ++nameStart;
    const std::optional<std::string_view> name = ListedName(line.substr(std::min(nameStart, line.size())), askedPath);
    if (!name) return std::nullopt;
    ListEntry entry;
    entry.name = std::string(*name);
    entry.size = size;
    SetTime(entry, when);
    FinishAttributes(entry, directory, false);
    return entry;
}

}  // namespace

bool IsPlainName(std::string_view name) {
    if (name.empty() || IsDots(name)) return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127 || c == '/' || c == '\\') return false;
    }
    return true;
}

std::string_view BaseName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<ListEntry> ParseMlsdLine(std::string_view line, bool ofPath) {
    // "fact=value;fact=value; name": the facts end at the first blank.
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos || blank + 1 >= line.size()) return std::nullopt;
    std::string_view facts = line.substr(0, blank);
    // MLSD shows names; MLST shows a path, of which the last part is the name.
    const std::string_view shown = line.substr(blank + 1);
    const std::string_view name = ofPath ? BaseName(shown) : shown;
    if (!IsPlainName(name) && !(ofPath && IsDots(name))) return std::nullopt;

    ListEntry entry;
    entry.name = std::string(name);
    bool directory = false, haveType = false;
    std::optional<bool> modeReadOnly;
    std::optional<std::string_view> perm;
    while (!facts.empty()) {
        const size_t semicolon = facts.find(';');
        const std::string_view fact = facts.substr(0, semicolon);
        facts = semicolon == std::string_view::npos ? std::string_view() : facts.substr(semicolon + 1);
        const size_t equals = fact.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = fact.substr(0, equals);
        const std::string_view value = fact.substr(equals + 1);
        if (EqualsNoCase(key, "type")) {
            haveType = true;
            const bool dots = EqualsNoCase(value, "cdir") || EqualsNoCase(value, "pdir");
            if (dots && !ofPath) return std::nullopt;
            directory = dots || EqualsNoCase(value, "dir");
        } else if (EqualsNoCase(key, "size")) {
            ParseNumber(value, entry.size);
        } else if (EqualsNoCase(key, "modify")) {
            SetTime(entry, ParseMlsdTime(value));
        } else if (EqualsNoCase(key, "unix.mode")) {
            // Octal, "0644" or, from some servers, "0o644".
            std::string_view digits = value;
            if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'o' || digits[1] == 'O'))
                digits.remove_prefix(2);
            unsigned mode = 0;
            const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), mode, 8);
            if (ec == std::errc() && end == digits.data() + digits.size()) modeReadOnly = (mode & 0200) == 0;
        } else if (EqualsNoCase(key, "perm")) {
            perm = value;
        }
    }
    if (!haveType) return std::nullopt;
    // The owner's write bit decides where the server shows it; else the
    // permissions: files need "w" (write) or "a" (append), folders "c" (create).
    bool readOnly = false;
    if (modeReadOnly) {
        readOnly = *modeReadOnly;
    } else if (perm) {
        readOnly = perm->find_first_of(directory ? "cC" : "wWaA") == std::string_view::npos;
    }
    FinishAttributes(entry, directory, readOnly);
    return entry;
}

std::optional<ListEntry> ParseListLine(std::string_view line, std::time_t now, std::string_view askedPath) {
    // One line end only: a CR before it belongs to the name and refuses it.
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return std::nullopt;
    if (auto entry = ParseUnixLine(line, now, askedPath)) return entry;
    return ParseDosLine(line, askedPath);
}

// ---- Whole listings ----

void CheckNameLength(std::string_view name) {
    if (name.size() > kMaxEntryName) {
        throw NetError(ERROR_FILENAME_EXCED_RANGE,
                       "a name in the listing is longer than " + std::to_string(kMaxEntryName) + " bytes");
    }
}

ListingCollector::ListingCollector(bool mlsd, std::time_t now, std::string askedPath)
    : m_mlsd(mlsd), m_now(now), m_askedPath(std::move(askedPath)) {}

void ListingCollector::Add(const char* data, size_t n) {
    m_bytes += n;
    if (m_bytes > kMaxListingBytes) throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "the listing is too large");
    for (size_t i = 0; i < n; ++i) {
        if (data[i] == '\n') {
            Line();
        } else if (m_line.size() >= kMaxListingLine) {
            throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "a listing line exceeds the size limit");
        } else {
            m_line.push_back(data[i]);
        }
    }
}

std::vector<ListEntry> ListingCollector::Finish() {
    if (!m_line.empty()) Line();
    return std::move(m_entries);
}

void ListingCollector::Line() {
    if (++m_lines > kMaxListingLines) throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "the listing is too long");
    if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
    std::optional<ListEntry> entry = m_mlsd ? ParseMlsdLine(m_line) : ParseListLine(m_line, m_now, m_askedPath);
    m_line.clear();
    if (!entry) return;
    CheckNameLength(entry->name);
    if (m_entries.size() >= kMaxListingEntries) {
        throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "the listing has too many entries");
    }
    m_entries.push_back(std::move(*entry));
}

}  // namespace inet
