// afxdlgs.h - the framework's open and save file dialog.
//
// DoModal shows the explorer-style dialog: an outer dialog window holding the
// controls of win/dlgs.h (location list, Up, the file list, the file-name
// field and label, the file-type list and label, OK, Cancel), and a child
// dialog window that is this object's m_hWnd, so the outer window is
// GetParent(). The child hears the CDN_ notifications and calls OnInitDone,
// OnFolderChange, OnFileNameChange and OnTypeChange. The folder shown is the
// process's current folder while the dialog runs. Every path the dialog
// hands out is in drive form ("Z:\home\me\a.txt").
//
// OK: with a name typed, a folder name opens that folder, a pattern
// ("*.txt") filters the list, file names end the dialog (each must exist
// with OFN_FILEMUSTEXIST); with no name, a selected folder is opened. A
// double click opens a folder, or presses OK for a file. Several names
// ("\"a\" \"b\"") need OFN_ALLOWMULTISELECT.
#pragma once

#include <win/afxwin.h>
#include <win/commdlg.h>

#include <memory>
#include <string>
#include <vector>

typedef struct DozPosition* POSITION;

namespace ui {
class FileDialogWindow;
}

class CFileDialog : public CCommonDialog {
public:
    // lpszFilter: pairs "text|patterns|" ended by "|" (patterns joined by ";").
    // bVistaStyle is accepted; the dialog is always the explorer-style one.
    explicit CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt = nullptr, const char* lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, const char* lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr, DWORD dwSize = 0, BOOL bVistaStyle = TRUE);
    ~CFileDialog() override;
    const CRuntimeClass* GetRuntimeClass() const override;

    // IDOK, or IDCANCEL when the user cancelled, no renderer could show it,
    // or the chosen names did not fit m_ofn.lpstrFile (CommDlgExtendedError).
    INT_PTR DoModal() override;

    // The folder shown (while the dialog runs) or last shown (after it).
    std::string GetFolderPath() const;
    std::string GetPathName() const;  // the first chosen file
    std::string GetFileName() const;
    // Walks the chosen files: each full path in turn; pos is null after the last.
    POSITION GetStartPosition() const;
    std::string GetNextPathName(POSITION& pos) const;

    OPENFILENAMEA m_ofn{};

protected:
    virtual void OnInitDone() {}
    virtual void OnFolderChange() {}
    virtual void OnFileNameChange() {}
    virtual void OnTypeChange() {}
    // Non-zero refuses the names chosen: the dialog stays open.
    virtual BOOL OnFileNameOK() { return FALSE; }

private:
    friend class ui::FileDialogWindow;

    BOOL m_bOpenFileDialog;
    std::string m_strFilter;  // the pairs, each text ending in a zero
    std::string m_strDefExt;
    std::vector<char> m_szFileName;  // what m_ofn.lpstrFile points to at first
    std::string m_strLastFolder;
    ui::FileDialogWindow* m_pWindow = nullptr;  // while DoModal runs
};
