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

// The commands, one function each: ftp_queries.cpp, ftp_changes.cpp and
// ftp_transfers.cpp.
int RunLs(FtpCommandContext& context);
int RunExists(FtpCommandContext& context);
int RunIsDir(FtpCommandContext& context);
int RunSize(FtpCommandContext& context);
int RunCount(FtpCommandContext& context);
int RunMkdir(FtpCommandContext& context);
int RunMkdirNew(FtpCommandContext& context);
int RunRmdir(FtpCommandContext& context);
int RunRename(FtpCommandContext& context);
int RunRm(FtpCommandContext& context);
int RunGet(FtpCommandContext& context);
int RunPut(FtpCommandContext& context);
int RunCp(FtpCommandContext& context);
int RunMv(FtpCommandContext& context);
int RunCat(FtpCommandContext& context);
int RunWrite(FtpCommandContext& context);

// The commands in the order --help shows them.
const std::vector<FtpCommand>& FtpCommands();
const FtpCommand* FindFtpCommand(const std::string& name);
