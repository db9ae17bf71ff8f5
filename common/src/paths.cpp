// paths.cpp - path routines.
#include "paths.h"

#include <win/winbase.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Work areas of the split, each larger than what _splitpath writes into it.
constexpr size_t kDriveArea = 4;
constexpr size_t kFolderArea = 511;
constexpr size_t kNameArea = 511;
constexpr size_t kExtArea = 256;

// Matched without regard to case by NormalizeServerName, which strips the first one found.
constexpr const char* kSchemePrefixes[] = {"FTP://", "HTTP://", "HTTPS://"};

// Copies a joined text into a caller's output of nSize bytes, cutting it to fit.
void CopyOut(char* pszOut, size_t nSize, const char* pszFirst, const char* pszSecond) {
    // A null output or a size of 0 gets nothing; otherwise snprintf cuts the text and still ends
    // it with a terminator.
    if (pszOut != nullptr && nSize > 0) {
        std::snprintf(pszOut, nSize, "%s%s", pszFirst, pszSecond);
    }
}

}  // namespace

BOOL NormalizePath(char* pszPath) {
    if (pszPath == nullptr) {
        return FALSE;
    }
    // Only one leading backslash is dropped: "\dir" becomes "dir", while a lone "\" is left for
    // the next step and a "\\" start is kept.
    if (pszPath[0] == '\\' && pszPath[1] != '\\' && pszPath[1] != '\0') {
        // Moves strlen bytes from the second character, the terminator included.
        std::memmove(pszPath, pszPath + 1, std::strlen(pszPath));
    }
    if (std::strcmp(pszPath, "\\") == 0) {
        pszPath[0] = '\0';
    }
    // Only one trailing separator goes: "/pub/" becomes "/pub", "a//" becomes "a/", and a lone "/"
    // is written back as the root.
    const size_t nLength = std::strlen(pszPath);
    if (nLength > 0) {
        char& chLast = pszPath[nLength - 1];
        if (chLast == '\\') {
            chLast = '\0';
        } else if (chLast == '/') {
            chLast = '\0';
            if (nLength == 1) {
                std::strcpy(pszPath, "/");
            }
        }
    }
    return pszPath[0] != '\0' ? TRUE : FALSE;
}

BOOL MakeFtpPath(char* pszPath) {
    if (pszPath == nullptr || pszPath[0] == '\0') {
        return TRUE;
    }
    for (char* p = pszPath; *p != '\0'; ++p) {
        if (*p == '\\') {
            *p = '/';
        }
    }
    // Backslashes are already slashes here, so "\\x\y" has become "//x/y" and now "/x/y".
    if (pszPath[0] == '/' && pszPath[1] == '/') {
        std::memmove(pszPath, pszPath + 1, std::strlen(pszPath));
    }
    // All backslashes are gone by now, so only the trailing "/" rule of NormalizePath applies.
    NormalizePath(pszPath);
    return TRUE;
}

BOOL SplitPath(const char* pszPath, char* pszFolder, size_t nFolderSize, char* pszName, size_t nNameSize, char* pszExt,
               size_t nExtSize) {
    if (pszPath == nullptr) {
        return FALSE;
    }
    char szDrive[kDriveArea] = "";
    char szFolder[kFolderArea] = "";
    char szName[kNameArea] = "";
    char szExt[kExtArea] = "";
    _splitpath(pszPath, szDrive, szFolder, szName, szExt);

    // Drive and folder are joined, so a "C:" stays on the folder; NormalizePath then drops the
    // separator _splitpath leaves at its end: "/pub/a.txt" gives "/pub".
    CopyOut(pszFolder, nFolderSize, szDrive, szFolder);
    NormalizePath(nFolderSize > 0 ? pszFolder : nullptr);
    CopyOut(pszName, nNameSize, szName, szExt);
    NormalizePath(nNameSize > 0 ? pszName : nullptr);
    // The extension keeps its dot: ".txt".
    CopyOut(pszExt, nExtSize, szExt, "");
    return TRUE;
}

