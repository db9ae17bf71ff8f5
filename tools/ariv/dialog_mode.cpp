// dialog_mode.cpp - ariv pick [--files|--folders] and ariv browse.
//
// These open the library's dialogs on a desktop and print the chosen
// paths, one a line, as POSIX paths: pick the file-or-folder dialog
// (DoOpenDirFileDialog; its names belong to the dialog object, freed with
// DoFreeDirFileDialog), browse the folder browser (ZIDidavoDazazi). Without
// a desktop the library shows no dialog and the command fails.
#include "modes.h"
#include "outcome.h"

#include <doz_ariv32.h>

#include <cstdio>
#include <string>

namespace {

// The dialogs' own values: multiple selection in the file list.
constexpr DWORD kAllowMultiSelect = 0x00000200;
constexpr DWORD kModeAny = 1, kModeFiles = 2, kModeFolders = 3;
constexpr size_t kFolderBuffer = 261;

// "Z:\home\me\a.txt" -> "/home/me/a.txt": the library hands back drive paths.
std::string PosixPath(const std::string& drivePath) {
    std::string path = drivePath.size() >= 2 && drivePath[1] == ':' ? drivePath.substr(2) : drivePath;
    for (char& c : path)
        if (c == '\\') c = '/';
    return path.empty() ? "/" : path;
}

int NothingChosen() {
    std::fprintf(stderr, "ariv: nothing was chosen (or no dialog could be shown: is there a desktop?)\n");
    return kExitFailure;
}

// Owns the dialog object the export hands out, also after a failed call.
class DialogObject {
public:
    ~DialogObject() { DoFreeDirFileDialog(dialog); }
    CFileDialog* dialog = nullptr;
};

int Pick(PickKind kind) {
    const DWORD mode = kind == PickKind::kFiles ? kModeFiles : kind == PickKind::kFolders ? kModeFolders : kModeAny;
    char folder[DOZ_NAME_ENTRY_SIZE] = "";
    char* names = nullptr;
    DWORD count = 0;
    BYTE cancelled = 0;
    DialogObject owner;
    const BYTE chosen = DoOpenDirFileDialog("ariv: pick", "OK", "", folder, kind != PickKind::kFolders, TRUE, mode,
                                            kAllowMultiSelect, &names, &count, &owner.dialog, &cancelled);
    if (!chosen || names == nullptr) return NothingChosen();
    // With items selected the entries name them; with none, the folder shown is the choice.
    if (count == 0) std::printf("%s\n", PosixPath(folder).c_str());
    for (DWORD i = 0; i < count; ++i) std::printf("%s\n", PosixPath(names + i * DOZ_NAME_ENTRY_SIZE).c_str());
    return kExitSuccess;
}

int Browse() {
    char folder[kFolderBuffer] = "";
    if (!ZIDidavoDazazi(folder)) return NothingChosen();
    std::printf("%s\n", PosixPath(folder).c_str());
    return kExitSuccess;
}

}  // namespace

int RunDialogMode(const Invocation& invocation) {
    const std::string& command = invocation.words[0];
    if (invocation.words.size() > 1) return UsageProblem(command + " takes no arguments");
    const std::vector<std::string> allowed =
        command == "pick" ? std::vector<std::string>{"--files", "--folders"} : std::vector<std::string>{};
    if (const auto refused = RefuseOptions(invocation.options, allowed, command)) return UsageProblem(*refused);
    return command == "pick" ? Pick(invocation.options.pick) : Browse();
}
