// shlobj.h - the shell's folder browser and its items.
//
// SHBrowseForFolderA shows a modal browser over the shell's name space: the
// computer (an item without a file-system path) holding the drive "Z:\"
// (the root of the file tree), and the folders below it. A location list
// shows the folder whose subfolders are listed and its ancestors; a click
// in the list selects a subfolder, a double click opens it. OK answers the
// selected item (the folder shown when none in the list is selected),
// allocated with the task allocator; Cancel answers null.
#pragma once

#include <win/commctrl.h>
#include <win/objbase.h>
#include <win/winuser.h>

struct ITEMIDLIST;
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;

typedef int (*BFFCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

struct BROWSEINFOA {
    HWND hwndOwner;
    LPCITEMIDLIST pidlRoot;  // null: the whole name space
    char* pszDisplayName;    // receives the chosen item's name (MAX_PATH bytes)
    const char* lpszTitle;   // shown above the list
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;  // handed to lpfn
    int iImage;
};

constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
constexpr UINT BIF_STATUSTEXT = 0x0004;
constexpr UINT BIF_RETURNFSANCESTORS = 0x0008;
constexpr UINT BIF_EDITBOX = 0x0010;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
constexpr UINT BIF_NONEWFOLDERBUTTON = 0x0200;

// Events for the callback.
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SELCHANGED = 2;  // lParam: the newly selected item
// Messages to the browser window.
constexpr UINT BFFM_SETSTATUSTEXTA = WM_USER + 100;  // 0x464, lParam: the text
constexpr UINT BFFM_ENABLEOK = WM_USER + 101;        // lParam: non-zero enables OK
constexpr UINT BFFM_SETSELECTIONA = WM_USER + 102;   // 0x466, wParam TRUE: lParam is a path, else an item

// Control identifiers of the browser.
constexpr int IDC_BROWSE_TITLE = 14145;
constexpr int IDC_BROWSE_STATUS = 14146;
constexpr int IDC_BROWSE_LOCATIONS = 14147;
constexpr int IDC_BROWSE_FOLDERS = 14148;
constexpr int IDC_BROWSE_UP = 14149;
constexpr int IDC_BROWSE_NEWFOLDER = 14150;

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* lpbi);
// The item's file-system path in drive form into pszPath (MAX_PATH bytes);
// FALSE with an empty text for an item that has none.
BOOL SHGetPathFromIDListA(LPCITEMIDLIST pidl, char* pszPath);
