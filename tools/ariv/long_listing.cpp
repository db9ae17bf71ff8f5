// long_listing.cpp - sizes and dates of the long listing.
#include "long_listing.h"

#include <cstdio>
#include <ctime>

namespace {

// FILETIME counts 100-nanosecond ticks, and kTicksTo1970 is that count at the start of 1970.
constexpr uint64_t kTicksPerSecond = 10000000ull;
constexpr uint64_t kTicksTo1970 = 116444736000000000ull;
// Half of an average Gregorian year, in seconds.
constexpr int64_t kHalfYear = 31556952 / 2;
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char kUnits[] = "KMGTPE";

}  // namespace

std::string HumanSize(uint64_t nBytes) {
    if (nBytes < 1024) return std::to_string(nBytes);
    size_t unit = 0;
    uint64_t scale = 1024;
    // unit stops at the last letter, "E". Example: 1536 leaves unit 0 ("K") with scale 1024.
    while (unit + 1 < sizeof(kUnits) - 1 && nBytes / scale >= 1024) {
        scale *= 1024;
        ++unit;
    }
    // Exact arithmetic, rounding up as the tools people compare with do:
    // whole = nBytes / scale, rest < scale <= 2^60, so rest * 10 fits.
    const uint64_t whole = nBytes / scale;
    const uint64_t rest = nBytes % scale;
    if (whole < 10) {
        // Tenths are rounded up: 1536 gives whole 1, rest 512 and tenths 10 + 5 = 15, shown as
        // "1.5K". 10239 gives tenths 100, shown as "10K".
        const uint64_t tenths = whole * 10 + (rest * 10 + scale - 1) / scale;
        if (tenths < 100) {
            return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + kUnits[unit];
        }
        return "10" + std::string(1, kUnits[unit]);
    }
    const uint64_t rounded = whole + (rest != 0 ? 1 : 0);
    // Example: 1048575 stays in K with whole 1023 and a nonzero rest, rounds to 1024, and is shown
    // as "1.0M".
    if (rounded >= 1024 && unit + 1 < sizeof(kUnits) - 1) return std::string("1.0") + kUnits[unit + 1];
    return std::to_string(rounded) + kUnits[unit];
}

std::optional<int64_t> WallSeconds(const FILETIME& time) {
    const uint64_t ticks = (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    // A zero FILETIME also lands here.
    if (ticks < kTicksTo1970) return std::nullopt;
    return static_cast<int64_t>((ticks - kTicksTo1970) / kTicksPerSecond);
}

int64_t NowWallSeconds() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // The local broken-down time read back by timegm gives the local wall time as if it were UTC,
    // the form WallSeconds yields. If localtime_r fails, the plain UTC seconds are used.
    if (::localtime_r(&now, &parts) == nullptr) return static_cast<int64_t>(now);
    return static_cast<int64_t>(::timegm(&parts));
}

std::string ListingDate(std::optional<int64_t> wallSeconds, int64_t nowWallSeconds) {
    if (!wallSeconds) return "           -";
    const std::time_t seconds = static_cast<std::time_t>(*wallSeconds);
    std::tm parts{};
    // The month check keeps the kMonths index in range.
    if (::gmtime_r(&seconds, &parts) == nullptr || parts.tm_mon < 0 || parts.tm_mon > 11) return "           -";
    // A time counts as recent within the half year before now, and never in the future.
    const bool recent = *wallSeconds > nowWallSeconds - kHalfYear && *wallSeconds <= nowWallSeconds;
    char text[64];
    if (recent) {
        std::snprintf(text, sizeof(text), "%s %2d %02d:%02d", kMonths[parts.tm_mon], parts.tm_mday, parts.tm_hour,
                      parts.tm_min);
    } else {
        // %5lld pads the year so both forms are 12 characters long.
        std::snprintf(text, sizeof(text), "%s %2d %5lld", kMonths[parts.tm_mon], parts.tm_mday,
                      static_cast<long long>(parts.tm_year) + 1900);
    }
    return text;
}
