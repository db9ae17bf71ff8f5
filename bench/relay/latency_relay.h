// latency_relay.h - a network of a given round trip time (RTT) between an FTP
// client and a server on loopback, for measuring what each operation costs
// where round trips cost what they do across a real network.
//
// The relay listens on an address of its own and forwards the control
// connection and every data connection to the server. Each direction is a
// delay line: every chunk read is written half the RTT after it arrived,
// while the bytes behind it keep flowing (the throughput is not cut; at most
// Options::windowBytes wait in each direction, as a TCP window would hold).
//
// A new connection is charged as TCP charges it. The client's connect returns
// at once here, so the relay makes the server side wait instead: the server
// sees the connection 1.5 RTT after the client's connect (SYN, SYN-ACK, ACK),
// bytes the client sent meanwhile arrive no earlier than that (as if sent when
// a real connect would have returned, after one RTT), and the server's first
// bytes (the greeting) reach the client half an RTT later: 2 RTT from
// connect to greeting.
//
// Data connections go through the relay too. In clear text the relay rewrites
// the server's passive replies (227 for PASV, 229 for EPSV) to name a port of
// its own that leads to the one the server named. An encrypted control
// connection cannot be rewritten: with Options::samePorts the relay listens on
// the server's whole passive port range at its own address and forwards each
// port to the same port at the server's address. Served on ::1 in front of a
// server on 127.0.0.1, the EPSV reply (a port only) then leads every client
// through the relay with nothing rewritten.
//
// It counts what passed: connections, the command lines seen in clear text
// (the password masked), and TLS handshakes begun (a ClientHello as the first
// bytes of a connection or after AUTH on the control connection).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace benchrelay {

class LatencyRelay {
public:
    struct Options {
        std::string listenAddress = "127.0.0.1";  // a literal, IPv4 or IPv6
        std::string serverAddress = "127.0.0.1";
        uint16_t serverPort = 0;
        std::chrono::milliseconds rtt{50};
        // Bytes waiting in the delay line of one direction at most.
        size_t windowBytes = 16u << 20;
        // Nonzero: listen on these ports (inclusive) and forward each to the
        // same port of the server; passive replies are then left as they are.
        uint16_t samePortsFirst = 0;
        uint16_t samePortsLast = 0;
    };

    // What passed the relay since the last Take.
    struct Counts {
        size_t controlConnections = 0;
        size_t dataConnections = 0;
        size_t handshakes = 0;
        size_t rewrites = 0;                // passive replies rewritten
        std::vector<std::string> commands;  // "PASS ****" for the password
        size_t Connections() const { return controlConnections + dataConnections; }
        // The commands' verbs, space-separated ("USER PASS TYPE ...").
        std::string Verbs() const;
    };

    // Listens at once; throws std::runtime_error when it cannot.
    explicit LatencyRelay(const Options& options);
    ~LatencyRelay();
    LatencyRelay(const LatencyRelay&) = delete;
    LatencyRelay& operator=(const LatencyRelay&) = delete;

    uint16_t port() const { return m_port; }
    // The counts since the last call (or the start), which start over.
    Counts Take();

    class Link;
    struct Shared;

private:
    void Run();
    void Reap(bool all);

    Options m_options;
    std::shared_ptr<Shared> m_shared;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::list<std::unique_ptr<Link>> m_links;
    std::thread m_thread;
};

}  // namespace benchrelay
