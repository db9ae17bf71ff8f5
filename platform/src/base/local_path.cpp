// local_path.cpp - the POSIX path a caller's local path names. Kept apart
// from the file calls so that modules of their own (the help engine) can
// take the same convention without the rest of the layer.
#include "local_path.h"

namespace base {

std::string LocalPath(const char* path) {
    std::string converted = path ? path : "";
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (converted.size() >= 2 && isLetter(converted[0]) && converted[1] == ':') {
        // The drive is the root; a drive-relative rest is taken from the root too.
        converted.erase(0, 2);
        if (converted.empty() || (converted[0] != '\\' && converted[0] != '/')) converted.insert(0, 1, '/');
    }
    for (char& c : converted)
        if (c == '\\') c = '/';
    return converted;
}

std::string DrivePath(const std::string& posixPath) {
    if (posixPath.empty() || posixPath[0] != '/' || posixPath.find('\\') != std::string::npos) return {};
    std::string drive = "Z:";
    for (char c : posixPath) drive += c == '/' ? '\\' : c;
    // Runs of separators and a trailing one (but the root's) are dropped.
    std::string tidy;
    for (char c : drive)
        if (!(c == '\\' && !tidy.empty() && tidy.back() == '\\')) tidy += c;
    if (tidy.size() > 3 && tidy.back() == '\\') tidy.pop_back();
    return tidy;
}

}  // namespace base
