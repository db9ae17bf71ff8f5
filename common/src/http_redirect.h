// http_redirect.h - the one redirect of the HTTP download: where the
// response's "Location: " line points, and which names may go into a request.
#pragma once

#include <win/afxinet.h>

#include <string>

// A name goes into a request line: it must fit its 256-byte buffer and hold
// nothing that could end the line or smuggle a header in.
bool IsRequestName(const std::string& name);

struct RedirectTarget {
    std::string server;
    std::string object;
    INTERNET_PORT port = 0;
    bool secure = false;  // https: followed over TLS, the certificate verified
};

// The target of the "Location: " line of a response's raw headers, resolved
// against the first request: a path alone keeps its server and port,
// "//server/..." keeps its scheme; a fragment ("#...") is left out. http and
// https are followed (the move of a site to https is the everyday redirect);
// any user name and password are dropped. False when there is no such line,
// its target is no http or https URL, or its server or object is no request
// name.
bool FindRedirectTarget(const std::string& headers, const std::string& server, INTERNET_PORT port,
                        RedirectTarget* pTarget);
