// address.h - the server addresses ariv takes: ftp://[USER@]HOST[:PORT] and
// http://HOST[:PORT]/OBJECT.
#pragma once

#include "outcome.h"

#include <cstdint>
#include <string>
#include <string_view>

enum class Scheme { kNone, kFtp, kHttp };

// The scheme an argument starts with (case does not matter), or none.
Scheme SchemeOf(std::string_view text);

struct FtpAddress {
    std::string user;  // empty: none given
    std::string host;  // a name or an address, without brackets
    uint16_t port = 21;
};

struct HttpAddress {
    std::string host;
    uint16_t port = 80;
    std::string object = "/";  // with its leading "/", as it goes into the request
};

// A password never stands in an address; an FTP address names no path
// (paths are the command's arguments).
Result<FtpAddress> ParseFtpAddress(std::string_view text);
// No user name or password either: the download sends none.
Result<HttpAddress> ParseHttpAddress(std::string_view text);

// "host:port", with brackets around an IPv6 address.
std::string HostAndPort(const std::string& host, uint16_t port);
