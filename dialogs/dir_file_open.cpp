// dir_file_open.cpp - CDirFileOpen: the rearranged dialog, its OK, and the
// thread message hook that filters the list by mode and captures the
// selection as the list is destroyed.
#include "dir_file_open.h"

#include "module_count.h"

#include <win/commctrl.h>
#include <win/dlgs.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFolderFieldId = 102;
constexpr DWORD kFolderFieldStyle = 0x50010000;  // child, visible, tab stop
constexpr size_t kItemTextSize = 256;
constexpr DWORD kFilesOnly = 2;
constexpr DWORD kFoldersOnly = 3;

// One set for the whole library: one such dialog at a time.
struct SharedState {
    HHOOK hHook = nullptr;
    WNDPROC pfnSavedProc = nullptr;
    DWORD nMode = 0;
    std::vector<std::string> capturedNames;
    CDirFileOpen* pActive = nullptr;  // the dialog whose window the replacement procedure serves
};

SharedState& Shared() {
    static SharedState state;
    return state;
}

RECT ClientRectOf(CWnd& dialog, CWnd& control) {
    RECT rect{};
    control.GetWindowRect(&rect);
    dialog.ScreenToClient(&rect);
    return rect;
}

LONG Width(const RECT& rect) { return rect.right - rect.left; }
LONG Height(const RECT& rect) { return rect.bottom - rect.top; }

// OK to the left of Cancel: same top, right edge 4 pixels left of Cancel's left edge.
void PlaceOkBesideCancel(CWnd& dialog, CWnd& ok, CWnd& cancel) {
    const RECT cancelRect = ClientRectOf(dialog, cancel);
    const RECT okRect = ClientRectOf(dialog, ok);
    ok.MoveWindow(cancelRect.left - 4 - Width(okRect), cancelRect.top, Width(okRect), Height(okRect));
}

std::string ItemText(HWND list, UINT message, int index) {
    char text[kItemTextSize] = "";
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_STATE;
    item.iItem = index;
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, message, message == LVM_GETITEMTEXTA ? static_cast<WPARAM>(index) : 0,
                 reinterpret_cast<LPARAM>(&item));
    return text;
}

// The list is going: its selected items' texts become the captured names.
void CaptureSelection(HWND list) {
    const LRESULT count = SendMessageA(list, LVM_GETSELECTEDCOUNT, 0, 0);
    if (count <= 0) return;
    SharedState& shared = Shared();
    shared.capturedNames.clear();
    LRESULT item = -1;
    for (LRESULT n = 0; n < count; ++n) {
        item = SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(item), LVNI_SELECTED);
        if (item < 0) break;  // none after the previous one: a search from -1 would start over
        shared.capturedNames.push_back(ItemText(list, LVM_GETITEMTEXTA, static_cast<int>(item)));
    }
}

// Mode 2 keeps what is no folder, mode 3 only folders; each name is looked
// up in the current folder, which is the folder shown.
void FilterItems(HWND list, DWORD mode) {
    LRESULT count = SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
    for (LRESULT index = 0; index < count;) {
        const std::string text = ItemText(list, LVM_GETITEMA, static_cast<int>(index));
        const bool isFolder = (GetFileAttributesA(text.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if ((mode == kFilesOnly && isFolder) || (mode == kFoldersOnly && !isFolder)) {
            SendMessageA(list, LVM_DELETEITEM, static_cast<WPARAM>(index), 0);
            count = SendMessageA(list, LVM_GETITEMCOUNT, 0, 0);
            index = 0;
        } else {
            ++index;
        }
    }
}

LRESULT ListHook(int nCode, WPARAM wParam, LPARAM lParam) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    char className[256] = "";
    if (nCode >= 0 && call && GetClassNameA(call->hwnd, className, sizeof className) &&
        _stricmp(className, "syslistview32") == 0) {
        const DWORD mode = Shared().nMode;
        if (call->message == WM_DESTROY)
            CaptureSelection(call->hwnd);
        else if (call->message == LVM_GETSELECTEDCOUNT && (mode == kFilesOnly || mode == kFoldersOnly))
            FilterItems(call->hwnd, mode);
    }
    return CallNextHookEx(Shared().hHook, nCode, wParam, lParam);
}

// Two backslashes in a row after the first character (a network path's leading pair is allowed).
bool HasInnerDoubleBackslash(const std::string& text) {
    for (size_t i = 1; i + 2 <= text.size(); ++i)
        if (text[i] == '\\' && text[i + 1] == '\\') return true;
    return false;
}

// The dialog window's procedure while a CDirFileOpen runs: OK accepts the folder shown.
LRESULT DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    SharedState& shared = Shared();
    CDirFileOpen* dialog = shared.pActive;
    if (msg != WM_COMMAND || LOWORD(wParam) != IDOK || HIWORD(wParam) != 0 || !dialog)
        return CallWindowProcA(shared.pfnSavedProc, hwnd, msg, wParam, lParam);
    std::string folder = dialog->m_pFolderField ? dialog->m_pFolderField->GetWindowText() : std::string();
    if (folder.empty()) folder = dialog->GetFolderPath();
    if (folder.empty()) return 0;
    if (HasInnerDoubleBackslash(folder)) {
        MessageBoxA(hwnd, "Invalid Folder", nullptr, MB_ICONSTOP);
        return 0;
    }
    dialog->m_strSelectedFolder = folder + "\\";
    EndDialog(hwnd, IDOK);
    return 0;
}

