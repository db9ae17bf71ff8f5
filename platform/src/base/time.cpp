// time.cpp - calendar times as 100-ns counts since 1601 (pure calendar
// arithmetic, no time zone), and the millisecond tick count.
#include <win/winbase.h>

#include <cstdint>
#include <ctime>

namespace {

constexpr int64_t kTicksPerMillisecond = 10'000;
constexpr int64_t kMillisecondsPerDay = 86'400'000;
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // Counting years from March puts each leap day at the end of its year. For 1970-01-01, year
    // becomes 1969, era 4, yearOfEra 369 and dayOfYear 306, so dayOfEra is 135080; 4 * 146097 +
    // 135080 - 719468 gives 0.
    year -= month <= 2;
    // Negative years round down to their era rather than toward zero, so yearOfEra always stays
    // within 0..399.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

// Inverts DaysFromCivil: it finds the 400-year era, then the year within it, then the day within a
// year that starts on March 1. Day 0 gives 1970-01-01.
void CivilFromDays(int64_t days, int* year, unsigned* month, unsigned* day) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp counts months from March, so 0 is March and 11 is February; the next lines map it back to
    // 1..12 and move January and February into the following year.
    const unsigned mp = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2));
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(int year, unsigned month) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Checks every field but wDayOfWeek, which the conversion ignores. The day is checked against the
// month's real length, so February 29 passes only in a leap year.
bool IsValid(const SYSTEMTIME& st) {
    return st.wYear >= kFirstYear && st.wYear <= kLastYear && st.wMonth >= 1 && st.wMonth <= 12 && st.wDay >= 1 &&
           st.wDay <= DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 &&
           st.wMilliseconds < 1000;
}

// This count is negative, since 1601 comes before 1970. Subtracting it makes each day count start
// at 1601-01-01, as FILETIME does.
const int64_t kEpochDays1601 = DaysFromCivil(kFirstYear, 1, 1);

}  // namespace

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, FILETIME* lpFileTime) {
    if (!lpSystemTime || !lpFileTime || !IsValid(*lpSystemTime)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SYSTEMTIME& st = *lpSystemTime;
    const int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay) - kEpochDays1601;
    const int64_t milliseconds =
        days * kMillisecondsPerDay + ((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) * 1000LL + st.wMilliseconds;
    // At most about 9.1e17 ticks come from year 30827, well under 2^63, so the signed product
    // cannot overflow.
    const uint64_t ticks = static_cast<uint64_t>(milliseconds * kTicksPerMillisecond);
    lpFileTime->dwLowDateTime = static_cast<DWORD>(ticks);
    lpFileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, SYSTEMTIME* lpSystemTime) {
    if (!lpFileTime || !lpSystemTime) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint64_t ticks = (static_cast<uint64_t>(lpFileTime->dwHighDateTime) << 32) | lpFileTime->dwLowDateTime;
    // Rejecting the top bit keeps the cast to int64_t non-negative, so days and inDay below are
    // never negative.
    if (ticks >= (1ULL << 63)) {  // beyond the calendar the system keeps
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int64_t milliseconds = static_cast<int64_t>(ticks / kTicksPerMillisecond);
    const int64_t days = milliseconds / kMillisecondsPerDay;
    const int64_t inDay = milliseconds % kMillisecondsPerDay;
    int year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days + kEpochDays1601, &year, &month, &day);
    SYSTEMTIME& st = *lpSystemTime;
    st.wYear = static_cast<WORD>(year);
    st.wMonth = static_cast<WORD>(month);
    st.wDay = static_cast<WORD>(day);
    st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
    st.wHour = static_cast<WORD>(inDay / 3'600'000);
    st.wMinute = static_cast<WORD>(inDay / 60'000 % 60);
    st.wSecond = static_cast<WORD>(inDay / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(inDay % 1000);
    return TRUE;
}

DWORD GetTickCount(void) {
    timespec now{};
    // The monotonic clock moves steadily even when the wall clock is changed. Its starting point
    // is not a calendar epoch.
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t milliseconds =
        static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1'000'000;
    return static_cast<DWORD>(milliseconds);  // wraps after 49.7 days like the system's
}
