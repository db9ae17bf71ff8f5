// local_path.h - local paths given with "\" or "/" as separators.
#pragma once

#include <win/winbase.h>

#include <string>

namespace base {

// The path with every "\" turned into "/"; empty for null.
std::string LocalPath(const char* path);

// The Windows error for a path the system did not find (ENOENT):
// ERROR_PATH_NOT_FOUND when the folder it should be in is missing too,
// ERROR_FILE_NOT_FOUND when only the last part is.
DWORD MissingPathError(const std::string& path);

// ErrorFromErrno, with ENOENT told apart as above.
DWORD PathError(int err, const std::string& path);

}  // namespace base
