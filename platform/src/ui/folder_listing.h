// folder_listing.h - what a file dialog lists of a local folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ui {

struct FolderEntry {
    std::string name;
    bool folder = false;  // a folder, or a link to one
};

// The entries of a folder (a POSIX path), folders first, each group by name
// without regard to case. Left out: "." and "..", names starting with "."
// unless showHidden, and names no drive path can carry (holding "\" or a
// control character), which would name another file once joined to the
// folder. Nothing when the folder cannot be read (the error is the last error).
std::optional<std::vector<FolderEntry>> ListFolder(const std::string& folder, bool showHidden);

// Whether a name can be listed and joined to a folder at all.
bool IsListableName(const std::string& name);

// The POSIX folder above a POSIX folder ("/" for "/").
std::string ParentFolder(const std::string& folder);
// A POSIX folder and a name joined.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace ui
