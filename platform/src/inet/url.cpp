// url.cpp - AfxParseURL: splits "scheme://[user[:pass]@]server[:port]/object"
// for the schemes the client speaks (http, https, ftp).
#include "http_message.h"

#include <win/afxinet.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

using base::EqualsNoCase;
using inet::http::IsBlankOrControl;

struct Scheme {
    std::string_view name;
    DWORD service;
    INTERNET_PORT defaultPort;
};

constexpr Scheme kSchemes[] = {
    {"http", AFX_INET_SERVICE_HTTP, INTERNET_DEFAULT_HTTP_PORT},
    {"https", AFX_INET_SERVICE_HTTPS, INTERNET_DEFAULT_HTTPS_PORT},
    {"ftp", AFX_INET_SERVICE_FTP, INTERNET_DEFAULT_FTP_PORT},
};

const Scheme* FindScheme(std::string_view name) {
    for (const Scheme& s : kSchemes) {
        if (EqualsNoCase(s.name, name)) return &s;
    }
    return nullptr;
}

// "1".."65535"; an empty text keeps the scheme's default.
bool ParsePort(std::string_view text, INTERNET_PORT defaultPort, INTERNET_PORT& port) {
    if (text.empty()) {
        port = defaultPort;
        return true;
    }
    if (text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<INTERNET_PORT>(value);
    return true;
}

bool IsIpv6LiteralChar(char c) { return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.'; }

bool IsHostNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%' || u >= 0x80;
}

// Splits "host[:port]" or "[v6]:port" into the bare host and the port.
bool ParseHostAndPort(std::string_view hostport, INTERNET_PORT defaultPort, std::string& host, INTERNET_PORT& port) {
    std::string_view name;
    std::string_view portText;
    if (!hostport.empty() && hostport.front() == '[') {
        const size_t close = hostport.find(']');
        if (close == std::string_view::npos) return false;
        name = hostport.substr(1, close - 1);
        const std::string_view rest = hostport.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
        if (!rest.empty()) portText = rest.substr(1);
        if (name.find(':') == std::string_view::npos || !std::all_of(name.begin(), name.end(), IsIpv6LiteralChar)) {
            return false;
        }
    } else {
        const size_t colon = hostport.find(':');
        name = hostport.substr(0, colon);
        if (colon != std::string_view::npos) portText = hostport.substr(colon + 1);
        if (!std::all_of(name.begin(), name.end(), IsHostNameChar)) return false;
    }
    if (name.empty() || !ParsePort(portText, defaultPort, port)) return false;
    host.assign(name);
    return true;
}

}  // namespace

BOOL AfxParseURL(const char* pstrURL, DWORD& dwServiceType, std::string& strServer, std::string& strObject,
                 INTERNET_PORT& nPort) {
    dwServiceType = AFX_INET_SERVICE_UNK;
    strServer.clear();
    strObject.clear();
    nPort = INTERNET_INVALID_PORT_NUMBER;
    if (pstrURL == nullptr) return FALSE;

    // Blanks and line ends around a URL (one cut out of a header line keeps
    // its CR) are not part of it.
    const std::string_view url = inet::http::TrimBlanksAndControls(pstrURL);
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) return FALSE;
    const Scheme* scheme = FindScheme(url.substr(0, schemeEnd));
    if (scheme == nullptr) return FALSE;
    dwServiceType = scheme->service;
    // Nothing inside a URL may be a blank or a control character.
    if (std::any_of(url.begin(), url.end(), IsBlankOrControl)) return FALSE;

    const std::string_view rest = url.substr(schemeEnd + 3);
    const size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);  // credentials are not returned

    std::string host;
    INTERNET_PORT port = 0;
    if (!ParseHostAndPort(authority, scheme->defaultPort, host, port)) return FALSE;

    // The fragment names a place inside the document; it never reaches the server.
    std::string_view object = rest.substr(authorityEnd);
    object = object.substr(0, std::min(object.find('#'), object.size()));
    strServer = std::move(host);
    strObject = object.empty() || object.front() != '/' ? "/" + std::string(object) : std::string(object);
    nPort = port;
    return TRUE;
}
