// wildcards.cpp - matching names against patterns.
#include "wildcards.h"

#include <fnmatch.h>

bool HasWildcard(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

bool MatchesPattern(const std::string& pattern, const std::string& name) {
    // No escapes: a backslash is a character of the name like any other,
    // as servers and Windows hosts use it in names.
    return name == pattern || ::fnmatch(pattern.c_str(), name.c_str(), FNM_PERIOD | FNM_NOESCAPE) == 0;
}

PathParts SplitLastPart(std::string path, bool bServer) {
    const char* separators = bServer ? "/\\" : "/";
    while (path.size() > 1 && std::string_view(separators).find(path.back()) != std::string_view::npos) {
        path.pop_back();
    }
    const size_t slash = path.find_last_of(separators);
    if (slash == std::string::npos) return PathParts{".", path};
    return PathParts{slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder == ".") return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool IsUsableLocalName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}
