// folders.h - the workers of the folder commands, started by the runner.
#pragma once

#include <doz_ariv32.h>

// FTPCreateDir's worker: the folder and its missing ancestors.
DWORD FTPCreateDirThr(void* pParam);
// FTPRmvDir's worker.
DWORD FTPRmvDirThr(void* pParam);
