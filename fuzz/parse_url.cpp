// AfxParseURL: a URL taken gives a known scheme, a server name with nothing
// that could end it or smuggle a path, user or port in, a port of 1 to 65535
// and an object that starts with "/" and holds no blank, control byte or
// fragment; the URL written back from the parts gives the same parts; blanks
// around a URL change nothing.
#include "fuzz_support.h"

#include <win/afxinet.h>

#include <cstring>
#include <string>

namespace {

bool IsBlankOrControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
}

bool HasBlankOrControl(std::string_view s) {
    for (const char c : s) {
        if (IsBlankOrControl(c)) return true;
    }
    return false;
}

const char* SchemeOf(DWORD service) {
    switch (service) {
        case AFX_INET_SERVICE_HTTP:
            return "http";
        case AFX_INET_SERVICE_HTTPS:
            return "https";
        case AFX_INET_SERVICE_FTP:
            return "ftp";
    }
    return nullptr;
}

struct Parts {
    BOOL ok = FALSE;
    DWORD service = 0;
    std::string server;
    std::string object;
    INTERNET_PORT port = 0;

    bool operator==(const Parts&) const = default;
};

Parts Parse(const std::string& url) {
    Parts parts;
    parts.ok = AfxParseURL(url.c_str(), parts.service, parts.server, parts.object, parts.port);
    return parts;
}

void CheckTaken(const Parts& parts, const std::string& url) {
    const char* scheme = SchemeOf(parts.service);
    FUZZ_CHECK(scheme != nullptr, url);
    FUZZ_CHECK(!parts.server.empty() && !HasBlankOrControl(parts.server), url);
    FUZZ_CHECK(parts.server.find_first_of("/?#@[]") == std::string::npos, url);
    const bool v6 = parts.server.find(':') != std::string::npos;
    if (v6) FUZZ_CHECK(parts.server.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos, url);
    FUZZ_CHECK(parts.port != 0, url);
    FUZZ_CHECK(parts.object.starts_with("/") && !HasBlankOrControl(parts.object), url);
    FUZZ_CHECK(parts.object.find('#') == std::string::npos, url);

    const std::string host = v6 ? "[" + parts.server + "]" : parts.server;
    const std::string again = std::string(scheme) + "://" + host + ":" + std::to_string(parts.port) + parts.object;
    FUZZ_CHECK(Parse(again) == parts, again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A C string: the input up to its first NUL.
    std::string url(reinterpret_cast<const char*>(data), size);
    url.resize(std::strlen(url.c_str()));
    const Parts parts = Parse(url);
    if (parts.ok) {
        CheckTaken(parts, url);
    } else {
        FUZZ_CHECK(parts.server.empty() && parts.object.empty() && parts.port == 0, url);
    }
    FUZZ_CHECK(Parse(" \t" + url + "\r\n") == parts, url);
    return 0;
}
