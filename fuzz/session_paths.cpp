// The session's path and name routines on any text, in buffers of exactly
// the size they are given (so a byte written past one is caught):
// NormalizePath and MakeFtpPath take off only what they say and what they
// give normalises to itself; SplitPath's parts put the path together again
// and stay within their buffers; the server-path steps agree with
// MakeFtpPath; IsRemotePath and NormalizeServerName answer by their rules;
// ResolveServerPath gives an absolute name with no "." or ".." part that
// resolves to itself, whatever the base.
//
// Input: three bytes of output sizes for SplitPath, then the text up to a NUL.
#include "fuzz_support.h"
#include "paths.h"

#include <win/winbase.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A heap copy of exactly size bytes, so the sanitizer sees any byte past it.
struct Buffer {
    Buffer(std::string_view text, size_t size) : bytes(new char[size]), size(size) {
        const size_t n = std::min(text.size(), size - 1);
        std::memcpy(bytes.get(), text.data(), n);
        bytes[n] = '\0';
    }
    std::string Text() const { return bytes.get(); }
    std::unique_ptr<char[]> bytes;
    size_t size;
};

std::string Normalized(const std::string& text) {
    Buffer buffer(text, text.size() + 1);
    const BOOL nonEmpty = NormalizePath(buffer.bytes.get());
    FUZZ_CHECK((nonEmpty != FALSE) == !buffer.Text().empty(), text);
    return buffer.Text();
}

std::string FtpPath(const std::string& text) {
    Buffer buffer(text, text.size() + 1);
    FUZZ_CHECK(MakeFtpPath(buffer.bytes.get()) == TRUE, text);
    return buffer.Text();
}

// What NormalizePath may take off: one leading backslash, then one trailing
// separator; and "/" stays.
void CheckNormalizePath(const std::string& path) {
    const std::string result = Normalized(path);
    bool explained = result == "/" && (path == "/" || path == "\\/");
    for (const std::string_view lead : {"", "\\"}) {
        for (const std::string_view trail : {"", "\\", "/"}) {
            explained = explained || path == std::string(lead) + result + std::string(trail);
        }
    }
    explained = explained || (path == "\\" && result.empty());
    FUZZ_CHECK(explained, path + " -> " + result);
    // A result without a trailing separator normalises to itself; so does
    // "/" (a lone "\" left from "\\" does not: it is taken off).
    const bool trailing = !result.empty() && IsSeparator(result.back()) && result != "/";
    if (!trailing) FUZZ_CHECK(Normalized(result) == result, path + " -> " + result);
}

void CheckMakeFtpPath(const std::string& path) {
    const std::string result = FtpPath(path);
    FUZZ_CHECK(result.find('\\') == std::string::npos, path + " -> " + result);
    FUZZ_CHECK(result.size() <= std::max<size_t>(path.size(), 1), path + " -> " + result);
    if (!path.empty() && path.find_first_not_of("\\/") == std::string::npos && path.size() <= 2) {
        FUZZ_CHECK(result == "/", path + " -> " + result);
    }
    std::string slashed = path;
    for (char& c : slashed) c = c == '/' ? '\\' : c;
    FUZZ_CHECK(FtpPath(slashed) == result, path + " -> " + result);
    // The server form of a server-form path without a trailing "/" or a
    // doubled leading one is itself.
    const bool trailing = result.size() > 1 && result.back() == '/';
    if (!trailing && !result.starts_with("//")) FUZZ_CHECK(FtpPath(result) == result, path + " -> " + result);

    char area[kServerPathSize];
    SetLastError(0);
    const bool taken = ToServerPath(path.c_str(), area);
    if (path.size() >= kServerPathSize) {
        FUZZ_CHECK(!taken && GetLastError() == ERROR_FILENAME_EXCED_RANGE, path);
    } else if (result.empty()) {
        FUZZ_CHECK(!taken && GetLastError() == ERROR_INVALID_NAME, path);
    } else {
        FUZZ_CHECK(taken && area == result, path);
    }
    SetLastError(0);
    const bool accepted = AcceptPath(path.c_str());
    FUZZ_CHECK(accepted == (!path.empty() && path.size() < kServerPathSize), path);
}

