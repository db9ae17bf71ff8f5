// ftp_commands.cpp - the table of the FTP commands.
#include "ftp_commands.h"

const std::vector<FtpCommand>& FtpCommands() {
    static const std::vector<FtpCommand> kCommands = {
        {"ls", 0, 1, "ls [PATH]", RunLs},
        {"exists", 1, 1, "exists PATH", RunExists},
        {"isdir", 1, 1, "isdir PATH", RunIsDir},
        {"size", 1, 1, "size PATH", RunSize},
        {"count", 1, 1, "count PATH", RunCount},
        {"mkdir", 1, 1, "mkdir PATH", RunMkdir},
        {"mkdir-new", 2, 2, "mkdir-new PARENT BASE", RunMkdirNew},
        {"rmdir", 1, 1, "rmdir PATH", RunRmdir},
        {"get", 2, 2, "get REMOTE LOCAL", RunGet},
        {"put", 2, 2, "put LOCAL REMOTE", RunPut},
        {"cp", 2, 2, "cp SRC DST", RunCp},
        {"mv", 2, 2, "mv SRC DST", RunMv},
        {"rename", 2, 2, "rename OLD NEW", RunRename},
        {"rm", 1, 1, "rm PATH", RunRm},
        {"cat", 1, 1, "cat PATH", RunCat},
        {"write", 1, 1, "write PATH [--append]", RunWrite},
    };
    return kCommands;
}

const FtpCommand* FindFtpCommand(const std::string& name) {
    for (const FtpCommand& command : FtpCommands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}
