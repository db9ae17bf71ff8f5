// folder_export.cpp - ZIDidavoDazazi: a folder chosen in the browser.
#include "folder_dlg.h"

#include <doz_ariv32.h>
#include <win/afx.h>

#include <cstring>

namespace {

// The caller's buffer must hold at least this many bytes, since the chosen folder is written back
// within this limit.
constexpr size_t kBufferSize = 260;

}  // namespace

extern "C" {

// pszBuffer goes in as the start folder and comes back holding the chosen folder, cut to 259
// characters, only on TRUE; null or cancel answer FALSE.
DOZ_API BYTE ZIDidavoDazazi(char* pszBuffer) {
    AFX_MAINTAIN_STATE2 moduleState(AfxGetAppModuleState());
    if (pszBuffer == nullptr) {
        return FALSE;
    }
    CFolderDlg dialog(TRUE, pszBuffer, nullptr);
    if (dialog.Browse() == IDCANCEL) {
        return FALSE;
    }
    std::snprintf(pszBuffer, kBufferSize, "%s", dialog.m_strChosenFolder.c_str());
    return TRUE;
}

}  // extern "C"
