// ftp_listing.cpp - parsing the lines of FTP listings.
#include "ftp_listing.h"

#include "base/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <vector>

namespace inet {

using base::EqualsNoCase;

namespace {

constexpr std::time_t kDay = 24 * 60 * 60;

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A number of digits only: a sign ("-1:30") or trailing junk ("12abc")
// makes it no number, and value stays as it was.
template <class T>
bool ParseNumber(std::string_view text, T& value) {
    if (!AllDigits(text)) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar, by
// arithmetic alone: timegm takes the time zone lock and data on every call,
// which a listing of many thousand lines pays for in every line.
std::time_t DaysSince1970(int year, int month, int day) {
    // Years counted from March, so that the leap day ends a year.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = y / 400;  // years here are never negative
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return std::time_t{era} * 146097 + dayOfEra - 719468;
}

// Seconds since 1970 of a UTC calendar time; -1 when out of range or a day
// the month does not have (30 February), never a neighbouring day instead.
// A leap second (:60) counts as the first second of the next minute.
std::time_t MakeTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) {
        return -1;
    }
    return DaysSince1970(year, month, day) * kDay + hour * 3600 + minute * 60 + second;
}

// The UTC year of t; the last answer is kept, as every line of a listing
// asks it for the same moment.
int YearOf(std::time_t t) {
    thread_local std::time_t s_last = -1;
    thread_local int s_year = 0;
    if (t != s_last) {
        std::tm tm{};
        ::gmtime_r(&t, &tm);
        s_year = tm.tm_year + 1900;
        s_last = t;
    }
    return s_year;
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

// Tokens an ls line may have before its name: a group of many words (as
// some systems allow) pushes the date far to the right.
constexpr size_t kMaxUnixTokens = 64;

// The first tokens of a line, found as far as they are asked for and held
// in place: the date of an ls line is near its start, and no line costs an
// allocation.
class Tokens {
public:
    Tokens(std::string_view line, size_t max) : m_line(line), m_max(std::min(max, kMaxUnixTokens)) {}
    // Whether the line has a token i (among the first max).
    bool Has(size_t i) {
        while (m_count <= i && m_count < m_max && Next()) {
        }
        return i < m_count;
    }
    // Token i, which Has(i) confirmed.
    Token operator[](size_t i) const {
        return {m_line.substr(m_spans[i].start, m_spans[i].end - m_spans[i].start), m_spans[i].end};
    }

private:
    bool Next() {
        while (m_pos < m_line.size() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t')) ++m_pos;
        if (m_pos >= m_line.size()) return false;
        const size_t start = m_pos;
        while (m_pos < m_line.size() && m_line[m_pos] != ' ' && m_line[m_pos] != '\t') ++m_pos;
        m_spans[m_count++] = {start, m_pos};
        return true;
    }

    std::string_view m_line;
    size_t m_max;
    size_t m_pos = 0;
    size_t m_count = 0;
    struct Span {
        size_t start;
        size_t end;
    };
    Span m_spans[kMaxUnixTokens];  // only the first m_count are set
};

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
    if (text.size() != 3) return 0;  // every line asks: most tokens are no month at all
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

// The hour and minute of "12:34", "12:34:56" or "12:34:56.123456789".
bool ParseTimeOfDay(std::string_view text, int& hour, int& minute) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view minutes = text.substr(colon + 1);
    if (minutes.size() > 2) {
        if (minutes[2] != ':') return false;
        std::string_view seconds = minutes.substr(3);
        seconds = seconds.substr(0, seconds.find('.'));
        if (seconds.size() != 2 || !AllDigits(seconds)) return false;
        minutes = minutes.substr(0, 2);
    }
    return ParseNumber(text.substr(0, colon), hour) && ParseNumber(minutes, minute);
}

// "31 12:34" (this year or the last) or "31 2020" after a month; a year may
// carry a suffix (the CJK year mark).
std::time_t ParseDayAndYearOrTime(int month, int day, std::string_view yearOrTime, std::time_t now,
                                  std::string_view yearSuffix = {}) {
    if (yearOrTime.find(':') == std::string_view::npos) {
        if (!yearSuffix.empty() && yearOrTime.ends_with(yearSuffix)) yearOrTime.remove_suffix(yearSuffix.size());
        int year = 0;
        return yearOrTime.size() == 4 && ParseNumber(yearOrTime, year) ? MakeTime(year, month, day) : -1;
    }
    int hour = 0, minute = 0;
    if (!ParseTimeOfDay(yearOrTime, hour, minute)) return -1;
    // ls shows the time of day for dates within the last six months: a date
    // that would lie ahead of now, or that this year does not have (29
    // February), belongs to the year before.
    const int year = YearOf(now);
    const std::time_t thisYear = MakeTime(year, month, day, hour, minute);
    return thisYear < 0 || thisYear > now + kDay ? MakeTime(year - 1, month, day, hour, minute) : thisYear;
}

// A number of one to four digits, with an optional suffix after it.
std::optional<int> NumberWithSuffix(std::string_view text, std::string_view suffix, bool suffixRequired) {
    if (text.ends_with(suffix)) {
        text.remove_suffix(suffix.size());
    } else if (suffixRequired) {
        return std::nullopt;
    }
    int value = 0;
    if (text.size() > 4 || !ParseNumber(text, value)) return std::nullopt;
    return value;
}

// Where a date in an ls line ends: its time and the index of its last token.
struct UnixDate {
    std::time_t when = -1;
    size_t last = 0;
};

// The CJK marks of month, day and year (UTF-8), as localised ls prints them:
// "8月 17日 20:10", "3月 2日 2003年", "6月 3 2003".
constexpr std::string_view kMonthMark = "\xE6\x9C\x88";
constexpr std::string_view kDayMark = "\xE6\x97\xA5";
constexpr std::string_view kYearMark = "\xE5\xB9\xB4";

// "Jan 31 12:34", "Jan 31 2020" or the CJK form, starting at token i.
UnixDate MonthDayDate(Tokens& tokens, size_t i, std::time_t now) {
    if (!tokens.Has(i + 2)) return {};
    int month = MonthNumber(tokens[i].text);
    std::optional<int> day;
    if (month != 0) {
        day = NumberWithSuffix(tokens[i + 1].text, {}, false);
    } else if (const std::optional<int> cjkMonth = NumberWithSuffix(tokens[i].text, kMonthMark, true)) {
        month = *cjkMonth;
        day = NumberWithSuffix(tokens[i + 1].text, kDayMark, false);
    }
    if (month == 0 || !day) return {};
    return {ParseDayAndYearOrTime(month, *day, tokens[i + 2].text, now, kYearMark), i + 2};
}

// "2005-04-08 11:22", as ls --time-style=long-iso or full-iso prints it (the
// latter with seconds, fractions and a zone offset, which is taken as UTC
// like every other listed time).
UnixDate IsoDate(Tokens& tokens, size_t i) {
    const std::string_view date = tokens[i].text;
    if (!tokens.Has(i + 1) || date.size() != 10 || date[4] != '-' || date[7] != '-') return {};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    if (!ParseNumber(date.substr(0, 4), year) || !ParseNumber(date.substr(5, 2), month) ||
        !ParseNumber(date.substr(8, 2), day) || !ParseTimeOfDay(tokens[i + 1].text, hour, minute)) {
        return {};
    }
    size_t last = i + 1;
    const std::string_view zone = tokens.Has(i + 2) ? tokens[i + 2].text : std::string_view();
    if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-') && AllDigits(zone.substr(1))) last = i + 2;
    return {MakeTime(year, month, day, hour, minute), last};
}

std::optional<ListEntry> ParseUnixLine(std::string_view line, std::time_t now, std::string_view askedPath) {
    Tokens tokens(line, kMaxUnixTokens);
    if (!tokens.Has(4) || !LooksLikePermissions(tokens[0].text)) return std::nullopt;
    // The date is the landmark: "<size> <date> <name>", whether or not owner
    // and group are shown and however many words the group has.
    for (size_t i = 3; tokens.Has(i + 1); ++i) {
        uint64_t size = 0;
        if (!ParseNumber(tokens[i - 1].text, size)) continue;
        UnixDate date = MonthDayDate(tokens, i, now);
        if (date.when < 0) date = IsoDate(tokens, i);
        if (date.when < 0) continue;
        // The name starts one blank after the date and keeps its spaces.
        const size_t nameStart = tokens[date.last].end + 1;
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
        SetTime(entry, date.when);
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
    Tokens tokens(line, 3);
    if (!tokens.Has(2)) return std::nullopt;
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
            // An entry of no type is neither a file nor a folder.
            if (value.empty()) return std::nullopt;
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

ListingCollector::ListingCollector(bool mlsd, std::time_t now, std::string askedPath, ListingSink sink)
    : m_mlsd(mlsd), m_now(now), m_askedPath(std::move(askedPath)), m_sink(std::move(sink)) {}

bool ListingCollector::Add(const char* data, size_t n) {
    if (m_stopped) return false;
    m_bytes += n;
    if (m_bytes > kMaxListingBytes) throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "the listing is too large");
    // A line that lies whole in the data is parsed where it lies; only one
    // cut by the end of the data is gathered, so most bytes are looked at
    // once and copied never.
    const char* const end = data + n;
    while (data < end && !m_stopped) {
        const auto* lineEnd = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
        const size_t piece = static_cast<size_t>((lineEnd != nullptr ? lineEnd : end) - data);
        if (m_line.size() + piece > kMaxListingLine) {
            throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "a listing line exceeds the size limit");
        }
        if (lineEnd == nullptr) {
            m_line.append(data, piece);
            return true;
        }
        if (m_line.empty()) {
            Line(std::string_view(data, piece));
        } else {
            m_line.append(data, piece);
            Line(m_line);
            m_line.clear();
        }
        data = lineEnd + 1;
    }
    return !m_stopped;
}

std::vector<ListEntry> ListingCollector::Finish() {
    if (!m_line.empty() && !m_stopped) Line(m_line);
    m_line.clear();
    return std::move(m_entries);
}

void ListingCollector::Line(std::string_view line) {
    if (++m_lines > kMaxListingLines) throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "the listing is too long");
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::optional<ListEntry> entry = m_mlsd ? ParseMlsdLine(line) : ParseListLine(line, m_now, m_askedPath);
    if (!entry) return;
    CheckNameLength(entry->name);
    if (++m_taken > kMaxListingEntries) {
        throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "the listing has too many entries");
    }
    if (m_sink) {
        m_stopped = !m_sink(*entry);
    } else {
        m_entries.push_back(std::move(*entry));
    }
}

}  // namespace inet
