// library_folder.cpp - where the object holding this layer was loaded from.
#include "library_folder.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace base {

namespace {

std::string ProgramPath() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// The path of the object whose code holds this function: the library's own
// path, or for the program itself a name that may be relative or empty, in
// which case the kernel's record of the program is taken.
std::string HoldingObjectPath() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&HoldingObjectPath), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] == '/') {
        return info.dli_fname;
    }
    return ProgramPath();
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

const std::string& LibraryFolder() {
    static const std::string* folder = new std::string(FolderOf(HoldingObjectPath()));  // kept to the process's end
    return *folder;
}

}  // namespace base
