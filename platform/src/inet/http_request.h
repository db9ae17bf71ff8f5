// http_request.h - the state behind a CHttpFile: the request as it will be
// sent and, once sent, its connection and the response being read.
#pragma once

#include "http_message.h"
#include "session_core.h"

#include <win/afxinet.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct CHttpFile::Impl {
    // What OpenRequest fixed.
    std::shared_ptr<inet::SessionCore> session;
    std::string server;  // bare host name or address, no brackets
    INTERNET_PORT port = INTERNET_DEFAULT_HTTP_PORT;
    bool secure = false;  // https: TLS with the certificate verified
    std::string verb;
    std::string target;   // request target, already escaped
    std::string version;  // "HTTP/1.1"
    inet::http::RequestHeaders headers;

    // The exchange, once SendRequest ran.
    inet::Socket socket;
    std::unique_ptr<inet::BufferedReader> reader;
    // The session may shut the socket down from another thread when it is
    // closed; the descriptor is withdrawn here under the lock before closing.
    struct ShutdownHandle {
        std::mutex mutex;
        int fd = -1;
    };
    std::shared_ptr<ShutdownHandle> shutdownHandle;
    uint64_t registration = 0;  // in the session's list of live connections
    std::optional<inet::http::ResponseHead> response;
    std::optional<inet::http::BodyReader> body;
    // A failure met after part of a read was filled: that part is handed out
    // first, the failure comes with the next read.
    std::optional<inet::NetError> pendingFailure;
    inet::DataPace bodyPace;     // the body must move at a data connection's pace
    uint64_t contentLength = 0;  // declared by the response, 0 when unknown
    bool closed = false;

    // Connects (on https with TLS, the certificate verified), sends the request (with extra header lines and an
    // optional body) and reads the response head. Throws inet::NetError.
    void Exchange(const inet::http::RequestHeaders& sendHeaders, std::string_view payload);
    // Encrypts the connected socket; throws inet::NetError (tls_channel.h).
    void StartTls(const inet::Options& options);
    // Fills buf up to n bytes or to the end of the body. Throws inet::NetError.
    size_t ReadBody(void* buf, size_t n);
    // Closes the connection (50/51) and leaves the session's list. Never throws.
    void ReleaseConnection() noexcept;
    // Forgets the exchange: connection, response and body.
    void DropExchange() noexcept;
};
