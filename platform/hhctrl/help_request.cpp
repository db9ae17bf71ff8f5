// help_request.cpp - the help file and the viewer's arguments for a request.
#include "help_request.h"

#include "base/local_path.h"

#include <win/htmlhelp.h>

#include <sys/stat.h>
#include <cstdlib>

namespace hhctrl {

namespace {

// The file part of "file::topic" or "file>window".
std::string WithoutTopicOrWindow(std::string path) {
    // Cut the topic first so that a ">" inside the topic is not mistaken for a window. For
    // example, "/d/h.chm::/t.htm>w" becomes "/d/h.chm".
    const size_t topic = path.find("::");
    if (topic != std::string::npos) path.erase(topic);
    const size_t lastSlash = path.rfind('/');
    // The search starts at the last slash, so a ">" in a directory name is kept: "/a>b/h.chm>win"
    // gives "/a>b/h.chm".
    const size_t window = path.find('>', lastSlash == std::string::npos ? 0 : lastSlash);
    if (window != std::string::npos) path.erase(window);
    return path;
}

}  // namespace

std::string HelpFileOf(const char* requested) {
    if (requested == nullptr || *requested == '\0') return {};
    const std::string path = WithoutTopicOrWindow(base::LocalPath(requested));
    if (path.empty()) return {};
    // realpath resolves relative parts and symlinks, and fails for a path that does not exist.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return {};
    const std::string absolute = resolved;
    std::free(resolved);
    struct stat st {};
    // Anything that is not a regular file, such as a directory, gives an empty result.
    return ::stat(absolute.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? absolute : std::string();
}

std::vector<std::string> ViewerArguments(const std::string& file, UINT command, DWORD_PTR data) {
    std::vector<std::string> arguments;
    // Only a context request gets an option; data 42 gives "--contextid=42".
    if (command == HH_HELP_CONTEXT) {
        // Context numbers are 32 bits wide.
        arguments.push_back("--contextid=" + std::to_string(static_cast<DWORD>(data)));
    }
    // The file always comes last, after any option.
    arguments.push_back(file);
    return arguments;
}

}  // namespace hhctrl
