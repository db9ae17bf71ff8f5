// private_files.cpp - a folder of the user's own and files in it whose names
// no one can foresee or take first.
#include "local_path.h"
#include "random_name.h"

#include <win/winbase.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr int kNameTries = 64;  // names already taken before giving up
constexpr size_t kMaxComponent = 255;  // bytes of one name in a folder

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

namespace win {

BOOL CreatePrivateDirectory(const char* lpPathName) {
    if (!lpPathName || !*lpPathName) return Fail(lpPathName ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    const std::string path = base::LocalPath(lpPathName);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Fail(base::PathError(errno, path));  // a missing folder above it: 3
    // Made now or there before: either way it is looked at through a handle,
    // so what is checked is what is changed.
    struct stat named {};
    if (::lstat(path.c_str(), &named) != 0) return Fail(base::PathError(errno, path));
    if (S_ISLNK(named.st_mode)) return Fail(ERROR_ACCESS_DENIED);
    if (!S_ISDIR(named.st_mode)) return Fail(ERROR_FILE_EXISTS);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Fail(errno == ELOOP || errno == ENOTDIR ? ERROR_ACCESS_DENIED : base::PathError(errno, path));
    struct stat opened {};
    DWORD error = ERROR_SUCCESS;
    if (::fstat(fd, &opened) != 0) {
        error = ErrorFromErrno(errno);
    } else if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino || opened.st_uid != ::geteuid()) {
        error = ERROR_ACCESS_DENIED;  // another owner's, or swapped while looked at
    } else if ((opened.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        error = ErrorFromErrno(errno);
    }
    ::close(fd);
    return error == ERROR_SUCCESS ? TRUE : Fail(error);
}

DWORD CreateUniqueFile(const char* lpFolder, const char* lpName, char* lpBuffer, DWORD nBufferLength) {
    if (!lpFolder || !*lpFolder || !lpBuffer || nBufferLength == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string folder = base::LocalPath(lpFolder);
    if (folder.back() != '/') folder += '/';
    std::string name = lpName ? lpName : "";
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    // The path is folder, name, "." and the digits; the name gives way.
    const size_t fixed = folder.size() + 1 + base::kRandomDigits;
    if (fixed + 1 > nBufferLength) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    if (fixed + name.size() + 1 > nBufferLength) name.resize(nBufferLength - 1 - fixed);
    if (name.size() + 1 + base::kRandomDigits > kMaxComponent) name.resize(kMaxComponent - 1 - base::kRandomDigits);

    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::string digits;
        if (!base::RandomDigits(&digits)) {
            SetLastError(ERROR_GEN_FAILURE);
            return 0;
        }
        const std::string path = folder + name + "." + digits;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            SetLastError(base::PathError(errno, path));
            return 0;
        }
        ::close(fd);
        std::memcpy(lpBuffer, path.c_str(), path.size() + 1);
        return static_cast<DWORD>(path.size());
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

}  // namespace win
