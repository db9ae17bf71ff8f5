// dialog_mode.cpp - ariv pick [--files|--folders] and ariv browse.
//
// These open the library's dialogs on a desktop and print the chosen
// paths: pick the file-or-folder dialog (DoOpenDirFileDialog, its name
// entries freed with DoFreeDirFileDialog), browse the folder browser. The
// dialog exports are not in this build of the library yet; until they are,
// both commands answer a usage error and open nothing.
#include "modes.h"

int RunDialogMode(const Invocation& invocation) {
    const std::string& command = invocation.words[0];
    if (invocation.words.size() > 1) return UsageProblem(command + " takes no arguments");
    const std::vector<std::string> allowed =
        command == "pick" ? std::vector<std::string>{"--files", "--folders"} : std::vector<std::string>{};
    if (const auto refused = RefuseOptions(invocation.options, allowed, command)) return UsageProblem(*refused);
    return UsageProblem(command + ": not available in this build (the library has no dialogs yet)");
}
