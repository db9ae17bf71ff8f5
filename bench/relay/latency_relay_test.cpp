// latency_relay_test - the benchmarks' latency relay measures only if it
// delays what it should, by what it should, and changes no byte: a raw FTP
// client through it to pyftpdlib, timing the greeting, a command's round trip
// and transfers both ways over PASV and EPSV (both replies rewritten).
#include "latency_relay.h"

#include "ftp_test_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

using benchrelay::LatencyRelay;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// At 100 ms the greeting must take at least 200 ms and each command at least 100 ms.
constexpr milliseconds kRtt{100};
// 4 MiB is 64 reads of 64 KiB, enough for a per-read pause to show in the timing.
constexpr size_t kFileBytes = 4u << 20;

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// A blocking socket to 127.0.0.1:port whose every read and write gives up
// after 10 s, so that no step of the test can hang.
int Connect(uint16_t port) {
    // The timeouts make a stalled recv or send fail after 10 s, which the callers here see as a
    // connection that ended.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A fixed seed gives the same bytes on every run, and the two seeds give two different files.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

class RawFtp {
public:
    explicit RawFtp(uint16_t port) : m_fd(Connect(port)) {}
    ~RawFtp() { ::close(m_fd); }
    bool ok() const { return m_fd >= 0; }

    // One whole reply's last line ("" when the connection ends first).
    std::string Reply() {
        for (;;) {
            const size_t end = m_in.find('\n');
            if (end != std::string::npos) {
                std::string line = m_in.substr(0, end);
                m_in.erase(0, end + 1);
                // A line with a space after its code ends the reply, and continuation lines are
                // skipped.
                if (line.size() >= 4 && line[3] == ' ') return line;
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // Zero, an error, or the 10 s timeout all give "".
            if (n <= 0) return "";
            m_in.append(buffer, static_cast<size_t>(n));
        }
    }
    std::string Command(const std::string& line) {
        const std::string out = line + "\r\n";
        if (::send(m_fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) return "";
        return Reply();
    }

private:
    int m_fd;
    std::string m_in;
};

// The data port a passive reply names, or 0.
uint16_t PassivePort(const std::string& reply, std::string* address) {
    unsigned v[6];
    if (reply.rfind("227", 0) == 0) {
        const size_t open = reply.find('(');
        if (open == std::string::npos ||
            std::sscanf(reply.c_str() + open, "(%u,%u,%u,%u,%u,%u)", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) {
            return 0;
        }
        *address = std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
                   std::to_string(v[3]);
        return static_cast<uint16_t>(v[4] * 256 + v[5]);
    }
    const size_t open = reply.find("(|||");
    address->clear();
    // stoul reads the digits after "(|||" and stops at the closing '|'.
    return open == std::string::npos ? 0 : static_cast<uint16_t>(std::stoul(reply.substr(open + 4)));
}

std::string ReadAll(int fd) {
    std::string all;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, static_cast<size_t>(n));
    return all;
}

TEST(LatencyRelay, DelaysEachWayAndConnectsAsTcpDoesThroughRewrittenPassiveReplies) {
    const auto server = testsupport::FtpServer::Pyftpdlib();
    const std::string original = RandomBytes(kFileBytes, 1), uploaded = RandomBytes(kFileBytes, 2);
    server->MakeFile("down.bin", original);
    LatencyRelay::Options options;
    options.serverPort = server->port();
    options.rtt = kRtt;
    LatencyRelay relay(options);
    const double rtt = static_cast<double>(kRtt.count());
    // Only the upper bounds get slack, because the relay's delay only ever adds time.
    const double slack = 900;  // generous: a loaded machine is slow, never fast

    Clock::time_point start = Clock::now();
    RawFtp ftp(relay.port());
    ASSERT_TRUE(ftp.ok());
    EXPECT_EQ(ftp.Reply().substr(0, 3), "220");
    const double greeting = Ms(start);
    // 1.5 RTT before the server sees the connection, plus half an RTT for the greeting back.
    EXPECT_GE(greeting, 2 * rtt) << "SYN, SYN-ACK, ACK, then the greeting's own way back";
    EXPECT_LT(greeting, 2 * rtt + slack);

    start = Clock::now();
    EXPECT_EQ(ftp.Command("NOOP").substr(0, 3), "200");
    const double noop = Ms(start);
    EXPECT_GE(noop, rtt);
    EXPECT_LT(noop, rtt + slack);
    EXPECT_EQ(ftp.Command("USER " + std::string(testsupport::kUser)).substr(0, 3), "331");
    EXPECT_EQ(ftp.Command("PASS " + std::string(testsupport::kPassword)).substr(0, 3), "230");
    EXPECT_EQ(ftp.Command("TYPE I").substr(0, 3), "200");
    // Discards the login counts, so the last Take holds only the transfers. This connection was
    // already counted here, which is why controlConnections is 0 later.
    relay.Take();

    // Download over PASV: the reply names the relay, which forwards to the
    // server's port; the file comes whole, a delay line's time, not a pause
    // per read (64 reads of 64 KiB would take 3.2 s more at a half trip each).
    std::string address;
    const uint16_t pasvPort = PassivePort(ftp.Command("PASV"), &address);
    // The rewritten reply names the relay's own default listen address.
    EXPECT_EQ(address, "127.0.0.1");
    ASSERT_NE(pasvPort, 0);
    start = Clock::now();
    // Connects before sending RETR, as a passive client does; the relay reaches the server 1.5 RTT
    // later.
    const int down = Connect(pasvPort);
    ASSERT_GE(down, 0);
    EXPECT_EQ(ftp.Command("RETR down.bin").substr(0, 1), "1");  // 125 or 150
    const std::string received = ReadAll(down);
    ::close(down);
    const double downloadMs = Ms(start);
    EXPECT_EQ(ftp.Reply().substr(0, 3), "226");
    EXPECT_TRUE(received == original) << "received " << received.size() << " bytes, other than sent";
    // The 1.5 s allowance lies well below the 3.2 s that a pause per read would add.
    EXPECT_GE(downloadMs, 2 * rtt);
    EXPECT_LT(downloadMs, 2 * rtt + 1500);

    // Upload over EPSV.
    const uint16_t epsvPort = PassivePort(ftp.Command("EPSV"), &address);
    ASSERT_NE(epsvPort, 0);
    const int up = Connect(epsvPort);
    ASSERT_GE(up, 0);
    EXPECT_EQ(ftp.Command("STOR up.bin").substr(0, 1), "1");
    EXPECT_EQ(::send(up, uploaded.data(), uploaded.size(), MSG_NOSIGNAL), static_cast<ssize_t>(uploaded.size()));
    ::shutdown(up, SHUT_WR);
    ReadAll(up);
    ::close(up);
    EXPECT_EQ(ftp.Reply().substr(0, 3), "226");
    std::ifstream stored(server->Local("up.bin"), std::ios::binary);
    std::stringstream content;
    content << stored.rdbuf();
    EXPECT_TRUE(content.str() == uploaded) << "stored " << content.str().size() << " bytes, other than sent";

    const LatencyRelay::Counts counts = relay.Take();
    EXPECT_EQ(counts.Verbs(), "PASV RETR EPSV STOR");
    EXPECT_EQ(counts.controlConnections, 0u);
    // One relayed data connection per transfer, each reached through a rewritten reply.
    EXPECT_EQ(counts.dataConnections, 2u);
    EXPECT_EQ(counts.rewrites, 2u);
    EXPECT_EQ(counts.handshakes, 0u);
    // Each passive reply got a new one-shot listener, so the two ports differ.
    EXPECT_NE(pasvPort, epsvPort);
}

TEST(LatencyRelay, CountsConnectionsAndMasksThePassword) {
    const auto server = testsupport::FtpServer::Pyftpdlib();
    LatencyRelay::Options options;
    options.serverPort = server->port();
    options.rtt = milliseconds(10);
    LatencyRelay relay(options);
    // Two logins, each with its own control connection and Link.
    for (int i = 0; i < 2; ++i) {
        RawFtp ftp(relay.port());
        ASSERT_TRUE(ftp.ok());
        EXPECT_EQ(ftp.Reply().substr(0, 3), "220");
        EXPECT_EQ(ftp.Command("USER " + std::string(testsupport::kUser)).substr(0, 3), "331");
        EXPECT_EQ(ftp.Command("PASS " + std::string(testsupport::kPassword)).substr(0, 3), "230");
    }
    const LatencyRelay::Counts counts = relay.Take();
    EXPECT_EQ(counts.controlConnections, 2u);
    ASSERT_EQ(counts.commands.size(), 4u);
    // Index 1 is the first login's PASS, stored masked.
    EXPECT_EQ(counts.commands[1], "PASS ****");
    EXPECT_EQ(relay.Take().Connections(), 0u) << "Take starts the counts over";
}

}  // namespace
