// Calendar times as 100-ns counts since 1601, and CTime's local time.
#include <win/afx.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Joins the two 32-bit halves into one count of 100-ns ticks since 1601-01-01. For 1970-01-01 that
// is 134774 days × 86400 = 11644473600 s, times 10^7.
uint64_t Ticks(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

// Leaves wDayOfWeek at 0, so the cases below also show that the conversion ignores the given
// weekday and computes its own on the way back.
SYSTEMTIME Date(WORD y, WORD mo, WORD d, WORD h = 0, WORD mi = 0, WORD s = 0, WORD ms = 0) {
    SYSTEMTIME st{};
    st.wYear = y;
    st.wMonth = mo;
    st.wDay = d;
    st.wHour = h;
    st.wMinute = mi;
    st.wSecond = s;
    st.wMilliseconds = ms;
    return st;
}

TEST(FileTime, KnownDatesGiveKnownCountsAndComeBack) {
    // Each case pairs a date with its exact tick count and the weekday expected back, 0 being
    // Sunday. 1601-01-01 is tick 0 and a Monday.
    const struct {
        SYSTEMTIME date;
        uint64_t ticks;
        WORD dayOfWeek;
    } cases[] = {
        {Date(1601, 1, 1), 0, 1},
        {Date(1970, 1, 1), 116444736000000000ULL, 4},
        {Date(2000, 1, 1), 125911584000000000ULL, 6},
        {Date(2024, 2, 29, 12, 34, 56, 789), 133536836967890000ULL, 4},
        {Date(9999, 12, 31, 23, 59, 59, 999), 2650467743999990000ULL, 5},
    };
    for (const auto& c : cases) {
        FILETIME ft{};
        ASSERT_TRUE(SystemTimeToFileTime(&c.date, &ft)) << c.date.wYear;
        EXPECT_EQ(Ticks(ft), c.ticks) << c.date.wYear;
        SYSTEMTIME back{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
        EXPECT_EQ(back.wYear, c.date.wYear);
        EXPECT_EQ(back.wMonth, c.date.wMonth);
        EXPECT_EQ(back.wDay, c.date.wDay);
        EXPECT_EQ(back.wHour, c.date.wHour);
        EXPECT_EQ(back.wMinute, c.date.wMinute);
        EXPECT_EQ(back.wSecond, c.date.wSecond);
        EXPECT_EQ(back.wMilliseconds, c.date.wMilliseconds);
        EXPECT_EQ(back.wDayOfWeek, c.dayOfWeek) << c.date.wYear;
    }
}

TEST(FileTime, ImpossibleDatesAreRefused) {
    // Each date is one step past a limit: before 1601, 29 February of a non-leap year, month 13,
    // 31 April, day 0, hour 24, minute 60, second 60, 1000 ms.
    const SYSTEMTIME bad[] = {Date(1600, 12, 31),      Date(2023, 2, 29),          Date(2024, 13, 1),
                              Date(2024, 4, 31),       Date(2024, 1, 0),           Date(2024, 1, 1, 24),
                              Date(2024, 1, 1, 0, 60), Date(2024, 1, 1, 0, 0, 60), Date(2024, 1, 1, 0, 0, 0, 1000)};
    for (const SYSTEMTIME& st : bad) {
        FILETIME ft{};
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft)) << st.wYear << "-" << st.wMonth << "-" << st.wDay;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    // A high word of 0x80000000 makes the count 2^63, past the last tick of 9999-12-31, so the way
    // back is refused too.
    const FILETIME tooLate{0, 0x80000000u};
    SYSTEMTIME st{};
    EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
}

// Runs the test body with TZ set, restoring the zone afterwards.
class LocalZone : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Keeps whether TZ was set at all, apart from its text, so TearDown can unset it instead
        // of setting it empty.
        m_hadTz = tz != nullptr;
        if (tz) m_oldTz = tz;
    }
    void TearDown() override {
        if (m_hadTz)
            setenv("TZ", m_oldTz.c_str(), 1);
        else
            unsetenv("TZ");
        // Without tzset the C library keeps the test's zone for the tests that follow.
        tzset();
    }
    static void Use(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    bool m_hadTz = false;
    std::string m_oldTz;
};

TEST_F(LocalZone, CTimeShowsLocalTimeWithWholeSeconds) {
    Use("UTC0");
    const CTime t(1700000000);  // 2023-11-14 22:13:20 UTC, a Tuesday
    EXPECT_EQ(t.GetYear(), 2023);
    EXPECT_EQ(t.GetMonth(), 11);
    EXPECT_EQ(t.GetDay(), 14);
    EXPECT_EQ(t.GetHour(), 22);
    EXPECT_EQ(t.GetMinute(), 13);
    EXPECT_EQ(t.GetSecond(), 20);
    // CTime counts weekdays from 1 for Sunday and SYSTEMTIME from 0, so the same Tuesday is 3 here
    // and 2 below.
    EXPECT_EQ(t.GetDayOfWeek(), 3);
    SYSTEMTIME st{};
    ASSERT_TRUE(t.GetAsSystemTime(st));
    EXPECT_EQ(st.wHour, 22);
    EXPECT_EQ(st.wDayOfWeek, 2);
    EXPECT_EQ(st.wMilliseconds, 0);

    Use("XST-3");  // three hours east of UTC: the local hour moves, the instant does not
    SYSTEMTIME shifted{};
    ASSERT_TRUE(t.GetAsSystemTime(shifted));
    // The POSIX sign is inverted, so XST-3 is UTC+3: 22:13:20 on the 14th becomes 01:13:20 on the
    // 15th.
    EXPECT_EQ(shifted.wDay, 15);
    EXPECT_EQ(shifted.wHour, 1);
    EXPECT_EQ(CTime(t.GetTime()).GetTime(), 1700000000);
}

TEST(TickCount, AdvancesWithTime) {
    const DWORD before = GetTickCount();
    Sleep(30);
    // Unsigned subtraction stays right even if the count wraps between the reads; 25 leaves room
    // for a coarse tick below the 30 slept.
    const DWORD elapsed = GetTickCount() - before;
    EXPECT_GE(elapsed, 25u);
    EXPECT_LT(elapsed, 5000u);
}

}  // namespace
