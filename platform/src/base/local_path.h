// local_path.h - local paths given with "\" or "/" as separators.
#pragma once

#include <string>

namespace base {

// The path with every "\" turned into "/"; empty for null.
std::string LocalPath(const char* path);

}  // namespace base
