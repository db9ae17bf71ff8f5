// dir_file_exports.cpp - DoOpenDirFileDialog and DoFreeDirFileDialog.
#include "dir_file_open.h"
#include "name_block.h"
#include "paths.h"

#include <doz_ariv32.h>
#include <win/afx.h>

#include <cstring>

namespace {

// Size of the folder areas. The host's pszFolder must hold this many bytes, since the whole area
// is copied into it.
constexpr size_t kFolderAreaSize = 256;

// Fills the folder buffer and the name block from a dialog ended with OK.
bool HandBackNames(CDirFileOpen& dialog, DWORD nMode, char* pszFolder, char** ppNames, DWORD* pnCount) {
    char szFolder[kFolderAreaSize] = "";
    std::snprintf(szFolder, sizeof szFolder, "%s", dialog.m_strSelectedFolder.c_str());
    NormalizePath(szFolder);  // takes off the backslash OK appended
    std::memcpy(pszFolder, szFolder, sizeof szFolder);

    const std::vector<std::string>& captured = CapturedNames();
    // Mode 3 hands back one entry, the accepted folder itself, whatever was selected in the list.
    // Other modes hand back one entry per captured name, so none when nothing was selected.
    const size_t count = nMode == 3 ? 1 : captured.size();
    char* block = NewNameBlock(count);
    // If the allocation fails, the folder is already written, but no block or count is handed
    // back.
    if (block == nullptr) {
        return false;
    }
    if (nMode == 3) {
        std::snprintf(NameEntry(block, 0), kNameEntrySize, "%s", szFolder);
    } else {
        NormalizePath(szFolder);
        for (size_t i = 0; i < count; ++i) {
            FormNameEntry(NameEntry(block, i), szFolder, captured[i].c_str());
        }
    }
    // The dialog owns the block and its destructor frees it, so the host gives it back through
    // DoFreeDirFileDialog, not on its own.
    dialog.m_pNames = block;
    *ppNames = block;
    *pnCount = static_cast<DWORD>(count);
    return true;
}

}  // namespace

extern "C" {

DOZ_API BYTE DoOpenDirFileDialog(const char* pszTitle, const char* pszOkText, const void* pSpare, char* pszFolder,
                                 BYTE bShowFiles, BYTE bOpenDialog, DWORD nMode, DWORD dwFlags, char** ppNames,
                                 DWORD* pnCount, CFileDialog** ppDialog, BYTE* pbCancelled) {
    AFX_MAINTAIN_STATE2 moduleState(AfxGetAppModuleState());
    // Every pointer the dialog writes through must be given, besides the texts.
    BOOL bSuccess = pszTitle != nullptr && pszOkText != nullptr && pSpare != nullptr && pnCount != nullptr &&
                    pbCancelled != nullptr && pszFolder != nullptr && ppNames != nullptr && ppDialog != nullptr;
    // The dialog points at this copy instead of copying it. A longer initial folder is cut to 255
    // characters.
    char szInitialFolder[kFolderAreaSize] = "";
    CDirFileOpen* pDialog = nullptr;
    if (bSuccess) {
        *pbCancelled = 0;
        *ppDialog = nullptr;
        *pnCount = 0;
        std::snprintf(szInitialFolder, sizeof szInitialFolder, "%s", pszFolder);
        try {
            pDialog = new CDirFileOpen(pszTitle, pszOkText, pSpare, bShowFiles, bOpenDialog, nMode, szInitialFolder,
                                       dwFlags, "", nullptr);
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
        pDialog->m_ofn.lpstrInitialDir = nullptr;  // the area ends with this call
    }
    // Closing the dialog without OK is reported as cancelled and answers FALSE.
    if (bSuccess && nResult != IDOK) {
        *pbCancelled = 1;
        bSuccess = FALSE;
    }
    if (bSuccess) {
        bSuccess = HandBackNames(*pDialog, nMode, pszFolder, ppNames, pnCount);
    }
    // The dialog is handed back whenever it was made, also on cancel or failure, so the host frees
    // it with DoFreeDirFileDialog in each such case.
    if (pDialog != nullptr) {
        *ppDialog = pDialog;
    }
    return bSuccess ? TRUE : FALSE;
}

DOZ_API BYTE DoFreeDirFileDialog(CFileDialog* pDialog) {
    AFX_MAINTAIN_STATE2 moduleState(AfxGetAppModuleState());
    // Deleting the dialog frees its name block and removes the list hook. A null dialog answers
    // FALSE.
    if (pDialog == nullptr) {
        return FALSE;
    }
    delete pDialog;
    return TRUE;
}

}  // extern "C"
