// The drive-path mapping of the platform: a caller's local path becomes a
// POSIX path with "/" only; a drive ("X:") becomes the root and nothing else
// of the path is lost or added; the mapping of a mapped path is itself.
#include "base/local_path.h"
#include "fuzz_support.h"

#include <cstring>
#include <string>

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string Slashed(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = c == '\\' ? '/' : c;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path(reinterpret_cast<const char*>(data), size);
    path.resize(std::strlen(path.c_str()));
    const std::string mapped = base::LocalPath(path.c_str());

    FUZZ_CHECK(mapped.find('\\') == std::string::npos, path + " -> " + mapped);
    const bool drive = path.size() >= 2 && IsLetter(path[0]) && path[1] == ':';
    if (drive) {
        // "C:" and "C:a" are taken from the root; "C:\a" and "C:/a" are rooted already.
        const std::string_view rest = std::string_view(path).substr(2);
        const bool rooted = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
        FUZZ_CHECK(mapped == (rooted ? "" : "/") + Slashed(rest), path + " -> " + mapped);
    } else {
        FUZZ_CHECK(mapped == Slashed(path), path + " -> " + mapped);
    }
    FUZZ_CHECK(base::LocalPath(mapped.c_str()) == mapped, path + " -> " + mapped);
    return 0;
}
