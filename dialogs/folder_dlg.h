// folder_dlg.h - the shell's folder browser wrapped: a start folder, and the
// folder the user chose.
#pragma once

#include <win/afxwin.h>

#include <string>

class CFolderDlg {
public:
    // pszInitialFolder becomes the shared initial folder (the process's
    // current folder when it is empty or null).
    CFolderDlg(BOOL bNoNewFolderButton, const char* pszInitialFolder, CWnd* pParent);
    virtual ~CFolderDlg();
    // IDOK when a folder was chosen (read it from m_strChosenFolder), else IDCANCEL.
    virtual INT_PTR Browse();

    BOOL m_bNoNewFolderButton;
    CWnd* m_pParent;
    std::string m_strTitle;  // always empty here
    std::string m_strChosenFolder;
};
