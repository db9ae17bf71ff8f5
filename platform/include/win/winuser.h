// winuser.h - the window model below the dialogs: windows with identifiers,
// texts, rectangles, visibility, styles and fonts; thread message hooks; the
// standard controls (button, static, edit, combo box); dialog windows and
// message boxes. Windows, procedures, subclassing, the message queue and
// timers themselves come from doz_ariv32_platform.h.
//
// Coordinates: a top-level window's rectangle is in screen coordinates, a
// child's in its parent's client area. A window has no frame here, so its
// client area is the whole window: client (0, 0) is the window's top left.
//
// Nothing here draws. A modal window tree reaches the screen through a
// renderer (win/renderer.h); without one, dialogs end as cancelled and
// message boxes go to the host's sink or standard error.
#pragma once

#include <win/winbase.h>

#include <cstdint>

typedef intptr_t INT_PTR;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

typedef struct DozFont* HFONT;
typedef void* HGDIOBJ;
typedef struct DozHook* HHOOK;

// ---- Messages ----
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_INITDIALOG = 0x0110;

inline WPARAM MAKEWPARAM(WORD low, WORD high) {
    return static_cast<WPARAM>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16));
}
inline WORD LOWORD(uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
inline WORD HIWORD(uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }

// ---- Window styles ----
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;

constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWLP_ID = -12;

// ---- Size and position ----
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr UINT SWP_SHOWWINDOW = 0x0040;
constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(1);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

// ---- Windows ----
// The child of hDlg with the identifier, or null.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem);
int GetDlgCtrlID(HWND hWnd);
HWND GetParent(HWND hWnd);
// Sends WM_SETTEXT / WM_GETTEXT: a subclassed window sees its text change.
BOOL SetWindowTextA(HWND hWnd, const char* lpString);
int GetWindowTextA(HWND hWnd, char* lpString, int nMaxCount);
int GetWindowTextLengthA(HWND hWnd);
BOOL GetWindowRect(HWND hWnd, RECT* lpRect);  // screen coordinates
BOOL GetClientRect(HWND hWnd, RECT* lpRect);  // (0, 0) to the window's size
BOOL ScreenToClient(HWND hWnd, POINT* lpPoint);
BOOL ClientToScreen(HWND hWnd, POINT* lpPoint);
// X and Y in the parent's client area (screen for a top-level window).
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
// hWndInsertAfter orders siblings (the tab order): HWND_TOP first, HWND_BOTTOM
// last, a sibling: right after it.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
// TRUE when the window was visible before.
BOOL ShowWindow(HWND hWnd, int nCmdShow);
// Visible itself and every ancestor visible.
BOOL IsWindowVisible(HWND hWnd);
BOOL EnableWindow(HWND hWnd, BOOL bEnable);  // TRUE when it was disabled before
BOOL IsWindowEnabled(HWND hWnd);
// GWL_STYLE, GWL_EXSTYLE and GWLP_ID besides the indexes of doz_ariv32_platform.h.
LONG GetWindowLongA(HWND hWnd, int nIndex);
LONG SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong);
// The screen's size as the renderer reports it (1280 x 1024 without one).
int GetSystemMetrics(int nIndex);

// ---- Fonts: a face and a height the renderer draws texts with ----
constexpr int DEFAULT_GUI_FONT = 17;
HGDIOBJ GetStockObject(int i);

// ---- Thread message hooks: only WH_CALLWNDPROC ----
// A WH_CALLWNDPROC hook of a thread sees every message sent (SendMessageA,
// and the WM_CREATE, WM_DESTROY, WM_SETTEXT... the layer sends itself) to
// a window of that thread, before the window's procedure; lParam points to
// a CWPSTRUCT, wParam is non-zero when the sender is the same thread. Posted
// messages are not seen. Hooks of a thread run newest first; a hook hands
// the message on with CallNextHookEx.
constexpr int WH_CALLWNDPROC = 4;
constexpr int HC_ACTION = 0;
typedef LRESULT (*HOOKPROC)(int nCode, WPARAM wParam, LPARAM lParam);
struct CWPSTRUCT {
    LPARAM lParam;
    WPARAM wParam;
    UINT message;
    HWND hwnd;
};
// hmod must be null and dwThreadId a thread of this process (0: the caller);
// global hooks are not supported (ERROR_INVALID_PARAMETER).
HHOOK SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
BOOL UnhookWindowsHookEx(HHOOK hhk);

// ---- Controls: window classes registered by the layer ----
// "Button", "Static", "Edit", "ComboBox", "SysListView32" (win/commctrl.h)
// and the dialog class "#32770". A control sends its notifications to its
// parent: WM_COMMAND with MAKEWPARAM(id, code) and the control in lParam, or
// WM_NOTIFY (list view).
constexpr const char* WC_DIALOG = "#32770";
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD SS_LEFT = 0x0;
constexpr DWORD SS_ICON = 0x3;  // the window text names the icon: "error", "question", "warning", "information"
constexpr DWORD ES_AUTOHSCROLL = 0x80;
constexpr DWORD ES_READONLY = 0x800;
constexpr DWORD CBS_DROPDOWNLIST = 0x3;

constexpr UINT BM_CLICK = 0x00F5;
constexpr WORD BN_CLICKED = 0;
constexpr WORD EN_CHANGE = 0x0300;

constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_DELETESTRING = 0x0144;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_GETLBTEXT = 0x0148;
constexpr UINT CB_GETLBTEXTLEN = 0x0149;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr LRESULT CB_ERR = -1;
constexpr WORD CBN_SELCHANGE = 1;

// ---- Dialogs ----
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
// Ends a modal dialog: the modal run showing it returns nResult. Only for a
// window of the dialog class (or one made from it).
BOOL EndDialog(HWND hDlg, INT_PTR nResult);

// The procedure of the dialog class: WM_CLOSE becomes WM_COMMAND IDCANCEL,
// WM_COMMAND IDCANCEL ends the dialog with IDCANCEL; everything else is
// DefWindowProcA's. A subclass of a dialog hands on to it.
LRESULT DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);

// ---- Message boxes (MessageBoxA: doz_ariv32_platform.h) ----
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFMASK = 0xF00;
