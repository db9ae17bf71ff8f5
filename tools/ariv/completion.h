// completion.h - the remote side of the shell's completion (the hidden
// command __complete): which folder a typed prefix points into and which of
// its names match.
#pragma once

#include <doz_ariv32.h>

#include <string>
#include <vector>

struct RemotePrefix {
    std::string folder;       // the folder to list: "/sr" -> "/", "a/b" -> "a", "b" -> "."
    std::string shownFolder;  // what stands before each name: "/", "a/", ""
    std::string start;        // what the names start with: "sr", "b", "b"
};

RemotePrefix SplitRemotePrefix(const std::string& prefix);

// The matching names with their folder part, sorted, a folder's with a
// trailing '/'. "." and "..", names with a line end, and names starting with
// "." unless the prefix's last part does are left out.
std::vector<std::string> CompletionCandidates(const RemotePrefix& prefix, const std::vector<FtpDirEntry>& entries);
