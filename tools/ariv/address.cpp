// address.cpp - parsing the server addresses.
#include "address.h"

#include <strings.h>
#include <cctype>
#include <optional>

namespace {

constexpr std::string_view kFtpPrefix = "ftp://";
constexpr std::string_view kHttpPrefix = "http://";
// The session keeps server names and objects in 256-byte buffers.
constexpr size_t kMaxNameLength = 255;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Space, the C0 controls and DEL count; bytes from 0x80 up pass.
bool HasControlOrSpace(std::string_view text) {
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) return true;
    }
    return false;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%40" and the like decoded; false for a broken escape.
bool PercentDecode(std::string_view text, std::string* pDecoded) {
    pDecoded->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            pDecoded->push_back(text[i]);
            continue;
        }
        // A '%' needs two more characters: in "a%4" the '%' stands at 1, and 1 + 2 is not below
        // the size 3, so it fails.
        if (i + 2 >= text.size()) return false;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        // Two digits make one byte: "%40" gives 4 * 16 + 0 = 64, an '@'. Any byte, a control or
        // NUL included, can come out.
        pDecoded->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

bool IsNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
}

bool IsIpv6Character(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.'; }

struct HostPort {
    std::string host;
    std::optional<uint16_t> port;
};

Result<uint16_t> ParsePort(std::string_view text) {
    // At most five digits keep value far from overflow (99999 at most) before the range test
    // below. "" and "+21" fail, and "00021" gives 21.
    if (text.empty() || text.size() > 5) return Result<uint16_t>::Fail("the port must be a number from 1 to 65535");
    unsigned value = 0;
    for (const char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return Result<uint16_t>::Fail("the port must be a number from 1 to 65535");
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return Result<uint16_t>::Fail("the port must be a number from 1 to 65535");
    return Result<uint16_t>::Ok(static_cast<uint16_t>(value));
}

// HOST[:PORT] or [IPV6][:PORT].
Result<HostPort> ParseHostPort(std::string_view text) {
    HostPort parsed;
    std::string_view rest;
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos) return Result<HostPort>::Fail("an IPv6 address lacks its closing ']'");
        // The host lies between '[' and the first ']': "[::1]:2121" gives "::1" and leaves
        // ":2121". "[]" gives an empty host, which is rejected below.
        parsed.host = std::string(text.substr(1, close - 1));
        for (const char c : parsed.host) {
            if (!IsIpv6Character(c)) return Result<HostPort>::Fail("'" + parsed.host + "' is no IPv6 address");
        }
        rest = text.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') return Result<HostPort>::Fail("unexpected text after the IPv6 address");
    } else {
        // Without brackets the first ':' ends the host. So an unbracketed "fe80::1" leaves "::1",
        // whose port text ":1" fails as no number.
        const size_t colon = text.find(':');
        parsed.host = std::string(text.substr(0, colon));
        for (const char c : parsed.host) {
            if (!IsNameCharacter(c)) return Result<HostPort>::Fail("'" + parsed.host + "' is no server name");
        }
        rest = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    }
    if (parsed.host.empty()) return Result<HostPort>::Fail("the address names no server");
    if (parsed.host.size() > kMaxNameLength) return Result<HostPort>::Fail("the server name is too long");
    if (!rest.empty()) {
        // In both branches rest starts with ':', which substr(1) drops before the digits are read.
        const Result<uint16_t> port = ParsePort(rest.substr(1));
        if (!port) return Result<HostPort>::Fail(port.problem());
        parsed.port = port.value();
    }
    return Result<HostPort>::Ok(std::move(parsed));
}

}  // namespace

Scheme SchemeOf(std::string_view text) {
    if (StartsWithNoCase(text, kFtpPrefix)) return Scheme::kFtp;
    if (StartsWithNoCase(text, kHttpPrefix)) return Scheme::kHttp;
    return Scheme::kNone;
}

Result<FtpAddress> ParseFtpAddress(std::string_view text) {
    using R = Result<FtpAddress>;
    if (!StartsWithNoCase(text, kFtpPrefix)) return R::Fail("an FTP address starts with ftp://");
    std::string_view rest = text.substr(kFtpPrefix.size());
    const size_t slash = rest.find('/');
    if (slash != std::string_view::npos) {
        if (slash + 1 != rest.size()) {
            return R::Fail("the FTP address takes no path: give paths to the command");
        }
        rest = rest.substr(0, slash);
    }
    // This checks the raw text. The decoded user name is checked again because "%20" or "%0A" only
    // becomes a space or a control after decoding.
    if (HasControlOrSpace(rest)) return R::Fail("the address holds a space or a control character");
    FtpAddress address;
    const size_t at = rest.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = rest.substr(0, at);
        // The ':' test runs on the undecoded text, so "a%3Ab" passes and becomes the user name
        // "a:b".
        if (userInfo.find(':') != std::string_view::npos) {
            return R::Fail("a password never goes on the command line: use ARIV_PASSWORD, ~/.netrc or the prompt");
        }
        if (!PercentDecode(userInfo, &address.user)) return R::Fail("the user name holds a broken %-escape");
        if (address.user.empty()) return R::Fail("the user name before '@' is empty");
        if (HasControlOrSpace(address.user)) return R::Fail("the user name holds a space or a control character");
        rest = rest.substr(at + 1);
    }
    const Result<HostPort> hostPort = ParseHostPort(rest);
    if (!hostPort) return R::Fail(hostPort.problem());
    address.host = hostPort.value().host;
    address.port = hostPort.value().port.value_or(21);
    return R::Ok(std::move(address));
}

Result<HttpAddress> ParseHttpAddress(std::string_view text) {
    using R = Result<HttpAddress>;
    if (!StartsWithNoCase(text, kHttpPrefix)) return R::Fail("an HTTP address starts with http://");
    std::string_view rest = text.substr(kHttpPrefix.size());
    if (HasControlOrSpace(rest)) return R::Fail("the address holds a space or a control character: write it as %20");
    const size_t slash = rest.find('/');
    // The authority runs to the first '/', or to the end when there is none. An '@' after that
    // slash belongs to the object and is allowed.
    const std::string_view authority = rest.substr(0, slash);
    if (authority.find('@') != std::string_view::npos) {
        return R::Fail("the HTTP download sends no user name or password");
    }
    HttpAddress address;
    if (slash != std::string_view::npos) address.object = std::string(rest.substr(slash));
    const size_t fragment = address.object.find('#');
    if (fragment != std::string::npos) address.object.resize(fragment);  // never sent
    if (address.object.size() > kMaxNameLength) return R::Fail("the object is longer than 255 characters");
    const Result<HostPort> hostPort = ParseHostPort(authority);
    if (!hostPort) return R::Fail(hostPort.problem());
    address.host = hostPort.value().host;
    address.port = hostPort.value().port.value_or(80);
    return R::Ok(std::move(address));
}

std::string HostAndPort(const std::string& host, uint16_t port) {
    // A ':' in the host marks IPv6, since ParseHostPort lets one into a host only between
    // brackets: ("::1", 21) gives "[::1]:21", and ("h", 80) gives "h:80".
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}
