// ftp_commands.h - the FTP commands of ariv, each one session operation (or
// a few) on a connected session.
#pragma once

#include "console.h"
#include "outcome.h"
#include "session.h"
#include "watch.h"

#include <cstdint>
#include <string>
#include <vector>

// The letters of a command's own options given after its word ("ls -lh"
// gives "lh"), each once.
struct CommandFlags {
    std::string letters;
    bool Has(char letter) const { return letters.find(letter) != std::string::npos; }
};

struct FtpCommandContext {
    Session& session;
    Console& console;
    Watch& watch;
    DWORD retries;
    bool bAppend;                          // write --append
    const std::string& stdinData;          // write: what standard input held
    const std::vector<std::string>& args;  // the operands, without the command's options
    const CommandFlags& flags;
};

struct FtpCommand {
    const char* name;
    size_t minArgs;
    size_t maxArgs;
    const char* flags;     // the letters of the command's own options ("lh")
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

// The words after a command's word split into its options and operands:
// "-l", "-h", "-lh" anywhere among them set letters the command takes (any
// other is a usage problem); after "--" every word is an operand ("-" alone
// always is); the operands' count is checked against the command's.
struct CommandWords {
    CommandFlags flags;
    std::vector<std::string> operands;
};
Result<CommandWords> ReadCommandWords(const FtpCommand& command, const std::vector<std::string>& words);

// The commands in the order --help shows them.
const std::vector<FtpCommand>& FtpCommands();
const FtpCommand* FindFtpCommand(const std::string& name);
