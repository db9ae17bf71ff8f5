// dir_file_open.h - the file-or-folder dialog: the platform's explorer-style
// open dialog rearranged so that OK accepts the folder shown, with the items
// selected in its list.
#pragma once

#include <win/afxdlgs.h>

#include <string>
#include <vector>

// Names handed to the host: (count + 1) entries of this many bytes.
constexpr size_t kNameEntrySize = 256;

class CDirFileOpen : public CFileDialog {
public:
    // filter: "text|patterns|" pairs, or null. initialFolder: the dialog's
    // initial folder (pointed at, not copied), or null.
    CDirFileOpen(const char* pszTitle, const char* pszOkText, const void* pSpare, BYTE bShowFiles, BYTE bOpenDialog,
                 DWORD nMode, char* pszInitialFolder, DWORD dwFlags, const char* pszFilter, CWnd* pParentWnd);
    ~CDirFileOpen() override;
    const CRuntimeClass* GetRuntimeClass() const override;

    char* m_pNames = nullptr;  // the name block, owned
    BYTE m_bShowFiles;
    std::string m_strSelectedFolder;  // accepted by OK, with a backslash appended
    CEdit* m_pFolderField = nullptr;  // hidden, identifier 102: the folder shown
    std::string m_strTitle;
    const char* m_pszOkText;
    const void* m_pSpare;  // stored, not used

protected:
    void OnInitDone() override;
    void OnFolderChange() override;

private:
    void RearrangeForFilter(CWnd& dialog);
    void CreateFolderField(CWnd& dialog);
    bool m_bHasFilter;  // a filter text that is not empty was given
};

// The texts of the items selected in the dialog's list when it was destroyed
// (shared by all instances, as the mode is).
const std::vector<std::string>& CapturedNames();
