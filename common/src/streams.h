// streams.h - the workers that read a remote file into memory and write
// memory to one, started by the runner.
#pragma once

#include <doz_ariv32.h>

// FTPReadFile's worker.
DWORD FTPReadFileThr(void* pParam);
// FTPWriteFile's worker.
DWORD FTPWriteFileThr(void* pParam);
