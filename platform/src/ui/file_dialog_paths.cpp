// file_dialog_paths.cpp - folders, filters and typed names of the file dialog.
#include "file_dialog_paths.h"

#include "base/local_path.h"
#include "base/wildcard.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cstring>
#include <memory>

namespace ui {

// "..", "." and empty parts are resolved in the text alone, without following links. With the
// current folder "/home/me", "../x/./y" becomes "/home/x/y". ".." at the root stays at the root,
// and no parts left gives "/".
std::string AbsoluteFolder(const std::string& path) {
    std::string posix = base::LocalPath(path.c_str());
    if (posix.empty() || posix[0] != '/') {
        // The current folder comes from getcwd; when it is not available the path is taken from
        // the root.
        std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
        posix = std::string(cwd ? cwd.get() : "/") + "/" + posix;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    // Using <= and clamping the slash to the size makes the text after the last slash a part too.
    while (start <= posix.size()) {
        const size_t slash = std::min(posix.find('/', start), posix.size());
        const std::string part = posix.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    std::string absolute;
    for (const std::string& part : parts) absolute += "/" + part;
    return absolute.empty() ? "/" : absolute;
}

bool IsShowableFolder(const std::string& posix) {
    struct stat st {};
    // Both checks must pass: the path needs a drive form (DrivePath not empty) and must be a
    // directory, with links followed by stat.
    return !base::DrivePath(posix).empty() && ::stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string JoinDrive(const std::string& driveFolder, const std::string& name) {
    if (driveFolder.empty()) return name;
    // No backslash is doubled: "Z:\" and "a" give "Z:\a", while "Z:\home" and "a" give
    // "Z:\home\a".
    return driveFolder.back() == '\\' ? driveFolder + name : driveFolder + "\\" + name;
}

// The filter is pairs of zero-ended strings, a display text then patterns, ended by an empty text.
// "Text\0*.txt; *.log\0\0" gives {"Text", {"*.txt", "*.log"}}, with the spaces around each pattern
// trimmed.
std::vector<FilterPair> ParseFilter(const char* filter) {
    std::vector<FilterPair> pairs;
    if (!filter) return pairs;
    for (const char* p = filter; *p;) {
        FilterPair pair;
        pair.text = p;
        p += std::strlen(p) + 1;
        const std::string patterns = p;
        // When the patterns string is empty, p stays on its zero, so the outer loop stops there
        // instead of reading past the end.
        p += *p ? std::strlen(p) + 1 : 0;
        size_t start = 0;
        while (start <= patterns.size()) {
            const size_t semicolon = std::min(patterns.find(';', start), patterns.size());
            std::string pattern = patterns.substr(start, semicolon - start);
            while (!pattern.empty() && pattern.front() == ' ') pattern.erase(0, 1);
            while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
            if (!pattern.empty()) pair.patterns.push_back(pattern);
            start = semicolon + 1;
        }
        pairs.push_back(pair);
    }
    return pairs;
}

std::vector<std::string> ParseNames(const std::string& text) {
    std::vector<std::string> names;
    // Leading spaces are skipped; text made only of spaces, or no text at all, gives no names.
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return names;
    // Text not starting with a quote is one name, kept whole with its inner spaces and quotes and
    // with only trailing spaces trimmed.
    if (text[i] != '"') {
        std::string name = text.substr(i);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        names.push_back(name);
        return names;
    }
    // Only quoted runs become names, and text between them is skipped: "\"a b\" x \"c\"" gives {"a
    // b", "c"}. Empty quotes are dropped, and an unclosed quote takes the rest of the text.
    while (i < text.size()) {
        if (text[i] == '"') {
            const size_t end = text.find('"', i + 1);
            const std::string name = text.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
            if (!name.empty()) names.push_back(name);
            if (end == std::string::npos) break;
            i = end + 1;
        } else {
            ++i;
        }
    }
    return names;
}

bool MatchesAny(const std::vector<std::string>& patterns, const std::string& name) {
    if (patterns.empty()) return true;
    for (const std::string& pattern : patterns)
        if (base::MatchesWildcard(pattern, name)) return true;
    return false;
}

bool IsAbsoluteName(const std::string& name) {
    // A second character ':' (as in "Z:\x") or a leading '/' or '\' makes the name a path of its
    // own.
    return (name.size() >= 2 && name[1] == ':') || (!name.empty() && (name[0] == '/' || name[0] == '\\'));
}

}  // namespace ui
