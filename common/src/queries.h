// queries.h - the worker routines of the file queries, started by the runner.
#pragma once

#include <doz_ariv32.h>

class CFtpFileFind;

// FTPFileExists's worker: the answer goes into bResult; a missing file is an
// answer, a failed attempt is repeated at once while retries last.
DWORD FTPFileExistsThr(void* pParam);
// FTPFileSize's worker: the low 32 bits of the length go into dwValue; a
// missing file fails the attempt, which is repeated 10 ms later while
// retries last.
DWORD FTPFileSizeThr(void* pParam);

// Makes the entry of pszServerPath current on the find: its parent folder is
// listed and the entry named like the path's last part (without regard to
// case) is taken. False when there is none. Throws CInternetException when
// the parent cannot be listed.
bool FindOwnEntry(CFtpFileFind& find, const char* pszServerPath);
