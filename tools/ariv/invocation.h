// invocation.h - ariv's command line: options anywhere, "--" ends them.
#pragma once

#include "outcome.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class PickKind { kAny, kFiles, kFolders };

struct Options {
    bool bHelp = false;
    bool bVersion = false;
    bool bPassive = true;
    std::optional<uint32_t> retries;  // none: the default
    bool bQuiet = false;
    bool bVerbose = false;
    std::optional<std::string> output;  // -o FILE
    bool bLength = false;               // --length
    bool bAppend = false;               // write --append
    PickKind pick = PickKind::kAny;     // pick --files | --folders
    std::optional<std::string> tls;     // --tls=off|auto|require
    std::optional<std::string> caFile;  // --cacert FILE

    // Batch mode: -c TEXT (the commands themselves), -f FILE (their file,
    // "-" for standard input), --keep-going (run on past a failure).
    std::optional<std::string> commands;
    std::optional<std::string> commandFile;
    bool bKeepGoing = false;

    // The options given, by their long names, so each mode can refuse the
    // ones that are not its own.
    std::vector<std::string> given;
};

struct Invocation {
    Options options;
    std::vector<std::string> words;  // the address (or pick/browse), the command and its arguments
};

Result<Invocation> ParseInvocation(int argc, const char* const* argv);

// A usage problem if any of the given options is not among the allowed ones.
std::optional<std::string> RefuseOptions(const Options& options, const std::vector<std::string>& allowed,
                                         const std::string& where);
