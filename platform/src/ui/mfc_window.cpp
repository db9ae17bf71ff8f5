// mfc_window.cpp - CWnd, CEdit and CDialog over the window model. Objects
// attached to windows and temporary ones are kept per thread, as windows are
// used from their own thread; a temporary object goes with its window.
#include <win/afxwin.h>

#include "base/queue.h"

#include <memory>
#include <unordered_map>

namespace {

// attached points at objects owned by their callers; temporary owns the objects FromHandle makes
// for handles no object was attached to.
struct HandleMaps {
    std::unordered_map<HWND, CWnd*> attached;
    std::unordered_map<HWND, std::unique_ptr<CWnd>> temporary;
};

// Each thread has its own maps, so an object found or attached on one thread is not seen from
// another.
thread_local HandleMaps t_maps;

// Runs when a window goes away: its temporary object is destroyed, and an attached object stays
// alive with m_hWnd cleared so it no longer names the gone handle.
void ForgetWindow(HWND hwnd) {
    t_maps.temporary.erase(hwnd);
    auto it = t_maps.attached.find(hwnd);
    if (it != t_maps.attached.end()) {
        it->second->m_hWnd = nullptr;
        t_maps.attached.erase(it);
    }
}

void ListenForGoneWindows() {
    // The static initializer registers ForgetWindow once per process, on the first FromHandle or
    // Attach on any thread.
    static const bool listening = (base::AddWindowGoneListener(ForgetWindow), true);
    (void)listening;
}

}  // namespace

CWnd::~CWnd() {
    // An object still holding a handle takes its entry out of attached, so the map does not keep
    // pointing at it after destruction.
    if (m_hWnd) t_maps.attached.erase(m_hWnd);
}

const CRuntimeClass* CWnd::GetRuntimeClass() const {
    static const CRuntimeClass runtimeClass{"CWnd"};
    return &runtimeClass;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    if (!hWnd) return nullptr;
    ListenForGoneWindows();
    auto attached = t_maps.attached.find(hWnd);
    if (attached != t_maps.attached.end()) return attached->second;
    // operator[] adds an empty entry the first time, which is then filled; later calls with the
    // same handle answer the same temporary object until the window goes away.
    auto& temporary = t_maps.temporary[hWnd];
    if (!temporary) {
        temporary = std::make_unique<CWnd>();
        temporary->m_hWnd = hWnd;
    }
    return temporary.get();
}

BOOL CWnd::Attach(HWND hWnd) {
    // Fails for a null handle or when this object already holds a window, so attaching a second
    // window needs Detach first.
    if (!hWnd || m_hWnd) return FALSE;
    ListenForGoneWindows();
    m_hWnd = hWnd;
    // Replaces any object recorded earlier for the same handle on this thread.
    t_maps.attached[hWnd] = this;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hwnd = m_hWnd;
    if (hwnd) t_maps.attached.erase(hwnd);
    m_hWnd = nullptr;
    return hwnd;
}

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }

CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }

int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }

BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

void CWnd::MoveWindow(const RECT* lpRect, BOOL bRepaint) {
    if (lpRect)
        ::MoveWindow(m_hWnd, lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top,
                     bRepaint);
}

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    return ::SetWindowPos(m_hWnd, pWndInsertAfter ? pWndInsertAfter->m_hWnd : HWND_TOP, x, y, cx, cy, nFlags);
}

void CWnd::GetWindowRect(RECT* lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }

void CWnd::GetClientRect(RECT* lpRect) const { ::GetClientRect(m_hWnd, lpRect); }

void CWnd::ScreenToClient(POINT* lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }

void CWnd::ScreenToClient(RECT* lpRect) const {
    if (!lpRect) return;
    POINT topLeft{lpRect->left, lpRect->top};
    POINT bottomRight{lpRect->right, lpRect->bottom};
    ::ScreenToClient(m_hWnd, &topLeft);
    ::ScreenToClient(m_hWnd, &bottomRight);
    *lpRect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

void CWnd::SetWindowText(const char* lpszString) { ::SetWindowTextA(m_hWnd, lpszString); }

int CWnd::GetWindowText(char* lpszStringBuf, int nMaxCount) const {
    return ::GetWindowTextA(m_hWnd, lpszStringBuf, nMaxCount);
}

std::string CWnd::GetWindowText() const {
    // One place is added for the terminator, then the string is cut to the count GetWindowTextA
    // reports, so a text that shrank in between is not padded.
    std::string text(static_cast<size_t>(std::max(::GetWindowTextLengthA(m_hWnd), 0)) + 1, '\0');
    text.resize(static_cast<size_t>(::GetWindowTextA(m_hWnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

void CWnd::SetFont(HFONT hFont, BOOL bRedraw) { SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(hFont), bRedraw); }

HFONT CWnd::GetFont() const { return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT)); }

// The third argument is ignored. Answers FALSE without writing when the removals and additions
// leave the extended style as it was.
BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT) {
    const DWORD style = static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE));
    const DWORD changed = (style & ~dwRemove) | dwAdd;
    if (changed == style) return FALSE;
    ::SetWindowLongA(m_hWnd, GWL_EXSTYLE, static_cast<LONG>(changed));
    return TRUE;
}

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // Centres over pAlternateOwner, else over the parent, else over the whole screen.
    HWND over = pAlternateOwner ? pAlternateOwner->m_hWnd : ::GetParent(m_hWnd);
    if (over) ::GetWindowRect(over, &area);
    RECT rect{};
    ::GetWindowRect(m_hWnd, &rect);
    const LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
    POINT place{area.left + ((area.right - area.left) - width) / 2, area.top + ((area.bottom - area.top) - height) / 2};
    if (HWND parent = ::GetParent(m_hWnd)) ::ScreenToClient(parent, &place);  // a child is placed in its parent
    ::SetWindowPos(m_hWnd, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

int CWnd::MessageBox(const char* lpszText, const char* lpszCaption, UINT nType) {
    return ::MessageBoxA(m_hWnd, lpszText, lpszCaption, nType);
}

BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    HWND hwnd = m_hWnd;
    const BOOL destroyed = ::DestroyWindow(hwnd);
    // The gone-window listener may already have cleared m_hWnd while the window was destroyed, so
    // Detach runs only if this object still holds the same handle.
    if (destroyed && m_hWnd == hwnd) Detach();
    return destroyed;
}

BOOL CEdit::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID) {
    // nID goes in the menu argument as the child's control id; the object is attached only when
    // creation succeeded, else FALSE is answered.
    HWND hwnd = ::CreateWindowExA(0, "Edit", "", dwStyle, rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top, pParentWnd ? pParentWnd->m_hWnd : nullptr,
                                  reinterpret_cast<void*>(static_cast<uintptr_t>(nID)), nullptr, nullptr);
    return hwnd ? Attach(hwnd) : FALSE;
}

INT_PTR CDialog::DoModal() { return -1; }  // a dialog without a template has nothing to show

void CDialog::EndDialog(int nResult) { ::EndDialog(m_hWnd, nResult); }
