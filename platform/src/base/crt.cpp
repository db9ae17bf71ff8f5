// crt.cpp - C runtime pieces under their Windows names: path splitting and
// comparison without regard to letter case.
#include <win/winbase.h>

#include <cstring>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Copies [begin, end) into out, cut to capacity - 1 characters.
void CopyPart(char* out, size_t capacity, const char* begin, const char* end) {
    if (!out) return;
    size_t length = static_cast<size_t>(end - begin);
    if (length > capacity - 1) length = capacity - 1;
    std::memcpy(out, begin, length);
    out[length] = '\0';
}

// Letters compared as lower case, the C locale's way, so results never
// depend on the host's locale.
int LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

}  // namespace

void _splitpath(const char* path, char* drive, char* dir, char* fname, char* ext) {
    if (!path) path = "";
    const char* end = path + std::strlen(path);

    const char* rest = path;
    if (path[0] != '\0' && path[1] == ':') rest = path + 2;
    CopyPart(drive, _MAX_DRIVE, path, rest);

    // The folder runs to the last separator, which it keeps.
    const char* name = rest;
    for (const char* p = rest; p < end; ++p)
        if (IsSeparator(*p)) name = p + 1;
    CopyPart(dir, _MAX_DIR, rest, name);

    // The extension starts at the name's last dot.
    const char* dot = end;
    for (const char* p = name; p < end; ++p)
        if (*p == '.') dot = p;
    CopyPart(fname, _MAX_FNAME, name, dot);
    CopyPart(ext, _MAX_EXT, dot, end);
}

int _stricmp(const char* a, const char* b) { return _strnicmp(a, b, static_cast<size_t>(-1)); }

int _strnicmp(const char* a, const char* b, size_t n) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    for (size_t i = 0; i < n; ++i) {
        const int difference = LowerAscii(x[i]) - LowerAscii(y[i]);
        if (difference != 0 || x[i] == '\0') return difference;
    }
    return 0;
}
