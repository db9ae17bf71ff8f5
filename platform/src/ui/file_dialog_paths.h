// file_dialog_paths.h - texts the file dialog reads: folders given in any
// local form, filters, and the names typed into its file-name field.
#pragma once

#include <string>
#include <vector>

namespace ui {

// A local path ("Z:\a\b", "/a/b", "b" relative to the current folder) as an
// absolute POSIX path without "." and ".." parts or doubled separators.
std::string AbsoluteFolder(const std::string& path);

// Whether a POSIX path is a folder the dialog can show.
bool IsShowableFolder(const std::string& posix);

// The drive form of a POSIX folder and a name joined with one backslash.
std::string JoinDrive(const std::string& driveFolder, const std::string& name);

struct FilterPair {
    std::string text;
    std::vector<std::string> patterns;  // split at ";"
};
// The pairs of a filter whose texts each end in a zero, ended by an empty text.
std::vector<FilterPair> ParseFilter(const char* filter);

// The names typed into the file-name field: one name, or several each in
// double quotes ("\"a\" \"b\""). Empty for blank text.
std::vector<std::string> ParseNames(const std::string& text);

// Whether the name matches one of the patterns (none: everything).
bool MatchesAny(const std::vector<std::string>& patterns, const std::string& name);

// Whether a typed name is a path of its own ("Z:\x", "/x", "\x") rather than
// a name in the folder shown.
bool IsAbsoluteName(const std::string& name);

}  // namespace ui
