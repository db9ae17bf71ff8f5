// current_folder.cpp - the process's current folder, read in drive form.
#include "local_path.h"

#include <win/winbase.h>

#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>

// Follows the Windows size protocol: if the buffer is null or too small, it returns the size
// needed including the terminator; otherwise it copies the path and returns its length without the
// terminator. For example, a 10-character drive path gives 11 when nBufferLength is 10, and with
// 11 it copies 11 bytes and returns 10.
DWORD GetCurrentDirectoryA(DWORD nBufferLength, char* lpBuffer) {
    // getcwd is asked to allocate a buffer that fits, and the unique_ptr releases it through free
    // on every return path.
    std::unique_ptr<char, decltype(&free)> posix(getcwd(nullptr, 0), &free);
    if (!posix) {
        SetLastError(ErrorFromErrno(errno));
        return 0;
    }
    const std::string drive = base::DrivePath(posix.get());
    if (drive.empty()) {  // a folder no drive path can name
        SetLastError(ERROR_INVALID_NAME);
        return 0;
    }
    if (!lpBuffer || nBufferLength <= drive.size()) return static_cast<DWORD>(drive.size() + 1);
    std::memcpy(lpBuffer, drive.c_str(), drive.size() + 1);
    return static_cast<DWORD>(drive.size());
}

BOOL SetCurrentDirectoryA(const char* lpPathName) {
    if (!lpPathName || !*lpPathName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The converted path is passed to PathError so it can tell a missing folder from a missing
    // entry.
    const std::string path = base::LocalPath(lpPathName);
    if (chdir(path.c_str()) != 0) {
        SetLastError(base::PathError(errno, path));
        return FALSE;
    }
    return TRUE;
}