bool ToServerPath(const char* pszPath, char (&szArea)[kServerPathSize]) {
    if (pszPath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // A length of at most kServerPathSize - 1 leaves room for the terminator, so the strcpy fits.
    if (std::strlen(pszPath) >= sizeof(szArea)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::strcpy(szArea, pszPath);
    MakeFtpPath(szArea);
    // Only an empty path ends empty: a non-empty one keeps at least one character, "/" at worst.
    if (szArea[0] == '\0') {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

bool AcceptPath(const char* pszPath, const PathRules& rules) {
    if (pszPath == nullptr || (!rules.bEmptyAllowed && pszPath[0] == '\0')) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (std::strlen(pszPath) >= kServerPathSize) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

std::string ServerNamePart(const char* pszPath) {
    char szName[kServerPathSize] = "";
    // "/pub/a.txt" gives "a.txt".
    SplitPath(pszPath, nullptr, 0, szName, sizeof(szName), nullptr, 0);
    MakeFtpPath(szName);
    return szName;
}

std::string ServerFolderPart(const char* pszPath) {
    char szFolder[kServerPathSize] = "";
    // "/a.txt" gives "/": NormalizePath keeps a lone "/".
    SplitPath(pszPath, szFolder, sizeof(szFolder), nullptr, 0, nullptr, 0);
    MakeFtpPath(szFolder);
    return szFolder;
}

std::string ResolveServerPath(std::string_view base, std::string_view path) {
    const auto isSeparator = [](char c) { return c == '/' || c == '\\'; };
    std::vector<std::string_view> parts;
    const auto take = [&](std::string_view text) {
        size_t nStart = 0;
        // The <= also takes the text after the last separator; empty parts from doubled separators
        // are skipped below.
        while (nStart <= text.size()) {
            size_t nEnd = nStart;
            while (nEnd < text.size() && !isSeparator(text[nEnd])) ++nEnd;
            const std::string_view part = text.substr(nStart, nEnd - nStart);
            // ".." drops the part before it but never climbs above the root: base "/pub/x" with
            // "../y" gives "/pub/y".
            if (part == "..") {
                if (!parts.empty()) parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            nStart = nEnd + 1;
        }
    };
    // A path that starts with a separator is absolute and ignores base; an empty path resolves to
    // base itself.
    if (path.empty() || !isSeparator(path.front())) take(base);
    take(path);
    std::string resolved;
    for (const std::string_view part : parts) {
        resolved += '/';
        resolved += part;
    }
    return resolved.empty() ? std::string("/") : resolved;
}

BOOL IsRemotePath(const char* pszPath) {
    if (pszPath == nullptr) return FALSE;
    if (std::strcmp(pszPath, "/") == 0) return TRUE;
    // "/pub" is remote; "C:\x" (drive) and a "\\" start are not, and neither is any one-character
    // path other than "/".
    return std::strlen(pszPath) > 1 && pszPath[1] != ':' && std::strncmp(pszPath, "\\\\", 2) != 0 ? TRUE : FALSE;
}

bool NormalizeServerName(char* pszName, size_t nSize) {
    if (pszName == nullptr || pszName[0] == '\0') return false;
    if (pszName[0] == '\\') return true;
    const size_t nLength = std::strlen(pszName);
    for (const char* pszPrefix : kSchemePrefixes) {
        const size_t nPrefix = std::strlen(pszPrefix);
        if (nLength >= nPrefix && _strnicmp(pszName, pszPrefix, nPrefix) == 0) {
            std::memmove(pszName, pszName + nPrefix, nLength - nPrefix + 1);
            return true;
        }
    }
    // A plain name is marked with two leading backslashes, when they fit.
    if (nLength + 2 >= std::min(nSize, kServerNameArea)) return false;
    // The name and its terminator move two places on, so "host" becomes "\\host".
    std::memmove(pszName + 2, pszName, nLength + 1);
    pszName[0] = '\\';
    pszName[1] = '\\';
    return true;
}
