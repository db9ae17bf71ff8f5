// copies.h - whole-file copies in any direction: the copy's worker and what
// the last copy on a thread did. The test that tells a server path from a
// local one (IsRemotePath) is with the path routines.
#pragma once

#include "paths.h"

#include <doz_ariv32.h>

// FTPCpyFile's worker, started by the runner.
DWORD FTPCpyFileThr(void* pParam);

// Whether the last FTPCpyFile called on this thread put the whole source at
// its destination. A copy answers TRUE also when both paths were local
// (nothing moved); a move must not give up its source then.
bool LastCopyMovedWholeFile();

// Whether the last FTPCpyFile called on this thread was stopped by its
// progress procedure. Such a copy answers FALSE (the last error
// ERROR_OPERATION_ABORTED) and is neither repeated nor re-issued.
bool LastCopyStopped();
