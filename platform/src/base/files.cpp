// files.cpp - folders, attributes and deletion of local files.
#include "local_path.h"

#include <win/winbase.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace base {

std::string LocalPath(const char* path)
{
    std::string converted = path ? path : "";
    for (char& c : converted)
        if (c == '\\')
            c = '/';
    return converted;
}

}  // namespace base

namespace {

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Fails the call with the errno of the last system call.
BOOL FailWithErrno()
{
    SetLastError(ErrorFromErrno(errno));
    return FALSE;
}

bool IsEmptyPath(const char* path)
{
    if (path && *path)
        return false;
    SetLastError(path ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return true;
}

}  // namespace

DWORD GetTempPathA(DWORD nBufferLength, char* lpBuffer)
{
    const char* tmpdir = std::getenv("TMPDIR");
    std::string path = tmpdir && *tmpdir ? tmpdir : "/tmp";
    if (path.back() != '/')
        path += '/';
    const auto needed = static_cast<DWORD>(path.size() + 1);
    if (!lpBuffer || nBufferLength < needed)
        return needed;  // the size the buffer must have, with its terminating zero
    std::memcpy(lpBuffer, path.c_str(), needed);
    return needed - 1;
}

BOOL CreateDirectoryA(const char* lpPathName, void*)
{
    if (IsEmptyPath(lpPathName))
        return FALSE;
    if (::mkdir(base::LocalPath(lpPathName).c_str(), 0777) == 0)
        return TRUE;
    if (errno == EEXIST) {
        SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
    }
    if (errno == ENOENT) {  // a folder above it is missing
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return FailWithErrno();
}

BOOL SetFileAttributesA(const char* lpFileName, DWORD dwFileAttributes)
{
    if (IsEmptyPath(lpFileName))
        return FALSE;
    const std::string path = base::LocalPath(lpFileName);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return FailWithErrno();
    // Only read-only has a counterpart here: no write permission for anyone.
    // Clearing it gives the owner write permission back. Archive, hidden,
    // system and the like are accepted and have no effect.
    mode_t mode = st.st_mode & 07777;
    if (dwFileAttributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~kWriteBits;
    else if (!(mode & S_IWUSR))
        mode |= S_IWUSR;
    if (mode != (st.st_mode & 07777) && ::chmod(path.c_str(), mode) != 0)
        return FailWithErrno();
    return TRUE;
}

DWORD GetFileAttributesA(const char* lpFileName)
{
    if (IsEmptyPath(lpFileName))
        return INVALID_FILE_ATTRIBUTES;
    struct stat st {};
    if (::stat(base::LocalPath(lpFileName).c_str(), &st) != 0) {
        SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL DeleteFileA(const char* lpFileName)
{
    if (IsEmptyPath(lpFileName))
        return FALSE;
    if (::unlink(base::LocalPath(lpFileName).c_str()) == 0)
        return TRUE;
    return FailWithErrno();
}
