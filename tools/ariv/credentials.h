// credentials.h - the user name and password of an FTP login.
//
// The password comes from the environment variable ARIV_PASSWORD, else from
// ~/.netrc, else from a prompt without echo when standard input is a
// terminal. It never stands on the command line.
#pragma once

#include "address.h"
#include "console.h"
#include "outcome.h"

#include <string>

struct Login {
    std::string user;      // empty: anonymous
    std::string password;  // empty for anonymous: the library sends its own
    std::string source;    // where the password came from, for -v
};

// Warnings (an unsafe ~/.netrc) go to the console. Fails when a named user
// has no password from any source; without bMayPrompt the terminal is no
// source (the shell completion must never stop to ask).
Result<Login> FindLogin(const FtpAddress& address, Console& console, bool bMayPrompt = true);
