// files.cpp - folders, attributes and deletion of local files.
#include "local_path.h"

#include <win/winbase.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace base {

DWORD MissingPathError(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ERROR_FILE_NOT_FOUND;  // in the current folder, which exists
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

DWORD PathError(int err, const std::string& path) {
    return err == ENOENT ? MissingPathError(path) : ErrorFromErrno(err);
}

}  // namespace base

namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Fails the call with the errno of the last system call on path.
BOOL FailWithErrno(const std::string& path) {
    SetLastError(base::PathError(errno, path));
    return FALSE;
}

bool IsEmptyPath(const char* path) {
    if (path && *path) return false;
    SetLastError(path ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return true;
}

}  // namespace

DWORD GetTempPathA(DWORD nBufferLength, char* lpBuffer) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string path = tmpdir && *tmpdir ? tmpdir : "/tmp";
    if (path.back() != '/') path += '/';
    const auto needed = static_cast<DWORD>(path.size() + 1);
    if (!lpBuffer || nBufferLength < needed) return needed;  // the size the buffer must have, with its terminating zero
    std::memcpy(lpBuffer, path.c_str(), needed);
    return needed - 1;
}

BOOL CreateDirectoryA(const char* lpPathName, void*) {
    if (IsEmptyPath(lpPathName)) return FALSE;
    const std::string path = base::LocalPath(lpPathName);
    if (::mkdir(path.c_str(), 0777) == 0) return TRUE;
    if (errno == EEXIST) {  // the folder call's own code for a name that is taken
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    return FailWithErrno(path);  // a missing folder above it: 3
}

BOOL SetFileAttributesA(const char* lpFileName, DWORD dwFileAttributes) {
    if (IsEmptyPath(lpFileName)) return FALSE;
    const std::string path = base::LocalPath(lpFileName);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return FailWithErrno(path);
    // Only read-only has a counterpart here: no write permission for anyone.
    // Clearing it gives the owner write permission back. Archive, hidden,
    // system and the like are accepted and have no effect.
    mode_t mode = st.st_mode & 07777;
    if (dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~kWriteBits;
    else if (!(mode & S_IWUSR))
        mode |= S_IWUSR;
    if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0) return FailWithErrno(path);
    return TRUE;
}

DWORD GetFileAttributesA(const char* lpFileName) {
    if (IsEmptyPath(lpFileName)) return INVALID_FILE_ATTRIBUTES;
    const std::string path = base::LocalPath(lpFileName);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        SetLastError(base::PathError(errno, path));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL DeleteFileA(const char* lpFileName) {
    if (IsEmptyPath(lpFileName)) return FALSE;
    const std::string path = base::LocalPath(lpFileName);
    if (::unlink(path.c_str()) == 0) return TRUE;
    return FailWithErrno(path);
}
