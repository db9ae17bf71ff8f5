// dir_entry.h - one record of a folder listing, filled from a find's current entry.
#pragma once

#include <doz_ariv32.h>

#include <ctime>
#include <string>

class CFileFind;
class CTime;

// Turns the times of a find's entries into local-time FILETIME values in
// whole seconds, remembering the last one: the times of one entry, and often
// of neighbouring entries, are the same.
class LocalFileTimes {
public:
    // All zero for a time the find does not know (or the calendar cannot hold).
    FILETIME Of(BOOL (CFileFind::*getTime)(CTime&) const, const CFileFind& find);

private:
    bool m_bHaveLast = false;
    std::time_t m_tLast = 0;
    FILETIME m_ftLast{};
};

// Fills pEntry from the find's current entry, whose name is given: folder
// flag, attribute bits, the three times as local-time FILETIME values, the
// 64-bit length split into its halves (0 for a folder), the listed folder
// pszFolder and the name. FALSE, with ERROR_FILENAME_EXCED_RANGE as the last
// error and the record untouched, when the folder or the name does not fit
// its field.
BOOL FillDirEntry(const CFileFind& find, const std::string& name, const char* pszFolder, LocalFileTimes& times,
                  FtpDirEntry* pEntry);
