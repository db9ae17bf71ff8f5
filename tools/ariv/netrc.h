// netrc.h - logins and passwords from the user's ~/.netrc.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One "machine" entry, or the "default" entry (bDefault, no name).
struct NetrcMachine {
    std::string name;
    bool bDefault = false;
    std::optional<std::string> login;
    std::optional<std::string> password;
};

// The entries of a .netrc text, in order. Tokens are separated by blanks
// and line ends; a token may be "quoted" (with \ escapes). "macdef" bodies
// (up to an empty line) and "account" values are skipped.
std::vector<NetrcMachine> ParseNetrc(std::string_view text);

// The entry for a host: the first machine of that name (whose login is the
// given user, when one is given), else the default entry; none otherwise.
std::optional<NetrcMachine> FindNetrcMachine(const std::vector<NetrcMachine>& machines, std::string_view host,
                                             const std::optional<std::string>& user);

enum class NetrcState {
    kMissing,  // no file: nothing to say
    kUnsafe,   // others may read or change it, or another user owns it: ignored
    kBroken,   // not a readable regular file of sane size: ignored
    kLoaded,
};

struct NetrcFile {
    NetrcState state = NetrcState::kMissing;
    std::string path;
    std::string why;  // for kUnsafe and kBroken
    std::vector<NetrcMachine> machines;
};

// Reads $HOME/.netrc (else the account's home folder). A file that its
// owner alone may read and write is the only one trusted with passwords.
NetrcFile LoadNetrc();
