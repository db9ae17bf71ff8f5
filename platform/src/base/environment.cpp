// environment.cpp - %NAME% references in texts.
#include <win/winbase.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The text with each %NAME% of a set variable replaced; other "%" stay.
std::string Expand(const char* text) {
    std::string result;
    const char* p = text;
    while (*p != '\0') {
        const char* close = *p == '%' ? std::strchr(p + 1, '%') : nullptr;
        if (close == nullptr) {
            result += *p++;
            continue;
        }
        const std::string name(p + 1, close);
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value == nullptr) {
            // Not a reference: the "%" stays and the next one may open one.
            result += *p++;
            continue;
        }
        result += value;
        p = close + 1;
    }
    return result;
}

}  // namespace

DWORD ExpandEnvironmentStringsA(const char* lpSrc, char* lpDst, DWORD nSize) {
    if (lpSrc == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string expanded = Expand(lpSrc);
    const size_t needed = expanded.size() + 1;
    if (needed > 0xFFFFFFFFu) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (lpDst != nullptr && nSize > 0) {
        if (needed <= nSize)
            std::memcpy(lpDst, expanded.c_str(), needed);
        else
            lpDst[0] = '\0';
    }
    return static_cast<DWORD>(needed);
}
