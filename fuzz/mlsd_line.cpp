// One line of MLSD (or, with the first byte odd, the fact line of MLST):
// an entry's name is always one plain name of the folder, exactly as shown
// (MLSD) or the last part of the path shown (MLST), never a part of it; its
// attributes agree with each other; and an entry written back as an MLSD
// line parses to the same entry.
#include "fuzz_support.h"
#include "inet/ftp_listing.h"

#include <win/winbase.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

std::string MlsdTime(std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

bool IsDots(std::string_view name) { return name == "." || name == ".."; }

void CheckAttributes(const inet::ListEntry& entry, std::string_view line) {
    const DWORD a = entry.attributes;
    const bool directory = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    FUZZ_CHECK(a != 0, line);
    FUZZ_CHECK(!(a & FILE_ATTRIBUTE_NORMAL) || a == FILE_ATTRIBUTE_NORMAL, line);
    FUZZ_CHECK(((a & FILE_ATTRIBUTE_HIDDEN) != 0) == (entry.name[0] == '.'), line);
    FUZZ_CHECK(!directory || entry.size == 0, line);
    if (entry.hasTime) {
        FUZZ_CHECK(entry.modified >= 0 && entry.created == entry.modified && entry.accessed == entry.modified, line);
    }
}

// The values of every fact of this name (any letter case) in the line's facts.
std::vector<std::string_view> FactValues(std::string_view line, std::string_view key) {
    std::vector<std::string_view> values;
    std::string_view facts = line.substr(0, line.find(' '));
    while (!facts.empty()) {
        const size_t semicolon = facts.find(';');
        const std::string_view fact = facts.substr(0, semicolon);
        facts = semicolon == std::string_view::npos ? std::string_view() : facts.substr(semicolon + 1);
        if (fact.size() > key.size() && fact[key.size()] == '=' &&
            _strnicmp(fact.data(), key.data(), key.size()) == 0) {
            values.push_back(fact.substr(key.size() + 1));
        }
    }
    return values;
}

// The size and time taken are ones a fact shows (a leap second aside,
// which is the next second's time).
void CheckFactsShown(const inet::ListEntry& entry, std::string_view line) {
    if (entry.size != 0) {
        bool shown = false;
        for (std::string_view value : FactValues(line, "size")) {
            value.remove_prefix(std::min(value.find_first_not_of('0'), value.size()));
            shown = shown || value == std::to_string(entry.size);
        }
        FUZZ_CHECK(shown, line);
    }
    if (entry.hasTime) {
        bool shown = false;
        for (const std::string_view value : FactValues(line, "modify")) {
            const bool leapSecond = value.size() >= 14 && value.substr(12, 2) == "60";
            shown = shown || leapSecond || value.substr(0, 14) == MlsdTime(entry.modified);
        }
        FUZZ_CHECK(shown, line);
    }
}

// The entry as an MLSD line of the facts it keeps.
std::string AsMlsdLine(const inet::ListEntry& entry) {
    const bool directory = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::string line = directory ? "type=dir;" : "type=file;size=" + std::to_string(entry.size) + ";";
    if (entry.hasTime) line += "modify=" + MlsdTime(entry.modified) + ";";
    line += (entry.attributes & FILE_ATTRIBUTE_READONLY) ? "perm=r;" : directory ? "perm=cel;" : "perm=rw;";
    return line + " " + entry.name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    const bool ofPath = (data[0] & 1) != 0;
    const std::string_view line(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::optional<inet::ListEntry> entry = inet::ParseMlsdLine(line, ofPath);
    if (!entry) return 0;

    const size_t blank = line.find(' ');
    FUZZ_CHECK(blank != std::string_view::npos, line);
    const std::string_view shown = line.substr(blank + 1);
    if (ofPath) {
        FUZZ_CHECK(entry->name == inet::BaseName(shown), line);
        FUZZ_CHECK(inet::IsPlainName(entry->name) || IsDots(entry->name), line);
    } else {
        FUZZ_CHECK(entry->name == shown, line);
        FUZZ_CHECK(inet::IsPlainName(entry->name), line);
    }
    CheckAttributes(*entry, line);
    CheckFactsShown(*entry, line);
    if (IsDots(entry->name)) return 0;

    const std::string again = AsMlsdLine(*entry);
    const std::optional<inet::ListEntry> reparsed = inet::ParseMlsdLine(again);
    FUZZ_CHECK(reparsed.has_value(), again);
    FUZZ_CHECK(reparsed->name == entry->name && reparsed->size == entry->size, again);
    FUZZ_CHECK(reparsed->attributes == entry->attributes, again);
    FUZZ_CHECK(reparsed->hasTime == entry->hasTime && reparsed->modified == entry->modified, again);
    return 0;
}
