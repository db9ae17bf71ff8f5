// ftp_mode.h - what the one-command mode, the batch mode and the completion
// share: checking a command with its options, logging in, running a command
// on the connected session.
#pragma once

#include "address.h"
#include "credentials.h"
#include "ftp_commands.h"
#include "invocation.h"
#include "outcome.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A failed attempt is tried again twice (the session bounds its repeats).
constexpr uint32_t kDefaultRetries = 2;

// The options that shape the whole session; they go before or after the
// address, never inside a batch's command.
const std::vector<std::string>& SessionOptionNames();

// A command with its arguments and the options given for it.
struct PreparedCommand {
    const FtpCommand* command = nullptr;
    std::vector<std::string> args;
    CommandFlags flags;  // the command's own letters (ls -l, get -r, ...)
    Options options;
};

// Checks the command word, its count of arguments and its options. In a
// batch, the options are those given on the command's own line, and only
// the command's own are taken.
Result<PreparedCommand> PrepareFtpCommand(const std::vector<std::string>& commandWords, const Options& options,
                                          bool bInBatch);

// Logs the session in; says why on the console when it cannot.
int ConnectSession(Session& session, Console& console, const FtpAddress& address, const Login& login, bool bPassive);

// What runs on a connected session: the session, its console and watch, the
// retry count and what standard input held (empty unless it was read).
struct ConnectedRun {
    Session& session;
    Console& console;
    Watch& watch;
    DWORD retries;
    const std::string& stdinData;
};

// The frame of one run of ariv on an FTP server: the login found, standard
// input read when bReadsInput, one session made and logged in on the
// watch's helper thread, then work; its answer is the exit status.
int RunOnConnectedSession(const Options& options, const FtpAddress& address, bool bReadsInput,
                          const std::function<int(ConnectedRun&)>& work);

// Runs one prepared command on the connected session; its errors are cleared first.
int RunPreparedCommand(const PreparedCommand& prepared, Session& session, Console& console, Watch& watch, DWORD retries,
                       const std::string& stdinData);

// All of standard input, at most maxBytes (more: false, like a read error).
bool ReadStandardInput(std::string* pData, size_t maxBytes = SIZE_MAX);

// The hidden command of the shell completion: ariv ftp://HOST __complete PREFIX.
constexpr const char* kCompleteCommand = "__complete";
int RunRemoteCompletion(const Invocation& invocation, const FtpAddress& address);
int RunFtpBatch(const Invocation& invocation, const FtpAddress& address);
