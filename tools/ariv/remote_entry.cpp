// remote_entry.cpp - listings and entries.
#include "remote_entry.h"

#include <cstring>

namespace {

constexpr const char* kAllEntries = "*.*";

// Windows' codes for a missing file, a missing path and an empty search.
constexpr DWORD kFileNotFound = 2;
constexpr DWORD kPathNotFound = 3;

struct Split {
    std::string folder;
    std::string name;
};

// "/a/b/c" -> "/a/b" and "c"; "/c" -> "/" and "c"; "c" -> "." and "c".
Split SplitRemotePath(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return Split{".", path};
    return Split{slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

std::optional<std::vector<FtpDirEntry>> ListFolder(Session& session, const std::string& path, DWORD retries) {
    DWORD count = 0;
    const std::string what = "FTPGetDirectory '" + path + "'";
    if (!session.Call(what + " (count)", [&](TQVIPIFInt& s) {
            return s.FTPGetDirectory(path.c_str(), nullptr, &count, kAllEntries, retries);
        })) {
        return std::nullopt;
    }
    // The second phase fills at most the count of the first; one more record
    // keeps the array from being empty.
    std::vector<FtpDirEntry> entries(size_t{count} + 1);
    if (!session.Call(what + " (records)", [&](TQVIPIFInt& s) {
            return s.FTPGetDirectory(path.c_str(), entries.data(), &count, kAllEntries, retries);
        })) {
        return std::nullopt;
    }
    entries.resize(std::min<size_t>(count, entries.size() - 1));
    return entries;
}

EntryLookup LookUpEntry(Session& session, const std::string& path, DWORD retries) {
    EntryLookup lookup;
    const Split split = SplitRemotePath(path);
    const std::optional<std::vector<FtpDirEntry>> entries = ListFolder(session, split.folder, retries);
    if (!entries) {
        lookup.bFailed = true;
        return lookup;
    }
    for (const FtpDirEntry& entry : *entries) {
        if (split.name == entry.FindData.cFileName) {
            lookup.entry = entry;
            break;
        }
    }
    return lookup;
}

uint64_t EntryLength(const FtpDirEntry& entry) {
    return (uint64_t{entry.FindData.nFileSizeHigh} << 32) | entry.FindData.nFileSizeLow;
}

bool IsNotFoundCode(DWORD code) {
    return code == kFileNotFound || code == kPathNotFound;
}
