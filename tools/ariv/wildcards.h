// wildcards.h - patterns in the last part of a path ("*.log", "?", "[abc]"),
// matched against the names of one folder, and the test a name from a
// server must pass before it becomes part of a local path.
#pragma once

#include <string>
#include <string_view>

// True when the text holds a character that makes it a pattern: '*', '?' or '['.
bool HasWildcard(std::string_view text);

// Whether a folder's entry NAME is one the PATTERN asks for: a match in the
// shell's sense ('*' and '?' match any characters but not a leading '.',
// "[a-c]" and "[!x]" one of a set; no escapes), or the pattern taken as a
// literal name, so a name that itself holds "[" or "*" can still be asked for.
bool MatchesPattern(const std::string& pattern, const std::string& name);

// A path split before its last part: "/a/b/*.log" -> "/a/b" and "*.log";
// "/*.log" -> "/" and "*.log"; "*.log" -> "." and "*.log". Both '/' and
// '\' end a part on the server; on the local side only '/' does.
struct PathParts {
    std::string folder;
    std::string last;
};
PathParts SplitLastPart(std::string path, bool bServer);

// "/a" + "b" -> "/a/b"; "/" + "b" -> "/b".
std::string JoinPath(const std::string& folder, const std::string& name);

// A name a server listed, taken as one part of a local path: never empty,
// ".", "..", nor holding '/', '\' or a NUL, so joining it to a local folder
// always names an entry right inside that folder.
bool IsUsableLocalName(std::string_view name);
