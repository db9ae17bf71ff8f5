// temp_files.cpp - the session's temporary folder "FTP" and its temporary files.
#include "temp_files.h"

#include <win/winbase.h>

namespace {

// The last part of a local or server path; "" when there is none.
std::string LastPart(const char* pszPath) {
    std::string path = pszPath != nullptr ? pszPath : "";
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

bool SessionTempFolder(std::string* pFolder) {
    char szTemp[kLocalPathSize] = "";
    const DWORD nLength = GetTempPathA(sizeof(szTemp), szTemp);
    if (nLength == 0 || nLength >= sizeof(szTemp)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::string folder = szTemp;
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    folder += "FTP";
    if (!win::CreatePrivateDirectory(folder.c_str())) return false;
    if (pFolder != nullptr) *pFolder = folder;
    return true;
}

TempFile::TempFile(const char* pszFor) {
    std::string folder;
    if (!SessionTempFolder(&folder)) return;
    char szPath[kLocalPathSize] = "";
    if (win::CreateUniqueFile(folder.c_str(), LastPart(pszFor).c_str(), szPath, sizeof(szPath)) != 0) {
        m_path = szPath;
    }
}

TempFile::~TempFile() {
    if (m_bKept) return;
    // The failure being reported keeps its error code.
    const DWORD dwError = GetLastError();
    Remove();
    SetLastError(dwError);
}

bool TempFile::Remove() {
    if (m_path.empty()) return true;
    // A copy marked read-only along the way is still ours to delete.
    SetFileAttributesA(m_path.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    if (!DeleteFileA(m_path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    m_path.clear();
    return true;
}
