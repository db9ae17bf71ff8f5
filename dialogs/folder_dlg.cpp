// folder_dlg.cpp - CFolderDlg: the folder browser in a single-threaded
// apartment, starting at the shared initial folder.
#include "folder_dlg.h"

#include <win/shlobj.h>

namespace {

constexpr size_t kPathSize = 260;
constexpr UINT kBrowseFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS | BIF_NEWDIALOGSTYLE;

// One for the whole library: each construction overwrites it.
std::string g_strInitialFolder;

// A folder's drive path ("Z:\home\me") as the user of this system knows it
// ("/home/me"): the drive stands for the root. The host still gets the
// drive form back.
std::string ShownPath(const char* pszDrivePath) {
    std::string path = pszDrivePath;
    if (path.size() >= 2 && path[1] == ':') path.erase(0, 2);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path.empty() ? "/" : path;
}

// Selects the initial folder once the browser is up, and shows each selected
// folder's path as the browser's status text.
int BrowseCallback(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM) {
    if (uMsg == BFFM_INITIALIZED && !g_strInitialFolder.empty()) {
        SendMessageA(hwnd, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(g_strInitialFolder.c_str()));
    } else if (uMsg == BFFM_SELCHANGED) {
        char szPath[kPathSize] = "";
        if (SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), szPath)) {
            const std::string shown = ShownPath(szPath);
            SendMessageA(hwnd, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(shown.c_str()));
        }
    }
    return 0;
}

}  // namespace

CFolderDlg::CFolderDlg(BOOL bNoNewFolderButton, const char* pszInitialFolder, CWnd* pParent)
    : m_bNoNewFolderButton(bNoNewFolderButton), m_pParent(pParent) {
    g_strInitialFolder = pszInitialFolder != nullptr ? pszInitialFolder : "";
    if (g_strInitialFolder.empty()) {
        char szCurrent[kPathSize + 1] = "";
        const DWORD nLength = GetCurrentDirectoryA(sizeof szCurrent, szCurrent);
        if (nLength > 0 && nLength < sizeof szCurrent) {
            g_strInitialFolder = szCurrent;
        }
    }
}

CFolderDlg::~CFolderDlg() = default;

INT_PTR CFolderDlg::Browse() {
    m_strChosenFolder.clear();
    const HRESULT hrApartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (hrApartment != S_OK && hrApartment != S_FALSE) {
        return IDCANCEL;
    }
    IMalloc* pMalloc = nullptr;
    if (SUCCEEDED(CoGetMalloc(MEMCTX_TASK, &pMalloc))) {
        char szDisplayName[kPathSize] = "";
        BROWSEINFOA info{};
        info.hwndOwner = m_pParent != nullptr ? m_pParent->m_hWnd : nullptr;
        info.pidlRoot = nullptr;
        info.pszDisplayName = szDisplayName;
        info.lpszTitle = m_strTitle.c_str();
        info.ulFlags = kBrowseFlags | (m_bNoNewFolderButton ? BIF_NONEWFOLDERBUTTON : 0);
        info.lpfn = BrowseCallback;
        info.lParam = 0;
        LPITEMIDLIST pItem = SHBrowseForFolderA(&info);
        if (pItem != nullptr) {
            char szPath[kPathSize] = "";
            if (SHGetPathFromIDListA(pItem, szPath)) {
                m_strChosenFolder = szPath;
            }
            pMalloc->Free(pItem);
        }
        pMalloc->Release();
    }
    CoUninitialize();
    return m_strChosenFolder.empty() ? IDCANCEL : IDOK;
}
