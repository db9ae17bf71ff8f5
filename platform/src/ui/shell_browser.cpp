// shell_browser.cpp - the shell's folder browser on the window model: a
// location list, the subfolders of the folder shown, the selection told to
// the caller's callback, and the item chosen handed out.
#include <win/shlobj.h>

#include "base/local_path.h"
#include "file_dialog_paths.h"
#include "folder_listing.h"
#include "modal.h"
#include "shell_item.h"
#include "window_guard.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <memory>

namespace ui {
namespace {

// The dialog is 400 by 400+10 pixels, and the controls' fixed places fit inside it: OK and Cancel
// sit at y 370 and are 26 high, so they end at 396.
constexpr int kWidth = 400;
constexpr int kHeight = 410;
// MakeNewFolder tries "New Folder", then "New Folder (2)" and so on up to "New Folder (100)",
// before it reports that the folder could not be made.
constexpr int kMaxNewFolders = 100;
// The location list shows this text for the computer place, and OnCommand compares a chosen entry
// against it to map that entry back to the computer.
constexpr const char* kComputerText = "Computer";

// The folder a place stands for, or its parent; the computer has none.
std::optional<ShellPlace> ParentOf(const ShellPlace& place) {
    // The computer ends the chain that FillLocations walks: "/home/a" gives "/home", then "/",
    // then the computer, then nothing.
    if (!place.folder) return std::nullopt;
    if (*place.folder == "/") return ShellPlace{};
    return ShellPlace{ParentFolder(*place.folder)};
}

// Holds the caller's BROWSEINFOA by reference for the whole run. It reads the flags, title, root
// and callback from it, and Chosen writes the display name and image back into it. m_shown is the
// folder whose subfolders are listed; m_selected is what OK hands out, either m_shown or one of
// its listed children.
class FolderBrowser {
public:
    explicit FolderBrowser(BROWSEINFOA& info) : m_info(info) {}

