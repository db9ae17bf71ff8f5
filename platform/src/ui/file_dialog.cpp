// file_dialog.cpp - CFileDialog: its description, DoModal over the window
// model, and the walk over the chosen files.
#include <win/afxdlgs.h>

#include "file_dialog_window.h"

#include <unistd.h>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kSingleNameBuffer = MAX_PATH;
constexpr size_t kMultipleNameBuffer = 65536;  // room for many names chosen at once

// The pairs of a filter with "|" between texts, each text ending in a zero.
std::string FilterPairs(const char* filter) {
    std::string pairs = filter;
    for (char& c : pairs)
        if (c == '|') c = '\0';
    pairs += '\0';
    return pairs;
}

// Gives the process its current folder back when a dialog must not change it.
class CurrentFolderKeeper {
public:
    explicit CurrentFolderKeeper(bool keep) {
        if (keep) m_folder.reset(getcwd(nullptr, 0));
    }
    ~CurrentFolderKeeper() {
        if (m_folder) [[maybe_unused]]
            int ignored = chdir(m_folder.get());
    }

private:
    std::unique_ptr<char, decltype(&free)> m_folder{nullptr, &free};
};

}  // namespace

CFileDialog::CFileDialog(BOOL bOpenFileDialog, const char* lpszDefExt, const char* lpszFileName, DWORD dwFlags,
                         const char* lpszFilter, CWnd* pParentWnd, DWORD, BOOL)
    : CCommonDialog(pParentWnd), m_bOpenFileDialog(bOpenFileDialog) {
    m_szFileName.assign((dwFlags & OFN_ALLOWMULTISELECT) ? kMultipleNameBuffer : kSingleNameBuffer, '\0');
    if (lpszFileName) std::strncpy(m_szFileName.data(), lpszFileName, m_szFileName.size() - 1);
    m_ofn.lStructSize = sizeof(OPENFILENAMEA);
    m_ofn.hwndOwner = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    m_ofn.lpstrFile = m_szFileName.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_szFileName.size());
    m_ofn.Flags = dwFlags | OFN_ENABLEHOOK | OFN_EXPLORER | OFN_ENABLESIZING;
    m_ofn.nFilterIndex = 1;
    if (lpszDefExt) {
        m_strDefExt = lpszDefExt;
        m_ofn.lpstrDefExt = m_strDefExt.c_str();
    }
    if (lpszFilter) {
        m_strFilter = FilterPairs(lpszFilter);
        m_ofn.lpstrFilter = m_strFilter.c_str();
    }
}

CFileDialog::~CFileDialog() = default;

const CRuntimeClass* CFileDialog::GetRuntimeClass() const {
    static const CRuntimeClass runtimeClass{"CFileDialog"};
    return &runtimeClass;
}

INT_PTR CFileDialog::DoModal() {
    ui::SetCommonDialogError(0);
    win::ui::Renderer* renderer = win::ui::AcquireRenderer();
    if (!renderer) return IDCANCEL;  // nothing can show it: as if the user cancelled
    CurrentFolderKeeper keeper((m_ofn.Flags & OFN_NOCHANGEDIR) != 0);
    ui::FileDialogWindow window(*this);
    struct Running {  // the object stands for the dialog while it runs, also when a step throws
        CFileDialog& dialog;
        ~Running() {
            dialog.Detach();
            dialog.m_pWindow = nullptr;
        }
    } running{*this};
    m_pWindow = &window;
    if (!window.Create()) {
        ui::SetCommonDialogError(CDERR_DIALOGFAILURE);
        return IDCANCEL;
    }
    Attach(window.Child());
    window.Start();
    const auto result = window.Run(*renderer);
    m_strLastFolder = window.FolderShown();
    return result ? *result : IDCANCEL;
}

std::string CFileDialog::GetFolderPath() const { return m_pWindow ? m_pWindow->FolderShown() : m_strLastFolder; }

POSITION CFileDialog::GetStartPosition() const {
    return m_ofn.lpstrFile && *m_ofn.lpstrFile ? reinterpret_cast<POSITION>(m_ofn.lpstrFile) : nullptr;
}

std::string CFileDialog::GetNextPathName(POSITION& pos) const {
    const char* base = m_ofn.lpstrFile;
    const char* at = reinterpret_cast<const char*>(pos);
    if (!base || !at) {
        pos = nullptr;
        return {};
    }
    if (at == base) {
        const char* next = base + std::strlen(base) + 1;
        if (!(m_ofn.Flags & OFN_ALLOWMULTISELECT) || *next == '\0') {  // one full path
            pos = nullptr;
            return base;
        }
        at = next;
    }
    const char* next = at + std::strlen(at) + 1;
    pos = *next ? reinterpret_cast<POSITION>(const_cast<char*>(next)) : nullptr;
    return ui::JoinDrive(base, at);
}

std::string CFileDialog::GetPathName() const {
    POSITION pos = GetStartPosition();
    return GetNextPathName(pos);
}

std::string CFileDialog::GetFileName() const {
    const std::string path = GetPathName();
    return path.substr(std::min(path.find_last_of('\\') + 1, path.size()));
}
