// tls_strip_relay.h - the network in the middle that a session must not step
// down for: a relay on loopback between a client and an FTP server's control
// port that passes the first control connection untouched and, on every
// later one, takes AUTH TLS out of the server's FEAT reply (and, when asked,
// answers the client's AUTH itself with a refusal, as if the server no
// longer offered TLS). Once the server agrees to TLS (234) the relay passes
// the bytes on as they are. Data connections go to the server directly (its
// PASV/EPSV replies name its own ports on the same address).
//
// Bounded: at most kMaxConnections control connections are relayed (later
// ones are closed at once), and the relay stops on its own after kLifetime.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace testsupport {

class TlsStripRelay {
public:
    enum class Mode {
        StripFeat,             // later connections: FEAT lists no AUTH TLS
        StripFeatRefuseAuth,   // ... and AUTH is answered "502" by the relay
    };

    static constexpr size_t kMaxConnections = 32;
    static constexpr int kLifetimeSeconds = 120;

    // Listens on address (an IPv4 literal) at a free port and relays to
    // upstreamPort there. Throws std::runtime_error when it cannot listen.
    TlsStripRelay(const std::string& address, uint16_t upstreamPort, Mode mode);
    ~TlsStripRelay();
    TlsStripRelay(const TlsStripRelay&) = delete;
    TlsStripRelay& operator=(const TlsStripRelay&) = delete;

    uint16_t port() const { return m_port; }
    // Control connections accepted so far.
    size_t Connections() const { return m_connections.load(); }
    // FEAT lines taken out and AUTH commands refused, over all connections.
    size_t Tampered() const { return m_tampered.load(); }

private:
    void Run();

    std::string m_address;
    uint16_t m_upstreamPort;
    Mode m_mode;
    int m_listen = -1;
    int m_stop = -1;  // an eventfd that ends the thread
    uint16_t m_port = 0;
    std::atomic<size_t> m_connections{0};
    std::atomic<size_t> m_tampered{0};
    std::thread m_thread;
};

}  // namespace testsupport
