// transfer.h - whole-file transfers: the copy's worker, the test that tells
// a server path from a local one, and what the last copy on a thread did.
#pragma once

#include <doz_ariv32.h>

// TRUE when the text has more than one character, its second character is
// not ":" and it does not begin with "\\"; also TRUE for exactly "/". So a
// drive path such as D:\data\a.txt and a UNC path are local; /pub/a.txt,
// pub/a.txt and \pub\a.txt are remote. FALSE for null.
BOOL IsRemotePath(const char* pszPath);

// FTPCpyFile's worker, started by the runner.
DWORD FTPCpyFileThr(void* pParam);

// Whether the last FTPCpyFile called on this thread put the whole source at
// its destination. A copy answers TRUE also when its progress procedure
// stopped it or when both paths were local (nothing moved); a move must not
// give up its source then.
bool LastCopyMovedWholeFile();
