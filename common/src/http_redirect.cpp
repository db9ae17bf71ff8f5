// http_redirect.cpp - the target of the HTTP download's redirect.
#include "http_redirect.h"

#include "paths.h"

namespace {

constexpr char kLocation[] = "Location: ";

}  // namespace

// Rejects a name of kServerPathSize bytes or more, or one holding any control byte below 0x20 or
// DEL, so a CR or LF can never end the request line early; each byte is read as unsigned, so bytes
// above 0x7F pass.
bool IsRequestName(const std::string& name) {
    if (name.size() >= kServerPathSize) return false;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

bool FindRedirectTarget(const std::string& headers, const std::string& server, INTERNET_PORT port,
                        RedirectTarget* pTarget) {
    const size_t at = headers.find(kLocation);
    if (at == std::string::npos) return false;
    // sizeof counts the terminating NUL, hence the minus one: for "Location: /a\r\n" the target
    // starts at "/a".
    std::string target = headers.substr(at + sizeof(kLocation) - 1);
    const size_t lineEnd = target.find('\n');
    if (lineEnd != std::string::npos && lineEnd > 0) target.resize(lineEnd);
    if (!target.empty() && target.back() == '\r') target.pop_back();

    // One leading slash is a path on the first request's server; "//" goes to the URL branch. For
    // example, "/a/b#top" gives the object "/a/b".
    if (target.size() >= 1 && target[0] == '/' && (target.size() < 2 || target[1] != '/')) {
        pTarget->server = server;
        pTarget->port = port;
        // The fragment names a place inside the document and never reaches
        // the server, as AfxParseURL leaves it out of a URL's object.
        pTarget->object = target.substr(0, target.find('#'));
    } else {
        if (target.compare(0, 2, "//") == 0) target = "http:" + target;
        DWORD dwService = 0;
        if (!AfxParseURL(target.c_str(), dwService, pTarget->server, pTarget->object, pTarget->port)) return false;
        // Any other service AfxParseURL recognises, such as ftp, ends the redirect.
        if (dwService != AFX_INET_SERVICE_HTTP && dwService != AFX_INET_SERVICE_HTTPS) return false;
        pTarget->secure = dwService == AFX_INET_SERVICE_HTTPS;
    }
    // Both branches end in this check, so a parsed server or object with control bytes is refused
    // too.
    return IsRequestName(pTarget->server) && IsRequestName(pTarget->object);
}
