// usage.cpp - help and version texts.
#include "usage.h"

#include "ftp_commands.h"
#include "modes.h"
#include "outcome.h"

#include <cstdio>

#ifndef ARIV_VERSION
// A build can pass ARIV_VERSION as a string. Without it, the version text reads "ariv unknown
// (DOZ_ARIV32)".
#define ARIV_VERSION "unknown"
#endif

// The text is built again on each call, and the caller decides where it goes. The command list in
// the middle comes from the same FtpCommands table the commands themselves use. Adding or changing
// a command there updates the help without touching this text.
std::string HelpText() {
    std::string text =
        "Usage: ariv [OPTIONS] ftp://[USER@]HOST[:PORT] COMMAND [ARGS]\n"
        "       ariv [OPTIONS] ftp://[USER@]HOST[:PORT] (-c COMMANDS | -f FILE | < FILE)\n"
        "       ariv [OPTIONS] http://HOST[:PORT]/OBJECT (-o FILE | --length)\n"
        "       ariv pick [--files|--folders]\n"
        "       ariv browse\n"
        "\n"
        "Manages files on an FTP server, downloads one object over HTTP, or opens\n"
        "the library's dialogs, through libDOZ_ARIV32.\n"
        "\n"
        "FTP commands:\n";
    // Each command's synopsis gets its own line, indented two spaces, in the table's order. A
    // synopsis must therefore not hold a line end of its own, or the layout breaks.
    for (const FtpCommand& command : FtpCommands()) text += std::string("  ") + command.synopsis + "\n";
    // Everything from here on is fixed text. Claims in it about options, defaults, the password
    // sources and exit statuses are not checked against the code that implements them, so they
    // must be kept in step by hand.
    text +=
        "In cp and mv, local:PATH names a local file; every other path is on the server.\n"
        "get never overwrites a local file.\n"
        "A command's own options follow its word: ls -l (type, size, date, name),\n"
        "ls -h (sizes as 1.5K, 23M), get -r and put -r (a whole folder tree).\n"
        "The last part of a path in ls, rm, get and put may be a pattern ('*.log',\n"
        "'?', '[abc]'; quote it): its matches on the server or locally; get and\n"
        "put put them into a folder. get -r and put -r create folders as needed,\n"
        "keep local files that are there, skip symbolic links and end with a summary.\n"
        "\n"
        "Batch mode runs many commands over one log-in: those of -c (';' or a line\n"
        "end between two), of -f FILE (one a line, - for standard input), or of\n"
        "standard input when no command follows the address and it is no terminal.\n"
        "Words are split as a shell splits them (quotes, backslashes, # comments;\n"
        "nothing expanded). Every command is checked before the log-in; the first\n"
        "failure (a \"no\" of exists or isdir too) stops the batch and gives its\n"
        "exit status. write reads standard input only when the commands come\n"
        "from elsewhere, and in one command of the batch.\n"
        "\n"
        "Options:\n"
        "  --passive          passive FTP data connections (the default)\n"
        "  --active           active FTP data connections\n"
        "  --retries N        try a failed FTP operation N more times (default 2)\n"
        "  --tls=MODE         FTP over TLS: off, auto (the default: when the server offers it) or require\n"
        "  --cacert FILE      trust the certificate authorities in FILE instead of the system's\n"
        "  -o, --output FILE  HTTP: store the object in FILE\n"
        "  --length           HTTP: print the object's length only\n"
        "  --append           write: append to the remote file instead of replacing it\n"
        "  -c, --commands CMDS batch: run the commands in CMDS\n"
        "  -f, --file FILE    batch: run the commands in FILE (- for standard input)\n"
        "  --keep-going       batch: run on past a failure (the exit status is still the first's)\n"
        "  --files, --folders pick: choose files only or folders only\n"
        "  -q, --quiet        no answers for exists/isdir, no progress bar\n"
        "  -v, --verbose      the session's trace on standard error (the password masked);\n"
        "                     in a batch, each command before it runs\n"
        "  -h, --help         this text (before the command: after it, -h is the command's)\n"
        "  -V, --version      the version\n"
        "\n"
        "The password comes from the environment variable ARIV_PASSWORD, else from\n"
        "~/.netrc (only when no other user may read it), else from a prompt without\n"
        "echo when standard input is a terminal. Without a user name, ariv logs in\n"
        "anonymously (or as the login ~/.netrc gives for the host).\n"
        "\n"
        "Exit status: 0 success (or yes), 1 failure (or no), 2 usage error.\n";
    return text;
}

// The build's version string sits between "ariv " and the library's name, and a newline ends the
// line.
std::string VersionText() { return std::string("ariv ") + ARIV_VERSION + " (DOZ_ARIV32)\n"; }

// The caller's text goes to standard error with an "ariv: " prefix, followed by a pointer to
// --help. For example, UsageProblem("no command") prints "ariv: no command" and then "Try 'ariv
// --help' for more information." Returning kExitUsage lets a caller end with "return
// UsageProblem(...)".
int UsageProblem(const std::string& text) {
    std::fprintf(stderr, "ariv: %s\nTry 'ariv --help' for more information.\n", text.c_str());
    return kExitUsage;
}
