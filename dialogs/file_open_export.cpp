// file_open_export.cpp - DoOpenFileDialog: the platform's open dialog
// unchanged; the folder and one fixed-width entry per chosen file.
#include "name_block.h"
#include "paths.h"

#include <doz_ariv32.h>
#include <win/afx.h>
#include <win/afxdlgs.h>

#include <cstring>
#include <string>

namespace {

// Size of the folder area. pszName must hold this many bytes, since the whole area is copied into
// it.
constexpr size_t kAreaSize = 256;

// The bare name of a chosen file's full path.
std::string BareName(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

bool HandBackEntries(CFileDialog& dialog, char* pszName, char** ppEntries, DWORD* pnCount) {
    char szFolder[kAreaSize] = "";
    std::snprintf(szFolder, sizeof szFolder, "%s", dialog.GetFolderPath().c_str());
    NormalizePath(szFolder);
    std::memcpy(pszName, szFolder, sizeof szFolder);

    // A first pass only counts the chosen files: each GetNextPathName call advances pos until it
    // becomes null.
    size_t count = 0;
    for (POSITION pos = dialog.GetStartPosition(); pos != nullptr; ++count) {
        dialog.GetNextPathName(pos);
    }
    *pnCount = static_cast<DWORD>(count);
    char* block = NewNameBlock(count);
    // The count is already handed back when the block cannot be made, but no entries are.
    if (block == nullptr) {
        return false;
    }
    NormalizePath(szFolder);
    POSITION pos = dialog.GetStartPosition();
    for (size_t i = 0; i < count && pos != nullptr; ++i) {
        // BareName keeps what follows the last slash or backslash, e.g. "C:\docs\a.txt" gives
        // "a.txt". A path with neither stays whole, as npos + 1 is 0.
        FormNameEntry(NameEntry(block, i), szFolder, BareName(dialog.GetNextPathName(pos)).c_str());
    }
    *ppEntries = block;
    return true;
}

}  // namespace

extern "C" {

DOZ_API BYTE DoOpenFileDialog(const void* pFirst, const void* pSecond, const void* pThird, char* pszName, DWORD dwSpare,
                              DWORD dwFlags, char** ppEntries, DWORD* pnCount, CFileDialog** ppDialog,
                              BYTE* pbCancelled) {
    AFX_MAINTAIN_STATE2 moduleState(AfxGetAppModuleState());
    (void)dwSpare;
    // The three leading pointers are only checked for null, and every pointer written through must
    // be given as well.
    BOOL bSuccess = pFirst != nullptr && pSecond != nullptr && pThird != nullptr && pnCount != nullptr &&
                    pbCancelled != nullptr && pszName != nullptr && ppEntries != nullptr && ppDialog != nullptr;
    char szInitialName[kAreaSize] = "";
    CFileDialog* pDialog = nullptr;
    if (bSuccess) {
        *pbCancelled = 0;
        *ppDialog = nullptr;
        *pnCount = 0;
        // The initial file name is a copy cut to 255 characters.
        std::snprintf(szInitialName, sizeof szInitialName, "%s", pszName);
        try {
            pDialog = new CFileDialog(TRUE, "", szInitialName, dwFlags, "", nullptr, 0, TRUE);
        } catch (...) {
            pDialog = nullptr;
        }
        bSuccess = pDialog != nullptr;
    }
    INT_PTR nResult = IDCANCEL;
    if (bSuccess) {
        try {
            nResult = pDialog->DoModal();
        } catch (...) {
            MessageBoxA(nullptr, "Could not open FileDialog!", "ERROR", MB_ICONSTOP);
            bSuccess = FALSE;
        }
    }
    // Closing without OK is reported as cancelled and answers FALSE.
    if (bSuccess && nResult != IDOK) {
        *pbCancelled = 1;
        bSuccess = FALSE;
    }
    if (bSuccess) {
        bSuccess = HandBackEntries(*pDialog, pszName, ppEntries, pnCount);
    }
    // The dialog is handed back whenever it was made, even on cancel or failure, for the host to
    // release.
    if (pDialog != nullptr) {
        *ppDialog = pDialog;
    }
    return bSuccess ? TRUE : FALSE;
}

}  // extern "C"
