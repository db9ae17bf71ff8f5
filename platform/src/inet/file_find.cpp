// file_find.cpp - what a find tells about its current entry.
#include <win/afxinet.h>

std::string CFileFind::GetFileName() const { return m_pCurrent ? m_pCurrent->name : std::string(); }

uint64_t CFileFind::GetLength() const { return m_pCurrent ? m_pCurrent->size : 0; }

BOOL CFileFind::MatchesMask(DWORD dwMask) const {
    return m_pCurrent && (m_pCurrent->attributes & dwMask) != 0 ? TRUE : FALSE;
}

BOOL CFileFind::IsDots() const {
    return m_pCurrent && (m_pCurrent->name == "." || m_pCurrent->name == "..") ? TRUE : FALSE;
}

namespace {

// FALSE, with the time left at 0, when the entry has no time.
BOOL TimeOf(const CFileFind::Entry* entry, std::time_t CFileFind::Entry::*field, CTime& refTime) {
    if (entry == nullptr || !entry->hasTime) {
        refTime = CTime(0);
        return FALSE;
    }
    refTime = CTime(entry->*field);
    return TRUE;
}

}  // namespace

BOOL CFileFind::GetCreationTime(CTime& refTime) const { return TimeOf(m_pCurrent, &Entry::created, refTime); }

BOOL CFileFind::GetLastAccessTime(CTime& refTime) const { return TimeOf(m_pCurrent, &Entry::accessed, refTime); }

BOOL CFileFind::GetLastWriteTime(CTime& refTime) const { return TimeOf(m_pCurrent, &Entry::modified, refTime); }
