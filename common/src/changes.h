// changes.h - the removal's worker, started by the runner.
#pragma once

#include <doz_ariv32.h>

// FTPRmvFile's worker.
DWORD FTPRmvFileThr(void* pParam);
