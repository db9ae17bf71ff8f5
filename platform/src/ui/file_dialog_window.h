// file_dialog_window.h - the windows of one run of a CFileDialog: the outer
// dialog with its controls, the child dialog the CFileDialog is attached to,
// the folder shown and the file list's filling.
#pragma once

#include <win/afxdlgs.h>
#include <win/dlgs.h>
#include <win/renderer.h>

#include "file_dialog_paths.h"
#include "window_guard.h"

#include <optional>
#include <string>
#include <vector>

namespace ui {

class FileDialogWindow {
public:
    explicit FileDialogWindow(CFileDialog& dialog);
    FileDialogWindow(const FileDialogWindow&) = delete;
    FileDialogWindow& operator=(const FileDialogWindow&) = delete;

    // Makes the windows and shows the start folder; false when they could not be made.
    bool Create();
    // Tells the dialog object it is ready (OnInitDone, then OnFolderChange).
    void Start();
    // Runs the modal; IDOK, IDCANCEL, or nothing when it could not be shown.
    std::optional<INT_PTR> Run(win::ui::Renderer& renderer);

    HWND Outer() const { return m_outer.get(); }
    HWND Child() const { return m_child; }
    // The folder shown, in drive form.
    std::string FolderShown() const;

private:
    static LRESULT OuterProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static LRESULT ChildProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnCommand(WORD id, WORD code);
    LRESULT OnListNotice(const NMHDR& notice);

    HWND AddControl(const char* cls, const char* text, DWORD style, int id, int x, int y, int width, int height);
    void CreateControls();
    void FillTypes();
    std::vector<std::string> StartFolders() const;

    // ---- Navigation and the list ----
    // Shows a folder (POSIX); a folder that cannot be shown is reported in a box when report is set.
    bool Navigate(const std::string& posix, bool notify, bool report = true);
    void FillList(const std::vector<struct FolderEntry>& entries);
    void FillLocations();
    std::vector<std::string> ActivePatterns() const;
    // Asks the list for its selected count, as the dialog does whenever its
    // list or selection changed, and puts the selected files' names into the
    // file-name field when some are selected.
    void FollowSelection();
    struct ListItem {
        std::string text;
        bool folder;
    };
    std::optional<ListItem> ItemAt(int index) const;
    std::vector<ListItem> SelectedItems() const;
    UINT Notify(UINT code);

    // ---- OK (file_dialog_ok.cpp) ----
    void OnOk();
    bool OpenTyped(const std::string& name);
    bool Accept(const std::string& folder, const std::vector<std::string>& names);
    bool StoreResult(const std::string& driveFolder, const std::vector<std::string>& names);

    CFileDialog& m_dialog;
    WindowGuard m_outer;
    HWND m_child = nullptr;
    HWND m_list = nullptr;
    HWND m_nameField = nullptr;
    HWND m_locations = nullptr;
    HWND m_types = nullptr;
    HWND m_upButton = nullptr;
    std::string m_folder;  // POSIX, absolute
    std::vector<FilterPair> m_filters;
    std::string m_namePattern;  // a typed or initial pattern; empty: the file type's
};

// The thread's last common dialog error (CommDlgExtendedError).
void SetCommonDialogError(DWORD error);

}  // namespace ui
