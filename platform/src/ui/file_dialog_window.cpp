// file_dialog_window.cpp - the explorer-style file dialog on the window
// model: its layout, its procedures, folder navigation and the file list.
#include "file_dialog_window.h"

#include "base/local_path.h"
#include "folder_listing.h"
#include "base/wildcard.h"
#include "modal.h"

#include <cstring>

namespace ui {
namespace {

// The classic layout, in the outer dialog's client area.
constexpr int kWidth = 600;
constexpr int kHeight = 376;
constexpr int kLabelWidth = 88;
constexpr int kFieldLeft = 100;
constexpr int kFieldWidth = 390;
constexpr int kButtonLeft = 500;
constexpr int kButtonWidth = 92;
constexpr int kRowHeight = 24;
constexpr int kButtonHeight = 26;
constexpr int kListTop = 40;
constexpr int kListHeight = 260;
// The list spans y 40 to 300, so the name row starts 8 below it and the type row 32 below the name
// row.
constexpr int kNameRowTop = 308;
constexpr int kTypeRowTop = 340;

// Reads the pointer Create stores in GWLP_USERDATA of the outer and child windows; it is null
// until then, and both procedures check for that.
FileDialogWindow* WindowOf(HWND hwnd) {
    return reinterpret_cast<FileDialogWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

}  // namespace

// The filter is parsed once; a null lpstrFilter leaves no file types.
FileDialogWindow::FileDialogWindow(CFileDialog& dialog)
    : m_dialog(dialog), m_filters(ParseFilter(dialog.m_ofn.lpstrFilter)) {}

bool FileDialogWindow::Create() {
    const bool open = m_dialog.m_bOpenFileDialog;
    // A missing title falls back by dialog kind, "Open" or "Save As".
    const char* title = m_dialog.m_ofn.lpstrTitle ? m_dialog.m_ofn.lpstrTitle : (open ? "Open" : "Save As");
    // kWidth and kHeight also center the window on the screen.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    m_outer.reset(CreateWindowExA(WS_EX_DLGMODALFRAME, WC_DIALOG, title, WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y,
                                  kWidth, kHeight, m_dialog.m_ofn.hwndOwner, nullptr, nullptr, nullptr));
    if (!m_outer) return false;
    // The pointer is stored before the procedure is replaced, so OuterProc finds this object on
    // its first message.
    SetWindowLongPtrA(Outer(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(Outer(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OuterProc));
    SendMessageA(Outer(), WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
    CreateControls();
    // The types are filled before any folder is listed, because FillList's ActivePatterns reads
    // the type combo's selection.
    FillTypes();
    // The child dialog the CFileDialog object stands for: it hears the notifications.
    m_child = CreateWindowExA(0, WC_DIALOG, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, Outer(), nullptr, nullptr, nullptr);
    // The list is checked here because FillList, ItemAt and FollowSelection all send messages to
    // it.
    if (!m_child || !m_list) return false;
    SetWindowLongPtrA(m_child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(m_child, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ChildProc));

    const std::string initial = m_dialog.m_ofn.lpstrFile ? m_dialog.m_ofn.lpstrFile : "";
    // The name is whatever follows the last '\' or '/'. With no separator, npos + 1 wraps to 0 and
    // the whole text is kept. "Z:\docs\*.txt" gives "*.txt", which also becomes the list's
    // pattern.
    const std::string name = initial.substr(std::min(initial.find_last_of("\\/") + 1, initial.size()));
    if (base::HasWildcard(name)) m_namePattern = name;
    SetWindowTextA(m_nameField, name.c_str());
    // Start folders are tried in order, silently and without a folder-change notice, since Start
    // sends that later; Create fails only when none of them can be listed.
    for (const std::string& folder : StartFolders())
        if (Navigate(folder, false, false)) return true;
    return false;
}

HWND FileDialogWindow::AddControl(const char* cls, const char* text, DWORD style, int id, int x, int y, int width,
                                  int height) {
    HWND control = CreateWindowExA(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, Outer(),
                                   reinterpret_cast<void*>(static_cast<intptr_t>(id)), nullptr, nullptr);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
    return control;
}

void FileDialogWindow::CreateControls() {
    const bool open = m_dialog.m_bOpenFileDialog;
    // The list allows one selection unless the caller asked for OFN_ALLOWMULTISELECT.
    const DWORD listStyle =
        LVS_LIST | LVS_SHOWSELALWAYS | WS_TABSTOP | ((m_dialog.m_ofn.Flags & OFN_ALLOWMULTISELECT) ? 0 : LVS_SINGLESEL);
    AddControl("Static", open ? "Look &in:" : "Save &in:", SS_LEFT, stc4, 8, 12, kLabelWidth - 24, 20);
    m_locations = AddControl("ComboBox", "", CBS_DROPDOWNLIST | WS_TABSTOP, cmb2, 72, 8, 420, kRowHeight);
    m_upButton = AddControl("Button", "Up", BS_PUSHBUTTON | WS_TABSTOP, kFileDialogUpButton, kButtonLeft, 8,
                            kButtonWidth, kRowHeight);
    m_list = AddControl(WC_LISTVIEWA, "", listStyle, lst2, 8, kListTop, kWidth - 16, kListHeight);
    // The client edge is set as an extended style after the list is created.
    SetWindowLongA(m_list, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
    AddControl("Static", "File &name:", SS_LEFT, stc3, 8, kNameRowTop + 4, kLabelWidth, 20);
    m_nameField =
        AddControl("Edit", "", ES_AUTOHSCROLL | WS_TABSTOP, edt1, kFieldLeft, kNameRowTop, kFieldWidth, kRowHeight);
    AddControl("Button", open ? "&Open" : "&Save", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, kButtonLeft, kNameRowTop,
               kButtonWidth, kButtonHeight);
    AddControl("Static", open ? "Files of &type:" : "Save as &type:", SS_LEFT, stc2, 8, kTypeRowTop + 4, kLabelWidth,
               20);
    m_types = AddControl("ComboBox", "", CBS_DROPDOWNLIST | WS_TABSTOP, cmb1, kFieldLeft, kTypeRowTop, kFieldWidth,
                         kRowHeight);
    AddControl("Button", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, kButtonLeft, kTypeRowTop, kButtonWidth,
               kButtonHeight);
}

void FileDialogWindow::FillTypes() {
    for (const FilterPair& pair : m_filters)
        SendMessageA(m_types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(pair.text.c_str()));
    if (m_filters.empty()) return;
    const DWORD index = m_dialog.m_ofn.nFilterIndex;
    // nFilterIndex is 1-based: 2 selects the second type, and 0 or an index past the last type
    // selects the first. nFilterIndex itself is left unchanged.
    const size_t chosen = index >= 1 && index <= m_filters.size() ? index - 1 : 0;
    SendMessageA(m_types, CB_SETCURSEL, chosen, 0);
}

std::vector<std::string> FileDialogWindow::StartFolders() const {
    // The folder of the initial file name, the initial folder, the current folder, the root.
    std::vector<std::string> candidates;
    const std::string initial = m_dialog.m_ofn.lpstrFile ? m_dialog.m_ofn.lpstrFile : "";
    const size_t separator = initial.find_last_of("\\/");
    // Everything up to and including the last separator: "Z:\docs\a.txt" gives "Z:\docs\".
    if (separator != std::string::npos) candidates.push_back(initial.substr(0, separator + 1));
    if (m_dialog.m_ofn.lpstrInitialDir && *m_dialog.m_ofn.lpstrInitialDir)
        candidates.push_back(m_dialog.m_ofn.lpstrInitialDir);
    candidates.push_back(".");
    std::vector<std::string> folders;
    for (const std::string& candidate : candidates) {
        const std::string folder = AbsoluteFolder(candidate);
        // Each candidate is normalized and kept only when it is a showable folder.
        if (IsShowableFolder(folder)) folders.push_back(folder);
    }
    // "/" is added last without a check, as the final fallback.
    folders.push_back("/");
    return folders;
}

// Meant to follow a successful Create. The two notices reach the object through ChildProc, and
// FollowSelection then puts any selected file names into the field.
void FileDialogWindow::Start() {
    Notify(CDN_INITDONE);
    Notify(CDN_FOLDERCHANGE);
    FollowSelection();
}

std::optional<INT_PTR> FileDialogWindow::Run(win::ui::Renderer& renderer) {
    return RunModal(renderer, Outer(), win::ui::ModalKind::Dialog);
}

// m_folder is kept in POSIX form, and the drive form is produced on demand.
std::string FileDialogWindow::FolderShown() const { return base::DrivePath(m_folder); }

UINT FileDialogWindow::Notify(UINT code) {
    if (!IsWindow(m_child)) return 0;
    // The notice comes from the child with id 0 and carries the dialog's own OPENFILENAME.
    // SendMessage waits, so the result is the child procedure's answer.
    OFNOTIFYA notice{NMHDR{m_child, 0, code}, &m_dialog.m_ofn, nullptr};
    return static_cast<UINT>(SendMessageA(m_child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notice)));
}

LRESULT FileDialogWindow::ChildProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    FileDialogWindow* self = WindowOf(hwnd);
    // Only WM_NOTIFY is turned into CFileDialog calls; everything else, and anything before the
    // pointer is set, goes to the default dialog procedure.
    if (msg != WM_NOTIFY || !self) return DefDlgProcA(hwnd, msg, wParam, lParam);
    CFileDialog& dialog = self->m_dialog;
    switch (reinterpret_cast<const NMHDR*>(lParam)->code) {
        case CDN_INITDONE:
            dialog.OnInitDone();
            return 0;
        case CDN_FOLDERCHANGE:
            dialog.OnFolderChange();
            return 0;
        case CDN_SELCHANGE:
            dialog.OnFileNameChange();
            return 0;
        case CDN_TYPECHANGE:
            dialog.OnTypeChange();
            return 0;
        case CDN_FILEOK:
            // This is the one code whose answer matters: Accept treats nonzero as a refusal.
            return dialog.OnFileNameOK();
        default:
            return 0;
    }
}

LRESULT FileDialogWindow::OuterProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    FileDialogWindow* self = WindowOf(hwnd);
    // Commands come from the buttons and combos, and notifications from the list; OnListNotice
    // ignores any other sender.
    if (self && msg == WM_COMMAND) return self->OnCommand(LOWORD(wParam), HIWORD(wParam));
    if (self && msg == WM_NOTIFY) return self->OnListNotice(*reinterpret_cast<const NMHDR*>(lParam));
    return DefDlgProcA(hwnd, msg, wParam, lParam);
}

LRESULT FileDialogWindow::OnCommand(WORD id, WORD code) {
    if (id == IDOK && code == BN_CLICKED) {
        OnOk();
    } else if (id == IDCANCEL && code == BN_CLICKED) {
        EndDialog(Outer(), IDCANCEL);
    } else if (id == kFileDialogUpButton && code == BN_CLICKED) {
        // The parent of "/" is "/", but Navigate disables Up there.
        Navigate(ParentFolder(m_folder), true);
    } else if (id == cmb2 && code == CBN_SELCHANGE) {
        const LRESULT index = SendMessageA(m_locations, CB_GETCURSEL, 0, 0);
        // The length is fetched first to size the buffer, with one more character for the zero
        // that CB_GETLBTEXT writes, and the string is then cut back to the length.
        const LRESULT length = SendMessageA(m_locations, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
        if (index == CB_ERR || length == CB_ERR) return 0;
        std::string location(static_cast<size_t>(length) + 1, '\0');
        SendMessageA(m_locations, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(location.data()));
        location.resize(static_cast<size_t>(length));
        if (!Navigate(AbsoluteFolder(location), true)) FillLocations();  // show the folder still shown
    } else if (id == cmb1 && code == CBN_SELCHANGE) {
        // Choosing a type drops a typed or initial pattern so that the new type's patterns apply.
        // nFilterIndex is stored 1-based, so CB_ERR (-1) stores 0.
        m_namePattern.clear();
        m_dialog.m_ofn.nFilterIndex = static_cast<DWORD>(SendMessageA(m_types, CB_GETCURSEL, 0, 0) + 1);
        // The same folder is listed again, so there is no folder-change notice, only
        // CDN_TYPECHANGE afterwards.
        Navigate(m_folder, false);
        Notify(CDN_TYPECHANGE);
    }
    return 0;
}

LRESULT FileDialogWindow::OnListNotice(const NMHDR& notice) {
    if (notice.hwndFrom != m_list) return 0;
    if (notice.code == LVN_ITEMCHANGED) {
        // Any item change, in selection or otherwise, refills the field and tells the object.
        FollowSelection();
        Notify(CDN_SELCHANGE);
    } else if (notice.code == NM_DBLCLK) {
        const auto item = ItemAt(reinterpret_cast<const NMITEMACTIVATE&>(notice).iItem);
        // An index with no item makes ItemAt return nothing, and then the double-click does
        // nothing.
        if (!item) return 0;
        if (item->folder)
            Navigate(JoinPath(m_folder, item->text), true);
        else  // a file opens as OK does: through the dialog's own command, which a subclass sees
            SendMessageA(Outer(), WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(Outer(), IDOK)));
    }
    return 0;
}

// The folder is listed and made the current directory of the process before m_folder changes, so a
// failure leaves the folder, list and locations as they were.
bool FileDialogWindow::Navigate(const std::string& posix, bool notify, bool report) {
    const auto entries = ListFolder(posix, (m_dialog.m_ofn.Flags & OFN_FORCESHOWHIDDEN) != 0);
    // The folder also needs a drive form, because the result handed back uses it.
    if (!entries || base::DrivePath(posix).empty() || !SetCurrentDirectoryA(posix.c_str())) {
        if (!report) return false;
        const std::string text = posix + "\nThe folder cannot be opened.";
        MessageBoxA(Outer(), text.c_str(), nullptr, MB_OK | MB_ICONHAND);
        return false;
    }
    m_folder = posix;
    FillList(*entries);
    FillLocations();
    // Up is disabled at the root, so OnCommand never navigates above "/".
    EnableWindow(m_upButton, m_folder != "/");
    FollowSelection();
    if (notify) Notify(CDN_FOLDERCHANGE);
    return true;
}

std::vector<std::string> FileDialogWindow::ActivePatterns() const {
    // A typed or initial pattern wins over the file type. With no type selected the list is empty,
    // and MatchesAny then shows every file.
    if (!m_namePattern.empty()) return {m_namePattern};
    const LRESULT type = SendMessageA(m_types, CB_GETCURSEL, 0, 0);
    if (type == CB_ERR || static_cast<size_t>(type) >= m_filters.size()) return {};
    return m_filters[static_cast<size_t>(type)].patterns;
}

void FileDialogWindow::FillList(const std::vector<FolderEntry>& entries) {
    SendMessageA(m_list, LVM_DELETEALLITEMS, 0, 0);
    const auto patterns = ActivePatterns();
    int index = 0;
    for (const FolderEntry& entry : entries) {
        // Folders are always listed so navigation stays possible; only files are filtered. index
        // counts only inserted items, keeping ListFolder's order.
        if (!entry.folder && !MatchesAny(patterns, entry.name)) continue;
        LVITEMA item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        item.iItem = index++;
        item.pszText = const_cast<char*>(entry.name.c_str());
        item.iImage = entry.folder ? LVIMAGE_FOLDER : LVIMAGE_FILE;
        // lParam 1 marks a folder; ItemAt reads it back as ListItem::folder.
        item.lParam = entry.folder ? 1 : 0;
        SendMessageA(m_list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
}

void FileDialogWindow::FillLocations() {
    SendMessageA(m_locations, CB_RESETCONTENT, 0, 0);
    // The chain runs from the folder up to "/", which ParentFolder always reaches for an absolute
    // path. "/home/me" gives "/home/me", "/home", "/", added from the root down, so the last entry
    // (chain.size() - 1) is the folder shown.
    std::vector<std::string> chain{m_folder};
    while (chain.back() != "/") chain.push_back(ParentFolder(chain.back()));
    // The user sees folders as paths of this system ("/home/me"); only what
    // the dialog hands back is in drive form.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        SendMessageA(m_locations, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(it->c_str()));
    SendMessageA(m_locations, CB_SETCURSEL, chain.size() - 1, 0);
}

std::optional<FileDialogWindow::ListItem> FileDialogWindow::ItemAt(int index) const {
    // Names are read back into MAX_PATH characters.
    char text[MAX_PATH] = "";
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = index;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    // The list returns FALSE for an index with no item, which gives nothing.
    if (!SendMessageA(m_list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return std::nullopt;
    return ListItem{text, item.lParam != 0};
}

std::vector<FileDialogWindow::ListItem> FileDialogWindow::SelectedItems() const {
    std::vector<ListItem> items;
    // Starting from -1 finds the first selected item; each search then starts after the last index
    // found, and -1 ends the loop.
    for (LRESULT index = SendMessageA(m_list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED); index >= 0;
         index = SendMessageA(m_list, LVM_GETNEXTITEM, static_cast<WPARAM>(index), LVNI_SELECTED)) {
        if (const auto item = ItemAt(static_cast<int>(index))) items.push_back(*item);
    }
    return items;
}

void FileDialogWindow::FollowSelection() {
    // With nothing selected, or only folders, the field keeps what was typed.
    if (SendMessageA(m_list, LVM_GETSELECTEDCOUNT, 0, 0) <= 0) return;
    std::vector<std::string> files;
    for (const ListItem& item : SelectedItems())
        if (!item.folder) files.push_back(item.text);
    if (files.empty()) return;
    std::string text = files.size() == 1 ? files.front() : std::string();
    if (files.size() > 1)
        for (const std::string& file : files) text += (text.empty() ? "\"" : " \"") + file + "\"";
    SetWindowTextA(m_nameField, text.c_str());
}

}  // namespace ui
