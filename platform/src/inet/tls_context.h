// tls_context.h - the process's TLS client context: TLS 1.2 or later, and the
// authorities to trust (the system's store, or DOZ_ARIV32_CA_FILE).
#pragma once

#include <memory>
#include <cstddef>
#include <string>

struct ssl_ctx_st;
struct ssl_session_st;

namespace inet {

struct TlsContext {
    std::shared_ptr<ssl_ctx_st> ctx;
    // Why no certificate can verify (a CA file that cannot be read), or empty.
    std::string trustProblem;
};

// The context for the current settings (tls_settings.h), made once per CA
// file and shared. Throws NetError ERROR_INTERNET_SECURITY_CHANNEL_ERROR when
// the library cannot make one.
TlsContext ClientContext();

// A TLS session to resume (the same type as tls_channel.h's).
using TlsSession = std::shared_ptr<ssl_session_st>;

// The sessions of verified control connections, the last one per server (the
// name it was reached by and its port, as in "example.org:21"), so that a
// new control connection to a server the process already spoke TLS with
// resumes it instead of making a full handshake; only a session whose
// certificate verified is kept, so a resumption never skips a check the
// full handshake would make. Forgotten with the context (another CA file);
// at most kMaxKeptSessions servers, the oldest forgotten first. Thread-safe.
constexpr size_t kMaxKeptSessions = 64;
TlsSession ResumableSession(const std::string& server);
void KeepResumableSession(const std::string& server, TlsSession session);

}  // namespace inet
