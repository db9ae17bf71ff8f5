// session_http.cpp - the session's factory of HTTP connections. Kept apart
// from session.cpp so that a program using only FTP does not link HTTP.
#include "session_core.h"

CHttpConnection* CInternetSession::GetHttpConnection(const char* pstrServer, INTERNET_PORT nPort,
                                                     const char* /*pstrUserName*/, const char* /*pstrPassword*/) {
    if (Core()->IsClosed()) throw CInternetException(ERROR_INVALID_HANDLE, "the internet session is closed");
    if (pstrServer == nullptr || *pstrServer == '\0') throw CInternetException(ERROR_INTERNET_INVALID_URL);
    for (const char* p = pstrServer; *p; ++p) {
        if (static_cast<unsigned char>(*p) < 32) {
            throw CInternetException(ERROR_INTERNET_INVALID_URL, "control character in the server name");
        }
    }
    const INTERNET_PORT port = nPort == INTERNET_INVALID_PORT_NUMBER ? INTERNET_DEFAULT_HTTP_PORT : nPort;
    return new CHttpConnection(Core(), pstrServer, port);
}
