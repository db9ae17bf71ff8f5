// commctrl.h - the list view control ("SysListView32") and the notification
// header every control notification starts with.
//
// A list view holds items (a text, an image and a state) in display order.
// Its texts are what the user sees; the image tells a renderer which icon to
// draw (LVIMAGE_*). It notifies its parent with WM_NOTIFY: LVN_ITEMCHANGED
// when an item's state changed, NM_DBLCLK when the user activated an item.
#pragma once

#include <win/winuser.h>

constexpr const char* WC_LISTVIEWA = "SysListView32";

struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

// ---- Styles ----
constexpr DWORD LVS_ICON = 0x0000;
constexpr DWORD LVS_REPORT = 0x0001;
constexpr DWORD LVS_LIST = 0x0003;
constexpr DWORD LVS_SINGLESEL = 0x0004;
constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;

// ---- Items ----
constexpr UINT LVIF_TEXT = 0x0001;
constexpr UINT LVIF_IMAGE = 0x0002;
constexpr UINT LVIF_PARAM = 0x0004;
constexpr UINT LVIF_STATE = 0x0008;
constexpr UINT LVIS_FOCUSED = 0x0001;
constexpr UINT LVIS_SELECTED = 0x0002;

// Images of items, as renderers draw them.
constexpr int LVIMAGE_FILE = 0;
constexpr int LVIMAGE_FOLDER = 1;
constexpr int LVIMAGE_DRIVE = 2;

struct LVITEMA {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    char* pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};

// ---- Messages ----
constexpr UINT LVM_FIRST = 0x1000;
constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;       // 0x1004
constexpr UINT LVM_GETITEMA = LVM_FIRST + 5;           // 0x1005: lParam LVITEMA*, by iItem
constexpr UINT LVM_SETITEMA = LVM_FIRST + 6;           // 0x1006
constexpr UINT LVM_INSERTITEMA = LVM_FIRST + 7;        // 0x1007: answers the new index or -1
constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;         // 0x1008: wParam the index
constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;     // 0x1009
constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;       // 0x100C: wParam start (-1: from the first), lParam LVNI_*
constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;      // 0x102B: wParam index (-1: all), lParam LVITEMA*
constexpr UINT LVM_GETITEMTEXTA = LVM_FIRST + 45;      // 0x102D: wParam index, lParam LVITEMA*; answers the length
constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;  // 0x1032

constexpr LPARAM LVNI_ALL = 0x0000;
constexpr LPARAM LVNI_SELECTED = 0x0002;

// ---- Notifications (NMHDR::code) ----
constexpr UINT NM_DBLCLK = static_cast<UINT>(-3);
constexpr UINT LVN_ITEMCHANGED = static_cast<UINT>(-101);

struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};

struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};
