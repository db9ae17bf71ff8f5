// dir_exist.h - FTPDirExist's worker, and its lookup for the commands that
// need both parts of its outcome.
#pragma once

#include "vizi.h"

#include <doz_ariv32.h>

// FTPDirExist's worker, started by the runner.
DWORD FTPDirExistThr(void* pParam);

// What FTPDirExist found, and whether it found out: it says no both for a
// folder that is not there (answered) and for a lookup that failed.
struct FolderLookup {
    bool bExists = false;
    bool bAnswered = false;
    // An answered "not there"; a failed lookup proves nothing.
    bool KnownAbsent() const { return bAnswered && !bExists; }
};
// FTPDirExist's command itself, with both parts of its outcome.
FolderLookup LookUpFolder(TQVIP& session, const char* pszPath, DWORD nRetries, DWORD dwProgress1, DWORD dwProgress2);
