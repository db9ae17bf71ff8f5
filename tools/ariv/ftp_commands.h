// ftp_commands.h - the FTP commands of ariv, each one session operation (or
// a few) on a connected session.
#pragma once

#include "console.h"
#include "session.h"
#include "watch.h"

#include <cstdint>
#include <string>
#include <vector>

struct FtpCommandContext {
    Session& session;
    Console& console;
    Watch& watch;
    DWORD retries;
    bool bAppend;                  // write --append
    const std::string& stdinData;  // write: what standard input held
    const std::vector<std::string>& args;
};

struct FtpCommand {
    const char* name;
    size_t minArgs;
    size_t maxArgs;
    const char* synopsis;  // for --help and usage errors
    int (*run)(FtpCommandContext&);
};

// The commands in the order --help shows them.
const std::vector<FtpCommand>& FtpCommands();
const FtpCommand* FindFtpCommand(const std::string& name);
