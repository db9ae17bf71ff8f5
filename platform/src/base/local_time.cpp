// local_time.cpp - CTime: seconds since 1970, broken down in local time.
#include <win/afx.h>

namespace {

// The broken-down local time; all zero when the value cannot be converted.
std::tm Local(std::time_t t) {
    std::tm parts{};
    if (!localtime_r(&t, &parts)) parts = std::tm{};
    return parts;
}

}  // namespace

int CTime::GetYear() const { return Local(m_time).tm_year + 1900; }

int CTime::GetMonth() const { return Local(m_time).tm_mon + 1; }

int CTime::GetDay() const { return Local(m_time).tm_mday; }

int CTime::GetHour() const { return Local(m_time).tm_hour; }

int CTime::GetMinute() const { return Local(m_time).tm_min; }

int CTime::GetSecond() const { return Local(m_time).tm_sec; }

int CTime::GetDayOfWeek() const { return Local(m_time).tm_wday + 1; }

BOOL CTime::GetAsSystemTime(SYSTEMTIME& st) const {
    std::tm parts{};
    const std::time_t t = m_time;
    if (!localtime_r(&t, &parts) || parts.tm_year + 1900 < 1601 || parts.tm_year + 1900 > 30827) return FALSE;
    st.wYear = static_cast<WORD>(parts.tm_year + 1900);
    st.wMonth = static_cast<WORD>(parts.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    st.wDay = static_cast<WORD>(parts.tm_mday);
    st.wHour = static_cast<WORD>(parts.tm_hour);
    st.wMinute = static_cast<WORD>(parts.tm_min);
    st.wSecond = static_cast<WORD>(parts.tm_sec > 59 ? 59 : parts.tm_sec);  // a leap second has no place here
    st.wMilliseconds = 0;
    return TRUE;
}

CTime CTime::GetCurrentTime() { return CTime(std::time(nullptr)); }
