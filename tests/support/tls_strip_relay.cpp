// tls_strip_relay.cpp - the relay that strips AUTH TLS from later control connections.
#include "tls_strip_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <list>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

constexpr size_t kMaxLine = 64 * 1024;  // a longer "line" is passed on as it is
constexpr int kPassMs = 200;
constexpr int kSendTimeoutSeconds = 5;

sockaddr_in Address(const std::string& address, uint16_t port) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &sin.sin_addr) != 1) {
        throw std::runtime_error("relay: not an IPv4 address: " + address);
    }
    return sin;
}

void SetSendTimeout(int fd) {
    timeval tv{kSendTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool SendAll(int fd, const std::string& data) {
    for (size_t sent = 0; sent < data.size();) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// One relayed control connection.
struct Pair {
    int client = -1;
    int server = -1;
    size_t index = 0;  // 0: the first connection, passed untouched
    bool raw = false;  // TLS began: bytes pass as they are
    std::string fromClient, fromServer;

    ~Pair() {
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
    }
};

}  // namespace

TlsStripRelay::TlsStripRelay(const std::string& address, uint16_t upstreamPort, Mode mode)
    : m_address(address), m_upstreamPort(upstreamPort), m_mode(mode) {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sin = Address(address, 0);
    socklen_t length = sizeof sin;
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 ||
        ::listen(m_listen, 16) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&sin), &length) != 0) {
        const std::string why = std::strerror(errno);
        if (m_listen >= 0) ::close(m_listen);
        throw std::runtime_error("relay: cannot listen: " + why);
    }
    m_port = ntohs(sin.sin_port);
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    if (m_stop < 0) {
        ::close(m_listen);
        throw std::runtime_error("relay: no eventfd");
    }
    m_thread = std::thread([this] { Run(); });
}

TlsStripRelay::~TlsStripRelay() {
    const uint64_t one = 1;
    if (::write(m_stop, &one, sizeof one) < 0) {
        // The thread still ends at its lifetime.
    }
    m_thread.join();
    ::close(m_stop);
    ::close(m_listen);
}

void TlsStripRelay::Run() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kLifetimeSeconds);
    std::list<Pair> pairs;
    const bool refuseAuth = m_mode == Mode::StripFeatRefuseAuth;

    // The client's lines, with AUTH refused on later connections.
    const auto fromClient = [&](Pair& pair) {
        for (size_t end; !pair.raw && (end = pair.fromClient.find('\n')) != std::string::npos;) {
            const std::string line = pair.fromClient.substr(0, end + 1);
            pair.fromClient.erase(0, end + 1);
            if (pair.index > 0 && refuseAuth && Upper(line).rfind("AUTH", 0) == 0) {
                ++m_tampered;
                if (!SendAll(pair.client, "502 AUTH is not available here\r\n")) return false;
            } else if (!SendAll(pair.server, line)) {
                return false;
            }
        }
        if (pair.raw || pair.fromClient.size() > kMaxLine) {
            const bool sent = SendAll(pair.server, pair.fromClient);
            pair.fromClient.clear();
            return sent;
        }
        return true;
    };
    // The server's lines, without AUTH among the features on later
    // connections; a 234 begins TLS, after which nothing is looked at.
    const auto fromServer = [&](Pair& pair) {
        for (size_t end; !pair.raw && (end = pair.fromServer.find('\n')) != std::string::npos;) {
            const std::string line = pair.fromServer.substr(0, end + 1);
            pair.fromServer.erase(0, end + 1);
            const size_t word = line.find_first_not_of(' ');
            if (pair.index > 0 && line[0] == ' ' && word != std::string::npos &&
                Upper(line.substr(word)).rfind("AUTH", 0) == 0) {
                ++m_tampered;
                continue;
            }
            if (line.rfind("234", 0) == 0) pair.raw = true;
            if (!SendAll(pair.client, line)) return false;
        }
        if (pair.raw || pair.fromServer.size() > kMaxLine) {
            const bool sent = SendAll(pair.client, pair.fromServer);
            pair.fromServer.clear();
            return sent && fromClient(pair);  // anything the client sent meanwhile
        }
        return true;
    };

    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> fds{{m_stop, POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const Pair& pair : pairs) {
            fds.push_back({pair.client, POLLIN, 0});
            fds.push_back({pair.server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), kPassMs) < 0 && errno != EINTR) return;
        if (fds[0].revents != 0) return;
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0 && m_connections.load() >= kMaxConnections) {
                ::close(client);
            } else if (client >= 0) {
                Pair& pair = pairs.emplace_back();
                pair.client = client;
                pair.index = m_connections++;
                pair.server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in upstream = Address(m_address, m_upstreamPort);
                if (pair.server < 0 ||
                    ::connect(pair.server, reinterpret_cast<const sockaddr*>(&upstream), sizeof upstream) != 0) {
                    pairs.pop_back();
                } else {
                    SetSendTimeout(pair.client);
                    SetSendTimeout(pair.server);
                }
            }
        }
        // The pairs polled above are the first fds.size() / 2 - 1 of the list.
        auto pair = pairs.begin();
        for (size_t i = 2; i + 1 < fds.size() && pair != pairs.end(); i += 2) {
            bool alive = true;
            char buffer[16 * 1024];
            for (const int side : {0, 1}) {
                if (!alive || (fds[i + side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const ssize_t n = ::recv(fds[i + side].fd, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    alive = false;
                } else if (side == 0) {
                    pair->fromClient.append(buffer, static_cast<size_t>(n));
                    alive = fromClient(*pair);
                } else {
                    pair->fromServer.append(buffer, static_cast<size_t>(n));
                    alive = fromServer(*pair);
                }
            }
            pair = alive ? std::next(pair) : pairs.erase(pair);
        }
    }
}

}  // namespace testsupport
