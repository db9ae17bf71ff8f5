// paths.h - path routines shared by the session's operations, and the
// message pump that keeps a calling thread's windows served.
//
// Local paths use "\", server paths "/". Each routine works in place on one
// caller-owned, NUL-terminated string.
#pragma once

#include <doz_ariv32.h>

#include <cstddef>

// Removes a single leading backslash (not a leading "\\"), turns a lone "\"
// into "", then drops one trailing separator: a final "\" or else a final "/"
// (a lone "/" stays "/"). TRUE when the text is not null and not empty.
BOOL NormalizePath(char* pszPath);

// Puts a server name into server form: every "\" becomes "/", a doubled
// leading separator becomes one, no trailing separator; a lone separator
// becomes "/". Always TRUE. Works on a text of any length.
BOOL MakeFtpPath(char* pszPath);

// Splits a path into its folder (drive and folder joined), its file name (name
// and extension joined) and its extension. The first two are normalised with
// NormalizePath. Any output may be null; each is cut to its size. FALSE only
// for a null path (the outputs are then left as they were).
BOOL SplitPath(const char* pszPath, char* pszFolder, size_t nFolderSize, char* pszName, size_t nNameSize,
               char* pszExt, size_t nExtSize);

// Removes and dispatches every waiting message in [nMin, nMax] (0, 0: all) of
// hWnd when it names a window, else of the calling thread. Never waits.
BOOL PumpMessages(HWND hWnd, UINT nMin, UINT nMax);
