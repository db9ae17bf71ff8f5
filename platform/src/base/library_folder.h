// library_folder.h - the folder of the object this layer is built into.
#pragma once

#include <string>

namespace base {

// The folder (without a trailing "/") of the shared library or program that
// holds this code, so companions installed beside it can be found. Empty
// when it cannot be told.
const std::string& LibraryFolder();

}  // namespace base