    bool Create() {
        // Centred on the screen: a screen 1920 wide gives x = (1920 - 400) / 2 = 760.
        const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
        const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
        m_window.reset(CreateWindowExA(WS_EX_DLGMODALFRAME, WC_DIALOG, "Browse For Folder",
                                       WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, kWidth, kHeight, m_info.hwndOwner,
                                       nullptr, nullptr, nullptr));
        if (!m_window) return false;
        // The object pointer is stored before the procedure is swapped in. Until it is stored,
        // Proc finds it null and passes every message to DefDlgProcA.
        SetWindowLongPtrA(Window(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetWindowLongPtrA(Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Proc));
        SendMessageA(Window(), WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
        AddControl("Static", m_info.lpszTitle ? m_info.lpszTitle : "", SS_LEFT, IDC_BROWSE_TITLE, 12, 10, 376, 32);
        m_status = AddControl("Static", "", SS_LEFT, IDC_BROWSE_STATUS, 12, 44, 376, 18);
        m_locations = AddControl("ComboBox", "", CBS_DROPDOWNLIST | WS_TABSTOP, IDC_BROWSE_LOCATIONS, 12, 66, 290, 24);
        m_up = AddControl("Button", "Up", BS_PUSHBUTTON | WS_TABSTOP, IDC_BROWSE_UP, 308, 66, 80, 24);
        m_list = AddControl(WC_LISTVIEWA, "", LVS_LIST | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP,
                            IDC_BROWSE_FOLDERS, 12, 96, 376, 260);
        SetWindowLongA(m_list, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
        // The button exists only with BIF_NEWDIALOGSTYLE and without BIF_NONEWFOLDERBUTTON.
        // Otherwise m_newFolder stays null and Select does not touch it.
        const bool newFolder = (m_info.ulFlags & BIF_NEWDIALOGSTYLE) && !(m_info.ulFlags & BIF_NONEWFOLDERBUTTON);
        if (newFolder)
            m_newFolder = AddControl("Button", "&Make New Folder", BS_PUSHBUTTON | WS_TABSTOP, IDC_BROWSE_NEWFOLDER, 12,
                                     370, 130, 26);
        m_ok = AddControl("Button", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 212, 370, 84, 26);
        AddControl("Button", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, 304, 370, 84, 26);
        // Only a missing list or OK button makes creation fail.
        if (!m_list || !m_ok) return false;
        // A null or foreign pidlRoot, for which PlaceOfItem gives nothing, starts the browser at
        // the computer. Create answers whether this first Show worked, so a root folder that
        // cannot be listed fails the whole call.
        const auto root = PlaceOfItem(m_info.pidlRoot);
        return Show(root.value_or(ShellPlace{}));
    }

    // The caller hears of the browser first, then of the selection (unless it chose one itself meanwhile).
    void Start() {
        // Until m_started is set, Select only records the place. Comparing the counter shows
        // whether the BFFM_INITIALIZED handler asked for a selection itself; if the count moved,
        // the first selection is not sent again.
        m_started = true;
        const unsigned selections = m_selections;
        Callback(BFFM_INITIALIZED, 0);
        if (m_selections == selections) Select(m_selected);
    }

    std::optional<INT_PTR> Run(win::ui::Renderer& renderer) {
        // The result is IDOK only when OnCommand ends the dialog through the OK button.
        return RunModal(renderer, Window(), win::ui::ModalKind::Dialog);
    }

    // The item chosen, with its display name written for the caller.
    LPITEMIDLIST Chosen() {
        // The name is cut to MAX_PATH - 1 bytes and then ended with a zero: a 300-byte name
        // becomes 259 bytes plus the zero.
        if (m_info.pszDisplayName) {
            const std::string name = DisplayName(m_selected);
            const size_t length = std::min<size_t>(name.size(), MAX_PATH - 1);
            std::memcpy(m_info.pszDisplayName, name.data(), length);
            m_info.pszDisplayName[length] = '\0';
        }
        m_info.iImage = m_selected.folder ? LVIMAGE_FOLDER : LVIMAGE_DRIVE;
        // The caller owns this new task-allocator block. It is null when the allocation fails.
        return NewShellItem(m_selected);
    }

private:
    HWND Window() const { return m_window.get(); }

    HWND AddControl(const char* cls, const char* text, DWORD style, int id, int x, int y, int width, int height) {
        HWND control = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, Window(),
                                       reinterpret_cast<void*>(static_cast<intptr_t>(id)), nullptr, nullptr);
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
        return control;
    }

    static LRESULT Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<FolderBrowser*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        // Messages that arrive before the object pointer is stored go to the default dialog
        // procedure.
        if (!self) return DefDlgProcA(hwnd, msg, wParam, lParam);
        switch (msg) {
            case WM_COMMAND:
                // Commands that OnCommand does not take, Cancel among them, are left to
                // DefDlgProcA.
                return self->OnCommand(LOWORD(wParam), HIWORD(wParam)) ? 0 : DefDlgProcA(hwnd, msg, wParam, lParam);
            case WM_NOTIFY:
                // Every notification is answered with 0; OnListNotice ignores the ones that do not
                // come from the list.
                self->OnListNotice(*reinterpret_cast<const NMHDR*>(lParam));
                return 0;
            // The caller's callback sends these messages to the window it was handed. A nonzero
            // lParam enables OK.
            case BFFM_SETSTATUSTEXTA:
                SetWindowTextA(self->m_status, reinterpret_cast<const char*>(lParam));
                return 0;
            case BFFM_ENABLEOK:
                EnableWindow(self->m_ok, lParam != 0);
                return 0;
            case BFFM_SETSELECTIONA:
                // A nonzero wParam means lParam is a path string; zero means lParam is an item.
                self->SelectRequested(wParam != 0, lParam);
                return 0;
            default:
                return DefDlgProcA(hwnd, msg, wParam, lParam);
        }
    }

    bool OnCommand(WORD id, WORD code) {
        if (code == BN_CLICKED && id == IDOK) {
            EndDialog(Window(), IDOK);
        } else if (code == BN_CLICKED && id == IDC_BROWSE_UP) {
            // At the computer, ParentOf gives nothing, so the click does nothing. Show also
            // disables Up there.
            if (const auto parent = ParentOf(m_shown)) Show(*parent);
        } else if (code == BN_CLICKED && id == IDC_BROWSE_NEWFOLDER) {
            MakeNewFolder();
        } else if (code == CBN_SELCHANGE && id == IDC_BROWSE_LOCATIONS) {
            char text[MAX_PATH + 16] = "";
            GetWindowTextA(m_locations, text, sizeof text);
            // If the chosen folder cannot be shown, the combo is refilled so that it again names
            // the folder still on view.
            if (!Show(std::strcmp(text, kComputerText) == 0 ? ShellPlace{} : ShellPlace{AbsoluteFolder(text)}))
                FillLocations();
        } else {
            return false;
        }
        return true;
    }

    void OnListNotice(const NMHDR& notice) {
        if (notice.hwndFrom != m_list) return;
        // A row that becomes selected selects its child. When the last selection goes away
        // (selected count 0), the folder shown becomes the selection again.
        if (notice.code == LVN_ITEMCHANGED) {
            const auto& change = reinterpret_cast<const NMLISTVIEW&>(notice);
            if (change.uNewState & LVIS_SELECTED) {
                if (const auto child = ChildAt(change.iItem)) Select(*child);
            } else if ((change.uOldState & LVIS_SELECTED) && SendMessageA(m_list, LVM_GETSELECTEDCOUNT, 0, 0) == 0) {
                Select(m_shown);  // nothing selected in the list: the folder shown is
            }
        } else if (notice.code == NM_DBLCLK) {
            // A double-click opens the row's folder as the new folder shown.
            if (const auto child = ChildAt(reinterpret_cast<const NMITEMACTIVATE&>(notice).iItem)) Show(*child);
        }
    }

    std::optional<ShellPlace> ChildAt(int index) const {
        char text[MAX_PATH] = "";
        LVITEMA item{};
        item.pszText = text;
        item.cchTextMax = sizeof text;
        // The index is checked against the row count before any text is read. In the computer view
        // the only row is the root, so a valid index gives "/". Elsewhere the row "docs" under
        // "/home/a" gives "/home/a/docs".
        if (index < 0 || index >= SendMessageA(m_list, LVM_GETITEMCOUNT, 0, 0)) return std::nullopt;
        SendMessageA(m_list, LVM_GETITEMTEXTA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
        if (!m_shown.folder) return ShellPlace{std::string("/")};
        return ShellPlace{JoinPath(*m_shown.folder, text)};
    }

    // Lists the children of place and selects it.
    bool Show(const ShellPlace& place) {
        std::vector<FolderEntry> children;
        if (!place.folder) {
            // At the computer the list holds a single row for "/".
            children.push_back(FolderEntry{"/", true});  // the root, shown as the user knows it
        } else {
            const auto entries = ListFolder(*place.folder, false);
            // A folder that cannot be listed, or that has no drive path, is reported and refused.
            // m_shown, the list and the selection then stay as they were.
            if (!entries || base::DrivePath(*place.folder).empty()) {
                const std::string text = *place.folder + "\nThe folder cannot be opened.";
                MessageBoxA(Window(), text.c_str(), nullptr, MB_OK | MB_ICONHAND);
                return false;
            }
            // Only folders are listed; files are dropped.
            for (const FolderEntry& entry : *entries)
                if (entry.folder) children.push_back(entry);
        }
        // m_shown changes only after the listing has worked.
        m_shown = place;
        SendMessageA(m_list, LVM_DELETEALLITEMS, 0, 0);
        int index = 0;
        for (const FolderEntry& child : children) {
            LVITEMA item{};
            item.mask = LVIF_TEXT | LVIF_IMAGE;
            item.iItem = index++;
            item.pszText = const_cast<char*>(child.name.c_str());
            item.iImage = place.folder ? LVIMAGE_FOLDER : LVIMAGE_DRIVE;
            SendMessageA(m_list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
        }
        FillLocations();
        EnableWindow(m_up, place.folder.has_value());
        // Showing a place also selects it, so once started the callback hears of the folder shown.
        Select(place);
        return true;
    }

    void FillLocations() {
        SendMessageA(m_locations, CB_RESETCONTENT, 0, 0);
        std::vector<std::string> chain;
        // The chain runs up from the folder shown to the computer and is added in reverse.
        // "/home/a" gives Computer, /, /home, /home/a with index 3 selected. The chain always
        // holds at least m_shown itself.
        for (std::optional<ShellPlace> place = m_shown; place; place = ParentOf(*place))
            chain.push_back(place->folder ? *place->folder : std::string(kComputerText));
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            SendMessageA(m_locations, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(it->c_str()));
        SendMessageA(m_locations, CB_SETCURSEL, chain.size() - 1, 0);
    }

    void Select(const ShellPlace& place) {
        m_selected = place;
        // The button is enabled only while a folder is selected, because MakeNewFolder needs one.
        if (m_newFolder) EnableWindow(m_newFolder, place.folder.has_value());
        if (!m_started) return;
        ++m_selections;
        // The item is freed right after the callback returns, so the callback must copy whatever
        // it keeps. The selection is counted even when the allocation fails and the callback is
        // skipped.
        LPITEMIDLIST item = NewShellItem(place);
        if (item) Callback(BFFM_SELCHANGED, reinterpret_cast<LPARAM>(item));
        CoTaskMemFree(item);
    }

    // Shows the folder's parent with the folder selected in the list (the
    // nearest existing ancestor of a folder that does not exist).
    void SelectRequested(bool isPath, LPARAM value) {
        std::optional<ShellPlace> place;
        if (isPath) {
            const char* path = reinterpret_cast<const char*>(value);
            // A null or empty path is ignored. The path then climbs to the nearest folder
            // IsShowableFolder accepts, stopping at "/": "/home/a/x/y" with only /home/a present
            // ends at "/home/a".
            if (!path || !*path) return;
            std::string folder = AbsoluteFolder(path);
            while (folder != "/" && !IsShowableFolder(folder)) folder = ParentFolder(folder);
            place = ShellPlace{folder};
        } else {
            place = PlaceOfItem(reinterpret_cast<LPCITEMIDLIST>(value));
        }
        if (!place) return;
        const auto parent = ParentOf(*place);
        // The code tries to show the parent and select the place's row there. If there is no
        // parent, the parent cannot be shown, or no row matches, the place itself is shown. For
        // "/" the parent is the computer, whose only row also reads "Z:\" by display name.
        if (!parent || !Show(*parent) || !SelectInList(DisplayName(*place))) Show(*place);
    }

    // Rows are matched by display name rather than by their text, so the root row "/" matches the
    // name "Z:\".
    bool SelectInList(const std::string& name) {
        const int count = static_cast<int>(SendMessageA(m_list, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            const auto child = ChildAt(i);
            if (!child || DisplayName(*child) != name) continue;
            LVITEMA item{};
            item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
            item.state = LVIS_SELECTED | LVIS_FOCUSED;
            SendMessageA(m_list, LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
            return true;
        }
        return false;
    }

    // A new folder "New Folder" (numbered when taken) in the selected folder, then selected.
    void MakeNewFolder() {
        // At the computer nothing is made.
        if (!m_selected.folder) return;
        const std::string parent = *m_selected.folder;
        // A clash (EEXIST) tries the next number, so with "New Folder" and "New Folder (2)"
        // present, "New Folder (3)" is made. Any other error, or all 100 names taken, ends in the
        // message box. After success the selected folder is shown with the new folder selected.
        for (int n = 1; n <= kMaxNewFolders; ++n) {
            const std::string name = n == 1 ? "New Folder" : "New Folder (" + std::to_string(n) + ")";
            if (mkdir(JoinPath(parent, name).c_str(), 0777) == 0) {
                if (Show(ShellPlace{parent})) SelectInList(name);
                return;
            }
            if (errno != EEXIST) break;
        }
        MessageBoxA(Window(), "The folder could not be made.", nullptr, MB_OK | MB_ICONHAND);
    }

    void Callback(UINT event, LPARAM value) {
        // Without a callback, events are dropped. The callback gets the browser window, the event,
        // the value and the caller's lParam.
        if (m_info.lpfn) m_info.lpfn(Window(), event, value, m_info.lParam);
    }

    BROWSEINFOA& m_info;
    WindowGuard m_window;
    HWND m_status = nullptr;
    HWND m_locations = nullptr;
    HWND m_up = nullptr;
    HWND m_list = nullptr;
    HWND m_newFolder = nullptr;
    HWND m_ok = nullptr;
    // Both places start as the computer, since their folder is empty.
    ShellPlace m_shown;
    ShellPlace m_selected;
    bool m_started = false;     // the caller is told of selections from BFFM_INITIALIZED on
    unsigned m_selections = 0;  // selections told so far
};

}  // namespace

}  // namespace ui

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* lpbi) {
    // The answer is null for a null lpbi, for no renderer, for failed creation, and for any result
    // other than IDOK. Start comes before Run so that the callback hears BFFM_INITIALIZED before
    // the modal loop. Chosen runs while the browser window still exists.
    if (!lpbi) return nullptr;
    win::ui::Renderer* renderer = win::ui::AcquireRenderer();
    if (!renderer) return nullptr;  // nothing can show it: as if the user cancelled
    ui::FolderBrowser browser(*lpbi);
    if (!browser.Create()) return nullptr;
    browser.Start();
    const auto result = browser.Run(*renderer);
    return result && *result == IDOK ? browser.Chosen() : nullptr;
}
