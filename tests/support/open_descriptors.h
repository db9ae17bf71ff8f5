// open_descriptors.h - the descriptors this process holds open, for tests
// that must leave none behind. Each reading holds one more itself (the
// directory stream), the same in every reading, so counts compare.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

inline size_t CountOpenDescriptors() {
    size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error)) {
        ++count;
    }
    return count;
}

// Each as "N -> target", what the descriptor points at ("socket:[...]",
// a path, "anon_inode:[eventfd]").
inline std::vector<std::string> OpenDescriptorTargets() {
    std::vector<std::string> targets;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code linkError;
        targets.push_back(it->path().filename().string() + " -> " +
                          std::filesystem::read_symlink(it->path(), linkError).string());
    }
    return targets;
}

}  // namespace testsupport
