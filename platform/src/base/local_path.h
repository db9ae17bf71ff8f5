// local_path.h - local paths as the library's callers write them, on the
// POSIX tree: a drive path such as "Z:\home\me\a.txt" or "Z:/home/me/a.txt"
// names /home/me/a.txt, and plain POSIX paths are taken as they are.
#pragma once

#include <win/winbase.h>

#include <string>

namespace base {

// The POSIX path a local path names: a leading drive ("X:", one ASCII letter
// and a colon) stands for the root, whatever the letter, and "\" separates
// like "/". So "C:" and "C:\" are "/", "C:a.txt" is "/a.txt". Empty for null.
// Every local file call of the platform goes through this.
std::string LocalPath(const char* path);

// The drive form of an absolute POSIX path, as every local path the layer
// hands out: "/" is "Z:\", "/home/me" is "Z:\home\me". Empty when the path
// is not absolute or a part holds a "\" (no drive form names it).
std::string DrivePath(const std::string& posixPath);

// The Windows error for a path the system did not find (ENOENT):
// ERROR_PATH_NOT_FOUND when the folder it should be in is missing too,
// ERROR_FILE_NOT_FOUND when only the last part is.
DWORD MissingPathError(const std::string& path);

// ErrorFromErrno, with ENOENT told apart as above.
DWORD PathError(int err, const std::string& path);

}  // namespace base
