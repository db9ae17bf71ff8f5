// afxwin.h - the framework's window objects: CWnd around a window handle,
// CEdit, and CDialog.
#pragma once

#include <win/winuser.h>

#include <string>

// A class's name at run time.
struct CRuntimeClass {
    const char* m_lpszClassName;
};

class CWnd {
public:
    CWnd() = default;
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The object standing for a window: the one attached to it, else a
    // temporary one that lives as long as the window (null for null).
    static CWnd* FromHandle(HWND hWnd);
    virtual const CRuntimeClass* GetRuntimeClass() const;
    BOOL Attach(HWND hWnd);
    HWND Detach();
    HWND GetSafeHwnd() const { return m_hWnd; }

    CWnd* GetParent() const;
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    BOOL ShowWindow(int nCmdShow);
    BOOL IsWindowVisible() const;
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(const RECT* lpRect, BOOL bRepaint = TRUE);
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void GetWindowRect(RECT* lpRect) const;
    void GetClientRect(RECT* lpRect) const;
    void ScreenToClient(POINT* lpPoint) const;
    void ScreenToClient(RECT* lpRect) const;
    void SetWindowText(const char* lpszString);
    int GetWindowText(char* lpszStringBuf, int nMaxCount) const;
    std::string GetWindowText() const;
    void SetFont(HFONT hFont, BOOL bRedraw = TRUE);
    HFONT GetFont() const;
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    // Centres the window over its parent, or over the screen without one.
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    int MessageBox(const char* lpszText, const char* lpszCaption = nullptr, UINT nType = MB_OK);
    virtual BOOL DestroyWindow();

    HWND m_hWnd = nullptr;
};

class CEdit : public CWnd {
public:
    // An "Edit" child of pParentWnd at rect (in its client area).
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);
};

class CDialog : public CWnd {
public:
    explicit CDialog(CWnd* pParentWnd = nullptr) : m_pParentWnd(pParentWnd) {}
    // IDOK, IDCANCEL, or -1 when the dialog could not be shown.
    virtual INT_PTR DoModal();
    void EndDialog(int nResult);

protected:
    CWnd* m_pParentWnd;
};

class CCommonDialog : public CDialog {
public:
    using CDialog::CDialog;
};
