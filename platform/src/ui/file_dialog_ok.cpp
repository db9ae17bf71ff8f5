// file_dialog_ok.cpp - what OK does in the file dialog: opens a folder,
// filters by a pattern, or accepts file names and writes them into the
// dialog's file-name buffer.
#include "file_dialog_window.h"

#include "base/local_path.h"
#include "folder_listing.h"
#include "base/wildcard.h"

#include <sys/stat.h>
#include <cstring>

namespace ui {
namespace {

// Kept per thread through thread_local, so each thread reads back only the error its own dialogs
// set; StoreResult sets it when the names do not fit the caller's buffer.
thread_local DWORD t_commonDialogError = 0;

// True when stat succeeds, whatever kind of entry the path names; Accept uses it for the
// must-exist, overwrite and default-extension checks.
bool Exists(const std::string& posix) {
    struct stat st {};
    return ::stat(posix.c_str(), &st) == 0;
}

bool IsFolderPath(const std::string& posix) {
    struct stat st {};
    return ::stat(posix.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A dot counts unless it is the first character: "a.txt" and "a." have an extension, ".profile"
// and "readme" do not.
bool HasExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot != std::string::npos && dot != 0;
}

}  // namespace

void SetCommonDialogError(DWORD error) { t_commonDialogError = error; }

// Checks run in a fixed order: no name, a typed folder or pattern, too many names, one absolute
// name, then plain names in the folder shown.
void FileDialogWindow::OnOk() {
    // One more character than the text length leaves room for the zero GetWindowTextA writes; the
    // resize then keeps only the characters actually copied.
    std::string typed(static_cast<size_t>(GetWindowTextLengthA(m_nameField)) + 1, '\0');
    typed.resize(static_cast<size_t>(GetWindowTextA(m_nameField, typed.data(), static_cast<int>(typed.size()))));
    const std::vector<std::string> names = ParseNames(typed);
    if (names.empty()) {
        // No name: a single selected folder is opened.
        const auto selected = SelectedItems();
        // Only exactly one selected item that is a folder opens; any other selection leaves OK
        // doing nothing.
        if (selected.size() == 1 && selected.front().folder) Navigate(JoinPath(m_folder, selected.front().text), true);
        return;
    }
    // When OpenTyped finds neither a folder nor a pattern, the single name falls through to be
    // treated as a file.
    if (names.size() == 1 && OpenTyped(names.front())) return;
    if (names.size() > 1 && !(m_dialog.m_ofn.Flags & OFN_ALLOWMULTISELECT)) {
        MessageBoxA(Outer(), "Only one file can be chosen here.", nullptr, MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // For "/home/me/a.txt" the folder "/home/me" is shown first, unless it already is; a failed
    // Navigate has already shown its box. Accept then gets m_folder with just "a.txt".
    if (names.size() == 1 && IsAbsoluteName(names.front())) {
        // A file of another folder: that folder is shown, so the folder shown is the file's.
        const std::string path = AbsoluteFolder(names.front());
        if (ParentFolder(path) != m_folder && !Navigate(ParentFolder(path), true)) return;
        Accept(m_folder, {path.substr(path.find_last_of('/') + 1)});
        return;
    }
    // Relative names must be plain names: "sub/a.txt", "." or a name with a control character is
    // refused before anything is accepted.
    for (const std::string& name : names) {
        if (!IsListableName(name)) {
            const std::string text = name + "\nThe file name is not valid.";
            MessageBoxA(Outer(), text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
            return;
        }
    }
    Accept(m_folder, names);
}

// A typed folder opens, a typed pattern filters the list; true when it was one of them.
bool FileDialogWindow::OpenTyped(const std::string& name) {
    // A pattern replaces the file type's patterns (ActivePatterns prefers m_namePattern), and the
    // same folder is listed again without a folder-change notice.
    if (base::HasWildcard(name)) {
        m_namePattern = name;
        Navigate(m_folder, false);
        return true;
    }
    // Relative names are joined to the folder shown before being normalized, so "..", "." and
    // "sub/.." resolve against it.
    const std::string path = IsAbsoluteName(name) ? AbsoluteFolder(name) : AbsoluteFolder(JoinPath(m_folder, name));
    if (!IsFolderPath(path)) return false;
    // The field is cleared only after the folder opened; when it failed, Navigate has shown a box,
    // and true still stops OnOk.
    if (Navigate(path, true)) SetWindowTextA(m_nameField, "");
    return true;
}

bool FileDialogWindow::Accept(const std::string& folder, const std::vector<std::string>& typedNames) {
    const DWORD flags = m_dialog.m_ofn.Flags;
    const bool open = m_dialog.m_bOpenFileDialog;
    std::vector<std::string> names = typedNames;
    const char* defExt = m_dialog.m_ofn.lpstrDefExt;
    for (std::string& name : names) {
        const std::string path = JoinPath(folder, name);
        // In a save dialog the default extension is added only to a name with no extension and no
        // existing file: with "txt", "report" becomes "report.txt" unless "report" exists. The
        // changed names are what StoreResult stores.
        if (!open && defExt && *defExt && !HasExtension(name) && !Exists(path)) name += std::string(".") + defExt;
        // Named to the user as a path of this system ("/home/me/a.txt").
        const std::string chosen = JoinPath(folder, name);
        // The loop stops at the first name that fails a check, and nothing is stored in that case.
        if (open && (flags & OFN_FILEMUSTEXIST) && !Exists(chosen)) {
            const std::string text = chosen + "\nFile not found.\nCheck the file name and try again.";
            MessageBoxA(Outer(), text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
            return false;
        }
        if (!open && (flags & OFN_OVERWRITEPROMPT) && Exists(chosen)) {
            const std::string text = chosen + " already exists.\nDo you want to replace it?";
            // Any answer but Yes keeps the dialog open.
            if (MessageBoxA(Outer(), text.c_str(), nullptr, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return false;
        }
    }
    if (!StoreResult(base::DrivePath(folder), names)) {
        EndDialog(Outer(), IDCANCEL);  // the names do not fit: the dialog fails
        return false;
    }
    // Notify gives the child's WM_NOTIFY result, which ChildProc takes from OnFileNameOK; nonzero
    // keeps the dialog open. When the child window is gone, Notify gives 0 and the names are
    // accepted.
    if (Notify(CDN_FILEOK)) return false;  // the dialog object refused them
    EndDialog(Outer(), IDOK);
    return true;
}

bool FileDialogWindow::StoreResult(const std::string& driveFolder, const std::vector<std::string>& names) {
    OPENFILENAMEA& ofn = m_dialog.m_ofn;
    std::string result;
    size_t nameOffset = 0;
    // One name: the full drive path, with nFileOffset at the name. "Z:\home" and "a.txt" give
    // "Z:\home\a.txt" (13 characters), so the offset is 13 - 5 = 8.
    if (names.size() == 1) {
        result = JoinDrive(driveFolder, names.front());
        nameOffset = result.size() - names.front().size();
        result += '\0';
    } else {
        // Several names: the folder, a zero, then each name with its zero. "Z:\home" with "a" and
        // "b" gives offset 8 and, with the final zero, 13 characters.
        result = driveFolder + '\0';
        nameOffset = result.size();
        for (const std::string& name : names) result += name + '\0';
    }
    result += '\0';
    // nMaxFile has to hold every character, including both final zeros; a null buffer fails the
    // same way.
    if (!ofn.lpstrFile || result.size() > ofn.nMaxFile) {
        SetCommonDialogError(FNERR_BUFFERTOOSMALL);
        return false;
    }
    std::memcpy(ofn.lpstrFile, result.data(), result.size());
    ofn.nFileOffset = static_cast<WORD>(nameOffset);
    const std::string& first = names.front();
    const size_t dot = first.find_last_of('.');
    // The extension offset points just past the name's last dot: "a.txt" at offset 8 gives 8 + 1 +
    // 1 = 10. It is 0 for several names or for a name with no dot.
    ofn.nFileExtension = names.size() == 1 && dot != std::string::npos ? static_cast<WORD>(nameOffset + dot + 1) : 0;
    if (ofn.lpstrFileTitle && ofn.nMaxFileTitle > 0) {
        // The first name is cut to nMaxFileTitle - 1 characters so that its zero always fits.
        const size_t length = std::min<size_t>(first.size(), ofn.nMaxFileTitle - 1);
        std::memcpy(ofn.lpstrFileTitle, first.data(), length);
        ofn.lpstrFileTitle[length] = '\0';
    }
    return true;
}

}  // namespace ui

// Gives what SetCommonDialogError last stored on the calling thread.
DWORD CommDlgExtendedError() { return ui::t_commonDialogError; }
