// queries.h - the worker routines of the file queries, started by the runner.
#pragma once

#include <doz_ariv32.h>

// FTPFileExists's worker: the answer goes into bResult; a missing file is an
// answer, a failed attempt is repeated at once while retries last.
DWORD FTPFileExistsThr(void* pParam);
// FTPFileSize's worker: the low 32 bits of the length go into dwValue; a
// missing file fails the attempt, which is repeated 10 ms later while
// retries last.
DWORD FTPFileSizeThr(void* pParam);
