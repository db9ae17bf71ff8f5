// ftp_commands.cpp - the table of the FTP commands.
#include "ftp_commands.h"

#include <cstring>
#include <string_view>

const std::vector<FtpCommand>& FtpCommands() {
    // The table is built once, on the first call, and returned by reference. Pointers handed out
    // by FindFtpCommand therefore stay valid for the whole run.
    static const std::vector<FtpCommand> kCommands = {
        {"ls", 0, 1, "lh", "ls [-l] [-h] [PATH|PATTERN]", RunLs},
        {"exists", 1, 1, "", "exists PATH", RunExists},
        {"isdir", 1, 1, "", "isdir PATH", RunIsDir},
        {"size", 1, 1, "", "size PATH", RunSize},
        {"count", 1, 1, "", "count PATH", RunCount},
        {"mkdir", 1, 1, "", "mkdir PATH", RunMkdir},
        {"mkdir-new", 2, 2, "", "mkdir-new PARENT BASE", RunMkdirNew},
        {"rmdir", 1, 1, "", "rmdir PATH", RunRmdir},
        {"get", 2, 2, "r", "get [-r] REMOTE LOCAL", RunGet},
        {"put", 2, 2, "r", "put [-r] LOCAL REMOTE", RunPut},
        {"cp", 2, 2, "", "cp SRC DST", RunCp},
        {"mv", 2, 2, "", "mv SRC DST", RunMv},
        {"rename", 2, 2, "", "rename OLD NEW", RunRename},
        {"rm", 1, 1, "", "rm PATH|PATTERN", RunRm},
        {"cat", 1, 1, "", "cat PATH", RunCat},
        {"write", 1, 1, "", "write PATH [--append]", RunWrite},
    };
    return kCommands;
}

const FtpCommand* FindFtpCommand(const std::string& name) {
    // This is an exact, case-sensitive match in table order. An unknown word gives nullptr, which
    // the caller reports.
    for (const FtpCommand& command : FtpCommands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

Result<CommandWords> ReadCommandWords(const FtpCommand& command, const std::vector<std::string>& words) {
    using R = Result<CommandWords>;
    CommandWords read;
    bool optionsEnded = false;
    for (const std::string& word : words) {
        // Words shorter than two characters ("-" alone) and words without a leading dash are
        // operands. Options may therefore stand among the operands, as in "ls /pub -l".
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            read.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        for (const char letter : std::string_view(word).substr(1)) {
            // The '\0' test matters because strchr finds the terminator when searching for '\0'.
            // Without it, that letter would pass as one the command takes.
            if (letter == '\0' || std::strchr(command.flags, letter) == nullptr) {
                return R::Fail(std::string("unknown option '-") + letter + "' of " + command.name +
                               " (usage: " + command.synopsis + ")");
            }
            // A repeated letter is stored once, so "-ll" and "-l -l" both give "l".
            if (!read.flags.Has(letter)) read.flags.letters.push_back(letter);
        }
    }
    // The operand count is checked only after every word is read. For example, "get a" gives
    // "usage: get [-r] REMOTE LOCAL".
    if (read.operands.size() < command.minArgs || read.operands.size() > command.maxArgs) {
        return R::Fail(std::string("usage: ") + command.synopsis);
    }
    return R::Ok(std::move(read));
}