// The initial file name: every name when files are shown without a filter,
// none with one, and a pattern no ordinary name matches when files are not shown.
const char* InitialPattern(BYTE bShowFiles, const char* pszFilter) {
    if (!bShowFiles) return "*..*";
    return pszFilter ? nullptr : "*.*";
}

}  // namespace

const std::vector<std::string>& CapturedNames() { return Shared().capturedNames; }

CDirFileOpen::CDirFileOpen(const char* pszTitle, const char* pszOkText, const void* pSpare, BYTE bShowFiles,
                           BYTE bOpenDialog, DWORD nMode, char* pszInitialFolder, DWORD dwFlags, const char* pszFilter,
                           CWnd* pParentWnd)
    : CFileDialog(bOpenDialog, nullptr, InitialPattern(bShowFiles, pszFilter), dwFlags, pszFilter, pParentWnd, 0, TRUE),
      m_bShowFiles(bShowFiles),
      m_strTitle(pszTitle ? pszTitle : ""),
      m_pszOkText(pszOkText),
      m_pSpare(pSpare),
      m_bHasFilter(pszFilter && *pszFilter) {
    m_ofn.lStructSize = 76;
    if (pszInitialFolder) m_ofn.lpstrInitialDir = pszInitialFolder;
    Shared().nMode = nMode;
    ModuleObjectAddRef();
}

CDirFileOpen::~CDirFileOpen() {
    if (m_pFolderField) {
        m_pFolderField->DestroyWindow();
        delete m_pFolderField;
        m_pFolderField = nullptr;
    }
    std::free(m_pNames);
    m_pNames = nullptr;
    SharedState& shared = Shared();
    if (shared.hHook) {
        UnhookWindowsHookEx(shared.hHook);
        shared.hHook = nullptr;
    }
    if (shared.pActive == this) shared.pActive = nullptr;
    ModuleObjectRelease();
}

const CRuntimeClass* CDirFileOpen::GetRuntimeClass() const {
    static const CRuntimeClass runtimeClass{"CDirFileOpen"};
    return &runtimeClass;
}

