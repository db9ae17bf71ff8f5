// folder_listing.cpp - reading a local folder for the file dialogs.
#include "folder_listing.h"

#include "base/local_path.h"

#include <win/winbase.h>

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <memory>

namespace ui {
namespace {

bool IsFolder(const std::string& path) {
    struct stat st {};
    // stat follows links, so a link to a folder counts as a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

struct DirCloser {
    // Used with unique_ptr, it closes the directory on every return from ListFolder.
    void operator()(DIR* dir) const { closedir(dir); }
};

bool NameBefore(const FolderEntry& a, const FolderEntry& b) {
    // Folders come first; names then compare without regard to case, and ties fall back to byte
    // order, so "A" comes before "a" and the order is strict.
    if (a.folder != b.folder) return a.folder;
    const int order = _stricmp(a.name.c_str(), b.name.c_str());
    return order != 0 ? order < 0 : a.name < b.name;
}

}  // namespace

bool IsListableName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Slashes and control characters (below 0x20, and 0x7F) are refused so that a joined path
        // names only that entry.
        return c == '\\' || c == '/' || byte < 0x20 || byte == 0x7F;
    });
}

std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder, bool showHidden) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) {
        // The errno of opendir becomes the thread's last error through PathError.
        SetLastError(base::PathError(errno, folder));
        return std::nullopt;
    }
    std::vector<FolderEntry> entries;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        // IsListableName runs first, so name[0] exists when the hidden check reads it.
        if (!IsListableName(name) || (!showHidden && name[0] == '.')) continue;
        entries.push_back(FolderEntry{name, IsFolder(JoinPath(folder, name))});
    }
    std::sort(entries.begin(), entries.end(), NameBefore);
    return entries;
}

std::string ParentFolder(const std::string& folder) {
    const size_t slash = folder.find_last_of('/');
    // "/home/me" gives "/home"; "/home" (slash at 0) and "/" give "/".
    if (slash == std::string::npos || slash == 0) return "/";
    return folder.substr(0, slash);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // No separator is doubled: "/" and "a" give "/a".
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace ui