void CheckSplitPath(const std::string& path, const uint8_t* sizes) {
    // Parts in buffers large enough, and the raw split they come from.
    Buffer folder("", 1024), name("", 1024), ext("", 1024);
    FUZZ_CHECK(SplitPath(path.c_str(), folder.bytes.get(), folder.size, name.bytes.get(), name.size, ext.bytes.get(),
                         ext.size) == TRUE,
               path);
    char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], extension[_MAX_EXT];
    _splitpath(path.c_str(), drive, dir, fname, extension);
    FUZZ_CHECK(folder.Text() == Normalized(std::string(drive) + dir), path);
    FUZZ_CHECK(name.Text() == std::string(fname) + extension, path);
    FUZZ_CHECK(ext.Text() == extension, path);
    FUZZ_CHECK(name.Text().find_first_of("\\/") == std::string::npos, path);
    FUZZ_CHECK(ext.Text().empty() || (ext.Text()[0] == '.' && name.Text().ends_with(ext.Text())), path);
    FUZZ_CHECK(ext.Text().find('.', 1) == std::string::npos, path);
    const bool fits =
        std::strlen(dir) < _MAX_DIR - 1 && std::strlen(fname) < _MAX_FNAME - 1 && std::strlen(extension) < _MAX_EXT - 1;
    if (fits) FUZZ_CHECK(std::string(drive) + dir + fname + extension == path, path);

    // The same in small buffers: each part cut to its buffer, then normalised.
    Buffer smallFolder("", 1 + sizes[0]), smallName("", 1 + sizes[1]), smallExt("", 1 + sizes[2]);
    SplitPath(path.c_str(), smallFolder.bytes.get(), smallFolder.size, smallName.bytes.get(), smallName.size,
              smallExt.bytes.get(), smallExt.size);
    const std::string joinedFolder = std::string(drive) + dir;
    FUZZ_CHECK(smallFolder.Text() == Normalized(joinedFolder.substr(0, sizes[0])), path);
    FUZZ_CHECK(smallName.Text() == (std::string(fname) + extension).substr(0, sizes[1]), path);
    FUZZ_CHECK(smallExt.Text() == std::string(extension).substr(0, sizes[2]), path);
    // Null outputs are skipped.
    SplitPath(path.c_str(), nullptr, 0, nullptr, 0, nullptr, 0);

    FUZZ_CHECK(ServerNamePart(path.c_str()) == FtpPath(name.Text().substr(0, kServerPathSize - 1)), path);
    FUZZ_CHECK(ServerFolderPart(path.c_str()) == FtpPath(Normalized(joinedFolder.substr(0, kServerPathSize - 1))),
               path);
}

void CheckIsRemotePath(const std::string& path) {
    const bool drive = path.size() >= 2 && path[1] == ':';
    const bool unc = path.starts_with("\\\\");
    const bool remote = path == "/" || (path.size() > 1 && !drive && !unc);
    FUZZ_CHECK((IsRemotePath(path.c_str()) != FALSE) == remote, path);
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && _strnicmp(text.data(), prefix.data(), prefix.size()) == 0;
}

void CheckNormalizeServerName(const std::string& name, size_t spare) {
    Buffer buffer(name, name.size() + 1 + spare);
    const bool answer = NormalizeServerName(buffer.bytes.get(), buffer.size);
    const std::string result = buffer.Text();
    if (name.empty()) {
        FUZZ_CHECK(!answer && result.empty(), name);
        return;
    }
    if (name[0] == '\\') {
        FUZZ_CHECK(answer && result == name, name);
        return;
    }
    for (const std::string_view prefix : {"FTP://", "HTTP://", "HTTPS://"}) {
        if (StartsNoCase(name, prefix)) {
            FUZZ_CHECK(answer && result == name.substr(prefix.size()), name + " -> " + result);
            return;
        }
    }
    if (name.size() + 2 < std::min(buffer.size, kServerNameArea)) {
        FUZZ_CHECK(answer && result == "\\\\" + name, name + " -> " + result);
    } else {
        FUZZ_CHECK(!answer && result == name, name + " -> " + result);
    }
}

// The text split in two: a base and a path resolved against it.
void CheckResolveServerPath(const std::string& text) {
    const std::string base = text.substr(0, text.size() / 2);
    const std::string path = text.substr(text.size() / 2);
    const std::string resolved = ResolveServerPath(base, path);
    FUZZ_CHECK(resolved.starts_with("/"), text + " -> " + resolved);
    FUZZ_CHECK(resolved == "/" || !resolved.ends_with("/"), text + " -> " + resolved);
    FUZZ_CHECK(resolved.find('\\') == std::string::npos && resolved.find("//") == std::string::npos,
               text + " -> " + resolved);
    FUZZ_CHECK((resolved + "/").find("/./") == std::string::npos && (resolved + "/").find("/../") == std::string::npos,
               text + " -> " + resolved);
    FUZZ_CHECK(ResolveServerPath("/", resolved) == resolved, text + " -> " + resolved);
    FUZZ_CHECK(ResolveServerPath(text, resolved) == resolved, text + " -> " + resolved);
    // A relative path is the same as the path under the resolved base.
    if (path.empty() || !IsSeparator(path[0])) {
        FUZZ_CHECK(ResolveServerPath("/", ResolveServerPath("/", base) + "/" + path) == resolved,
                   text + " -> " + resolved);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return -1;
    std::string text(reinterpret_cast<const char*>(data) + 3, size - 3);
    text.resize(std::strlen(text.c_str()));
    CheckNormalizePath(text);
    CheckMakeFtpPath(text);
    CheckSplitPath(text, data);
    CheckIsRemotePath(text);
    CheckNormalizeServerName(text, data[0] % 4);
    CheckResolveServerPath(text);
    return 0;
}
