// tls_context.cpp - the shared client context of OpenSSL.
#include "tls_context.h"

#include "socket.h"
#include "tls_settings.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace inet {

namespace {

// The context lives as long as the process: freeing it from a static
// destructor could come after OpenSSL's own clean-up at exit.
struct Cache {
    std::mutex mutex;
    std::string caFile;  // what context was made for
    TlsContext context;
    // Resumable sessions by server, the oldest first (ResumableSession).
    std::vector<std::pair<std::string, TlsSession>> sessions;
};
Cache& TheCache() {
    static Cache* cache = new Cache;
    return *cache;
}

std::string LastOpenSslError() {
    char text[256] = "unknown reason";
    if (const unsigned long code = ERR_peek_last_error()) ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

TlsContext MakeContext(const std::string& caFile) {
    // OpenSSL keeps random generators and error queues per thread and frees
    // them when the thread ends; a worker's must be gone before its handle
    // says it ended, or a host that exits right after finds them unfreed.
    win::AtThreadEnd(OPENSSL_thread_stop);
    std::shared_ptr<ssl_ctx_st> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!ctx || SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1) {
        throw NetError(ERROR_INTERNET_SECURITY_CHANNEL_ERROR, "no TLS context: " + LastOpenSslError());
    }
    // Writes may end part way (the socket is non-blocking) and resume from a
    // buffer that moved; reads take whole socket buffers, not record headers.
    SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_read_ahead(ctx.get(), 1);
    TlsContext context{ctx, {}};
    if (!caFile.empty()) {
        if (SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr) != 1) {
            context.trustProblem = "the CA file '" + caFile + "' could not be read (" + LastOpenSslError() + ")";
        }
    } else if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
        context.trustProblem = "the system's trust store could not be read (" + LastOpenSslError() + ")";
    }
    return context;
}

}  // namespace

TlsContext ClientContext() {
    const std::string caFile = CurrentTlsSettings().caFile;
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (!cache.context.ctx || caFile != cache.caFile) {
        cache.context = MakeContext(caFile);
        cache.caFile = caFile;
        cache.sessions.clear();  // checked against other authorities
    }
    return cache.context;
}

TlsSession ResumableSession(const std::string& server) {
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    for (const auto& [name, session] : cache.sessions) {
        if (name == server) return session;
    }
    return nullptr;
}

void KeepResumableSession(const std::string& server, TlsSession session) {
    if (!session) return;
    Cache& cache = TheCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    std::erase_if(cache.sessions, [&](const auto& kept) { return kept.first == server; });
    if (cache.sessions.size() >= kMaxKeptSessions) cache.sessions.erase(cache.sessions.begin());
    cache.sessions.emplace_back(server, std::move(session));
}

}  // namespace inet
