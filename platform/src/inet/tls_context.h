// tls_context.h - the process's TLS client context: TLS 1.2 or later, and the
// authorities to trust (the system's store, or DOZ_ARIV32_CA_FILE).
#pragma once

#include <memory>
#include <string>

struct ssl_ctx_st;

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

}  // namespace inet