void CDirFileOpen::OnInitDone() {
    CWnd* dialog = GetParent();
    CWnd* nameField = dialog->GetDlgItem(edt1);
    CWnd* ok = dialog->GetDlgItem(IDOK);
    CWnd* cancel = dialog->GetDlgItem(IDCANCEL);
    CWnd* list = dialog->GetDlgItem(lst2);
    CWnd* nameLabel = dialog->GetDlgItem(stc3);
    if (!nameField || !ok || !cancel || !list || !nameLabel) return;  // not the dialog this class rearranges

    nameField->ShowWindow(SW_HIDE);
    PlaceOkBesideCancel(*dialog, *ok, *cancel);
    const RECT listRect = ClientRectOf(*dialog, *list);
    const LONG cancelTop = ClientRectOf(*dialog, *cancel).top;
    list->MoveWindow(listRect.left, listRect.top, Width(listRect), std::labs(listRect.top + 45 - cancelTop) + 25);
    ok->SetWindowText(m_pszOkText);
    dialog->SetWindowText(m_strTitle.c_str());

    SharedState& shared = Shared();
    shared.pActive = this;
    shared.pfnSavedProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(dialog->m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DialogProc)));

    nameLabel->SetWindowText("");
    const RECT labelRect = ClientRectOf(*dialog, *nameLabel);
    nameLabel->MoveWindow(labelRect.left, labelRect.top + 14, Width(labelRect) + 20, Height(labelRect));
    CreateFolderField(*dialog);

    if (!m_bShowFiles || !m_bHasFilter) {
        nameLabel->ShowWindow(SW_HIDE);
        if (CWnd* typeLabel = dialog->GetDlgItem(stc2)) typeLabel->ShowWindow(SW_HIDE);
        if (CWnd* types = dialog->GetDlgItem(cmb1)) types->ShowWindow(SW_HIDE);
    } else {
        RearrangeForFilter(*dialog);
    }

    shared.capturedNames.clear();
    if (shared.hHook) UnhookWindowsHookEx(shared.hHook);  // one such hook at a time
    shared.hHook = SetWindowsHookExA(WH_CALLWNDPROC, ListHook, nullptr, GetCurrentThreadId());
    dialog->CenterWindow();
}

void CDirFileOpen::CreateFolderField(CWnd& dialog) {
    CWnd* nameField = dialog.GetDlgItem(edt1);
    CWnd* nameLabel = dialog.GetDlgItem(stc3);
    const RECT nameRect = ClientRectOf(dialog, *nameField);
    const RECT labelRect = ClientRectOf(dialog, *nameLabel);
    const RECT fieldRect{labelRect.left, nameRect.top + 30, nameRect.right - 70, nameRect.bottom + 30};
    m_pFolderField = new CEdit;
    if (!m_pFolderField->Create(kFolderFieldStyle, fieldRect, &dialog, kFolderFieldId)) {
        delete m_pFolderField;
        m_pFolderField = nullptr;
        return;
    }
    m_pFolderField->ModifyStyleEx(0, WS_EX_CLIENTEDGE);
    m_pFolderField->SetFont(nameField->GetFont());
    m_pFolderField->SetWindowPos(dialog.GetDlgItem(lst2), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    m_pFolderField->SetWindowText(m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : "");
    m_pFolderField->ShowWindow(SW_HIDE);
}

// Room for the file types: the dialog grows, the types go under their label,
// Cancel and OK under them.
void CDirFileOpen::RearrangeForFilter(CWnd& dialog) {
    CWnd* typeLabel = dialog.GetDlgItem(stc2);
    CWnd* types = dialog.GetDlgItem(cmb1);
    CWnd* ok = dialog.GetDlgItem(IDOK);
    CWnd* cancel = dialog.GetDlgItem(IDCANCEL);
    if (!typeLabel || !types) return;
    RECT dialogRect{};
    dialog.GetWindowRect(&dialogRect);
    dialog.MoveWindow(dialogRect.left, dialogRect.top, Width(dialogRect), Height(dialogRect) + 35);

    RECT labelRect = ClientRectOf(dialog, *typeLabel);
    labelRect.top += 25;
    labelRect.bottom += 25;
    typeLabel->MoveWindow(&labelRect);
    const RECT typesRect = ClientRectOf(dialog, *types);
    types->MoveWindow(labelRect.left, labelRect.top + Height(labelRect), Width(typesRect), Height(typesRect));
    const RECT cancelRect = ClientRectOf(dialog, *cancel);
    cancel->MoveWindow(cancelRect.left, labelRect.bottom - 2, Width(cancelRect), Height(cancelRect));
    PlaceOkBesideCancel(dialog, *ok, *cancel);
    if (m_pFolderField) {
        const RECT fieldRect = ClientRectOf(dialog, *m_pFolderField);
        const RECT newCancel = ClientRectOf(dialog, *cancel);
        m_pFolderField->MoveWindow(fieldRect.left, fieldRect.top, newCancel.right - fieldRect.left, Height(fieldRect));
    }
}

void CDirFileOpen::OnFolderChange() {
    if (m_hWnd && m_pFolderField && m_pFolderField->m_hWnd) m_pFolderField->SetWindowText(GetFolderPath().c_str());
}
