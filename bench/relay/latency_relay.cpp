// latency_relay.cpp - the delay lines, the connection set-up charge and the
// passive reply rewrite of the latency relay.
#include "latency_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace benchrelay {

namespace {

using Clock = std::chrono::steady_clock;

// Each recv in a Link's reader asks for at most this many bytes, so no queued chunk exceeds 64
// KiB.
constexpr size_t kReadChunk = 64 * 1024;
// A control line longer than this is passed on as it is, unparsed.
constexpr size_t kMaxLine = 64 * 1024;
// A rewritten passive reply's port waits this long for its one connection.
constexpr auto kDataListenerLife = std::chrono::seconds(60);
// How often the accepting thread looks for finished connections.
constexpr int kReapMs = 500;
// This is the content-type byte of a TLS handshake record. A connection whose first client bytes
// start with it is counted as a handshake begun.
constexpr unsigned char kTlsHandshakeRecord = 0x16;

struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
};

// An IPv4 literal is tried first, then IPv6, and names are not resolved, so "localhost" throws.
// For example, "::1" with port 21 gives AF_INET6 with length sizeof(sockaddr_in6), and the port is
// stored in network order.
Address MakeAddress(const std::string& literal, uint16_t port) {
    Address a;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
    if (::inet_pton(AF_INET, literal.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        a.length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, literal.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        a.length = sizeof(sockaddr_in6);
    } else {
        throw std::runtime_error("not an address literal: " + literal);
    }
    return a;
}

// A listening socket at address:port (0: any free port), or -1.
int Listen(const std::string& address, uint16_t port, int backlog) {
    const Address a = MakeAddress(address, port);
    // The socket takes the family of the parsed literal, so both IPv4 and IPv6 listen addresses
    // work.
    const int fd = ::socket(a.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // On either failure the socket is closed, so the caller gets -1 and owns no descriptor.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) != 0 || ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads back the port the kernel chose when Listen was given port 0. It returns 0 when getsockname
// fails, and callers treat 0 as no port.
uint16_t LocalPort(int fd) {
    sockaddr_storage s{};
    socklen_t length = sizeof s;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &length) != 0) return 0;
    return s.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&s)->sin6_port)
                                   : ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port);
}

// Turns off Nagle so that a short command or reply leaves at once, and the only delay is the
// relay's own.
void NoDelay(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Repeats send over partial writes until every byte is out. MSG_NOSIGNAL turns a closed peer into
// an error return instead of SIGPIPE. It returns false on any error other than EINTR, or on a
// zero-byte send.
bool SendAll(int fd, const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Returns the text before the first space, upper-cased: "pass secret" gives "PASS", and a line
// with no space is taken whole.
std::string Verb(const std::string& line) {
    std::string verb = line.substr(0, line.find(' '));
    for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return verb;
}

}  // namespace

// State shared by the relay, its accepting thread and every Link. The mutex guards the listener
// list and the counts, and the eventfd wakes Run's poll. It is held by shared_ptr so each Link
// keeps it alive.
struct LatencyRelay::Shared {
    struct Listener {
        int fd = -1;
        uint16_t serverPort = 0;  // where a connection accepted here goes
        bool control = false;
        bool oneShot = false;  // a rewritten passive reply's port: one connection
        // Only used for one-shot listeners: Run closes one that is still unaccepted after this
        // time.
        Clock::time_point expires;
    };

    Options options;
    int wake = -1;  // an eventfd: stop, or a listener was added
    std::mutex mutex;
    Counts counts;
    std::vector<Listener> listeners;

    // Runs on a Link's server-reader thread when a passive reply is rewritten. The eventfd write
    // makes Run's poll return so the new socket is polled at once, not after up to kReapMs.
    void Add(const Listener& listener) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            listeners.push_back(listener);
        }
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    // A port of the relay's own for one data connection to the server's
    // serverPort, or 0 when none can be made.
    uint16_t DataPort(uint16_t serverPort) {
        // Port 0 lets the kernel choose a free port, and a backlog of 1 suits the single
        // connection expected.
        const int fd = Listen(options.listenAddress, 0, 1);
        if (fd < 0) return 0;
        Add({fd, serverPort, false, true, Clock::now() + kDataListenerLife});
        return LocalPort(fd);
    }

    // Applies a change to counts under the mutex, so readers on many threads never race each other
    // or Take.
    template <typename Change>
    void Count(Change change) {
        std::lock_guard<std::mutex> lock(mutex);
        change(counts);
    }
};

// One relayed connection: two delay lines, four threads (each direction a
// reader stamping chunks with their due time and a writer sending them then).
class LatencyRelay::Link {
public:
    // m_half is half the RTT in clock units, so 50 ms gives 25 ms each way. m_accepted is the base
    // from which the server connect is delayed.
    Link(std::shared_ptr<Shared> shared, int client, uint16_t serverPort, bool control)
        : m_shared(std::move(shared)), m_client(client), m_serverPort(serverPort), m_control(control),
          m_half(std::chrono::duration_cast<Clock::duration>(m_shared->options.rtt) / 2),
          m_accepted(Clock::now()) {
        NoDelay(m_client);
    }

    // Abort comes first so that every blocked thread wakes and returns, which keeps the joins
    // bounded. The sockets close only after no thread can use them.
    ~Link() {
        Abort();
        for (std::thread* t : {&m_upReader, &m_upWriter, &m_downReader, &m_downWriter}) {
            if (t->joinable()) t->join();
        }
        ::close(m_client);
        if (m_server >= 0) ::close(m_server);
    }

    // Only the client reader and the upstream writer start here. The writer starts the downstream
    // pair after its connect succeeds, so m_live grows by 2 now and possibly 2 later.
    void Start() {
        m_live += 2;
        m_upReader = std::thread([this] { Finish([this] { ReadClient(); }); });
        m_upWriter = std::thread([this] { Finish([this] { ConnectAndWriteServer(); }); });
    }

    bool Done() const { return m_live.load() == 0; }

    // May run on any of the four threads or in the destructor. Shutting down both sockets makes
    // blocked recv and send calls return, and the notifies wake Push, Pop and the connect wait.
    // m_serverShut is read because m_server belongs to another thread.
    void Abort() {
        m_aborted = true;
        ::shutdown(m_client, SHUT_RDWR);
        if (const int server = m_serverShut.load(); server >= 0) ::shutdown(server, SHUT_RDWR);
        for (Line* line : {&m_up, &m_down}) {
            std::lock_guard<std::mutex> lock(line->mutex);
            line->changed.notify_all();
        }
    }

private:
    struct Chunk {
        Clock::time_point due;
        std::string bytes;  // empty: the end of the stream
    };
    // A one-way delay queue; bytes is the total size of the queued chunks, used for the window
    // check.
    struct Line {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<Chunk> chunks;
        size_t bytes = 0;
    };

    // Wraps a thread body so that m_live drops however the body returns, which is what Done relies
    // on.
    template <typename Work>
    void Finish(Work work) {
        work();
        --m_live;
    }

    // Queues bytes (empty: the end) to leave at due, waiting while the line
    // holds a whole window.
    void Push(Line& line, Clock::time_point due, std::string bytes) {
        std::unique_lock<std::mutex> lock(line.mutex);
        // An empty line admits any chunk, so a chunk larger than the window cannot wait forever.
        // With the default 16 MiB window and 64 KiB reads, up to 256 chunks queue before the
        // reader blocks and stops reading, which lets TCP push back on the sender.
        line.changed.wait(lock, [&] {
            return m_aborted || line.bytes == 0 || line.bytes + bytes.size() <= m_shared->options.windowBytes;
        });
        line.bytes += bytes.size();
        line.chunks.push_back({due, std::move(bytes)});
        line.changed.notify_all();
    }

    // The next chunk once it is due; false when aborted.
    bool Pop(Line& line, Chunk& chunk) {
        // Waits without a timeout on an empty line, and until the front chunk's due time
        // otherwise; every notify re-checks. Each reader stamps arrival time plus the same half,
        // so due times never decrease along the queue.
        std::unique_lock<std::mutex> lock(line.mutex);
        for (;;) {
            if (m_aborted) return false;
            if (line.chunks.empty()) {
                line.changed.wait(lock);
                continue;
            }
            const Clock::time_point due = line.chunks.front().due;
            if (Clock::now() >= due) break;
            line.changed.wait_until(lock, due);
        }
        chunk = std::move(line.chunks.front());
        line.chunks.pop_front();
        line.bytes -= chunk.bytes.size();
        // Freeing space wakes a reader blocked in Push on a full window.
        line.changed.notify_all();
        return true;
    }

    // Reads until the end; false stops reading.
    template <typename Take>
    void ReadAll(int fd, Take take) {
        std::string buffer(kReadChunk, '\0');
        for (;;) {
            const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            // Zero is an orderly close and a negative value is an error or an Abort shutdown; both
            // end the stream, after which the caller queues the end marker.
            if (n <= 0) break;
            take(std::string(buffer.data(), static_cast<size_t>(n)));
        }
    }

    // The empty end chunk half-closes fd, which passes on the peer's close while the other
    // direction keeps flowing. A failed send aborts the whole Link.
    void Write(Line& line, int fd) {
        Chunk chunk;
        while (Pop(line, chunk)) {
            if (chunk.bytes.empty()) {
                ::shutdown(fd, SHUT_WR);
                return;
            }
            if (!SendAll(fd, chunk.bytes)) {
                Abort();
                return;
            }
        }
    }

    void ReadClient() {
        ReadAll(m_client, [&](std::string bytes) {
            // The arrival is stamped before parsing, so parse time does not add to the delay.
            const Clock::time_point arrived = Clock::now();
            WatchClient(bytes);
            // Bytes that arrive before the server connect exists wait here with due times that
            // have already passed. The writer sends them right after connecting, as if the client
            // had sent them when a real connect returned.
            Push(m_up, arrived + m_half, std::move(bytes));
        });
        Push(m_up, Clock::now() + m_half, {});
    }

    // The server learns of the connection 1.5 RTT after the client's connect.
    void ConnectAndWriteServer() {
        {
            // Only Abort makes the predicate true, so this normally sleeps until three halves
            // after the accept. With an RTT of 100 ms, the server connect starts 150 ms after the
            // accept.
            std::unique_lock<std::mutex> lock(m_up.mutex);
            m_up.changed.wait_until(lock, m_accepted + 3 * m_half, [&] { return m_aborted.load(); });
        }
        if (m_aborted) return;
        const Address a = MakeAddress(m_shared->options.serverAddress, m_serverPort);
        m_server = ::socket(a.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A failed socket or connect calls Abort, which shuts the client side so the client sees
        // its connection end.
        if (m_server < 0 || ::connect(m_server, reinterpret_cast<const sockaddr*>(&a.storage), a.length) != 0) {
            Abort();
            return;
        }
        NoDelay(m_server);
        // m_serverShut is published only after the connect, so Abort never shuts an unconnected
        // socket. The re-check covers an Abort that ran earlier and found -1.
        m_serverShut = m_server;
        if (m_aborted) ::shutdown(m_server, SHUT_RDWR);
        // This thread then stays on as the upstream writer, while two new threads carry the
        // server's bytes to the client.
        m_live += 2;
        m_downReader = std::thread([this] { Finish([this] { ReadServer(); }); });
        m_downWriter = std::thread([this] { Finish([this] { Write(m_down, m_client); }); });
        Write(m_up, m_server);
    }

    void ReadServer() {
        ReadAll(m_server, [&](std::string bytes) {
            const Clock::time_point arrived = Clock::now();
            // Only the control connection is parsed, and only until a 234 reply makes it raw.
            // EditReplies returns empty while it holds back a partial line.
            if (m_control && !m_serverRaw) bytes = EditReplies(bytes);
            if (!bytes.empty()) Push(m_down, arrived + m_half, std::move(bytes));
        });
        // A partial line still held when the server closes is delivered before the end marker.
        if (!m_serverPending.empty()) Push(m_down, Clock::now() + m_half, std::move(m_serverPending));
        Push(m_down, Clock::now() + m_half, {});
    }

    // Counts the client's command lines and the start of its TLS.
    void WatchClient(const std::string& bytes) {
        if (m_clientRaw) return;
        // A handshake is counted only at a line boundary: on a data connection's first bytes, or
        // on the control connection once AUTH was seen. bytes is never empty here, because ReadAll
        // passes on only reads with n > 0.
        if (m_clientLine.empty() && static_cast<unsigned char>(bytes[0]) == kTlsHandshakeRecord &&
            (!m_control || m_authSent)) {
            m_clientRaw = true;
            m_shared->Count([](Counts& c) { ++c.handshakes; });
            return;
        }
        // A data connection gets only the TLS check on its first chunk and is raw after it.
        if (!m_control) {
            m_clientRaw = true;  // plain data: nothing more to look at
            return;
        }
        m_clientLine += bytes;
        // Each complete line is counted with its CR stripped, while a partial line waits for the
        // next chunk. For example, "USER a\r\nPA" counts "USER a" and keeps "PA".
        for (size_t end; (end = m_clientLine.find('\n')) != std::string::npos;) {
            std::string line = m_clientLine.substr(0, end);
            m_clientLine.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const std::string verb = Verb(line);
            if (verb == "AUTH") m_authSent = true;
            if (verb == "PASS") line = "PASS ****";
            m_shared->Count([&](Counts& c) { c.commands.push_back(line); });
        }
        // An overlong partial line is dropped from parsing only; the bytes themselves are still
        // forwarded unchanged.
        if (m_clientLine.size() > kMaxLine) m_clientLine.clear();
    }

    // The server's complete reply lines, passive replies rewritten; a part
    // line waits for its end. After a 234 (TLS begins) the rest passes as is.
    std::string EditReplies(const std::string& bytes) {
        // Lines keep their "\n", so rewritten replies keep the server's line endings.
        m_serverPending += bytes;
        std::string out;
        size_t end;
        while (!m_serverRaw && (end = m_serverPending.find('\n')) != std::string::npos) {
            std::string line = m_serverPending.substr(0, end + 1);
            m_serverPending.erase(0, end + 1);
            // The 234 line itself is still emitted. The loop then stops, and the rest, which is
            // TLS, is flushed untouched below.
            if (line.rfind("234", 0) == 0) m_serverRaw = true;
            // With samePorts set, passive replies already name ports the relay listens on, so
            // nothing is rewritten.
            if (m_shared->options.samePortsFirst == 0) line = RewritePassive(line);
            out += line;
        }
        // Also flushes, unparsed, a partial line longer than kMaxLine, so a line with no newline
        // cannot grow the buffer without bound.
        if (m_serverRaw || m_serverPending.size() > kMaxLine) {
            out += m_serverPending;
            m_serverPending.clear();
        }
        return out;
    }

    // Only a final reply line, with a space after the code, is rewritten; continuation lines pass
    // as they are.
    std::string RewritePassive(const std::string& line) {
        if (line.rfind("227 ", 0) == 0) return RewritePasv(line);
        if (line.rfind("229 ", 0) == 0) return RewriteEpsv(line);
        return line;
    }

    // 227 ... (h1,h2,h3,h4,p1,p2): the relay's address and a port of its own.
    std::string RewritePasv(const std::string& line) {
        in_addr relay{};
        // The four address numbers must come from an IPv4 literal. With an IPv6 listen address,
        // PASV replies pass unchanged.
        if (::inet_pton(AF_INET, m_shared->options.listenAddress.c_str(), &relay) != 1) return line;
        // Searching from index 4 skips the reply code. In "227 Entering Passive Mode
        // (127,0,0,1,195,80).", start is the '1' after '('.
        const size_t start = line.find_first_of("0123456789", 4);
        if (start == std::string::npos) return line;
        unsigned v[6] = {};
        int used = 0;
        // %n gives the length of the six numbers, so exactly that span is replaced and the text
        // around it is kept.
        if (std::sscanf(line.c_str() + start, "%u,%u,%u,%u,%u,%u%n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                        &used) != 6 ||
            v[4] > 255 || v[5] > 255) {
            return line;
        }
        // The server port is p1*256+p2, so 195,80 gives 50000. The server's host numbers are
        // ignored; the data link connects to options.serverAddress.
        const uint16_t port = m_shared->DataPort(static_cast<uint16_t>(v[4] * 256 + v[5]));
        if (port == 0) return line;
        // s_addr is in network order, so its bytes in memory are the dotted numbers in order.
        const auto* b = reinterpret_cast<const unsigned char*>(&relay.s_addr);
        char numbers[64];
        // Splits the port into its high and low bytes: 40000 gives 156,64.
        std::snprintf(numbers, sizeof numbers, "%u,%u,%u,%u,%u,%u", b[0], b[1], b[2], b[3], port >> 8, port & 0xff);
        m_shared->Count([](Counts& c) { ++c.rewrites; });
        return line.substr(0, start) + numbers + line.substr(start + static_cast<size_t>(used));
    }

    // 229 ... (|||port|): a port of the relay's own.
    std::string RewriteEpsv(const std::string& line) {
        // The character after '(' is the delimiter and must appear three times. In "229 Entering
        // Extended Passive Mode (|||50000|)", start is the '5' and stop is the closing '|'.
        const size_t open = line.find('(');
        if (open == std::string::npos || open + 4 >= line.size()) return line;
        const char d = line[open + 1];
        if (line[open + 2] != d || line[open + 3] != d) return line;
        const size_t start = open + 4;
        const size_t stop = line.find(d, start);
        if (stop == std::string::npos || stop == start || stop - start > 5) return line;
        const unsigned long serverPort = std::strtoul(line.substr(start, stop - start).c_str(), nullptr, 10);
        if (serverPort == 0 || serverPort > 65535) return line;
        const uint16_t port = m_shared->DataPort(static_cast<uint16_t>(serverPort));
        if (port == 0) return line;
        m_shared->Count([](Counts& c) { ++c.rewrites; });
        // Only the number is replaced, so the delimiters and the text around them are kept.
        return line.substr(0, start) + std::to_string(port) + line.substr(stop);
    }

    std::shared_ptr<Shared> m_shared;
    const int m_client;
    int m_server = -1;
    // Written only by the upstream writer after its connect, and read by Abort on any thread.
    std::atomic<int> m_serverShut{-1};  // m_server once Abort may shut it
    const uint16_t m_serverPort;
    const bool m_control;
    const Clock::duration m_half;
    const Clock::time_point m_accepted;
    std::atomic<bool> m_aborted{false};
    std::atomic<int> m_live{0};
    Line m_up, m_down;
    // The client's side, seen by its reader only.
    std::string m_clientLine;
    bool m_clientRaw = false;
    bool m_authSent = false;
    // The server's side, seen by its reader only.
    std::string m_serverPending;
    bool m_serverRaw = false;
    // Joined in the destructor. The downstream pair never starts if the connect fails or is
    // aborted.
    std::thread m_upReader, m_upWriter, m_downReader, m_downWriter;
};

// A counted "PASS ****" line contributes just "PASS".
std::string LatencyRelay::Counts::Verbs() const {
    std::string verbs;
    for (const std::string& command : commands) verbs += (verbs.empty() ? "" : " ") + Verb(command);
    return verbs;
}

// The Links read the copy in Shared; m_options keeps the options as given.
LatencyRelay::LatencyRelay(const Options& options) : m_options(options), m_shared(std::make_shared<Shared>()) {
    m_shared->options = options;
    // Non-blocking, so draining it in Run never blocks.
    m_shared->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    const int control = Listen(options.listenAddress, 0, 64);
    // Whichever of the two was made is closed before the throw, so a failed constructor leaves no
    // open descriptor.
    if (m_shared->wake < 0 || control < 0) {
        if (control >= 0) ::close(control);
        if (m_shared->wake >= 0) ::close(m_shared->wake);
        throw std::runtime_error("the relay cannot listen on " + options.listenAddress);
    }
    m_port = LocalPort(control);
    // Only connections on this first listener are parsed as control connections.
    m_shared->listeners.push_back({control, options.serverPort, true, false, {}});
    if (options.samePortsFirst != 0) {
        // p is unsigned so the loop ends even when samePortsLast is 65535. A port that cannot be
        // bound is skipped without error.
        for (unsigned p = options.samePortsFirst; p <= options.samePortsLast; ++p) {
            const int fd = Listen(options.listenAddress, static_cast<uint16_t>(p), 8);
            if (fd >= 0) m_shared->listeners.push_back({fd, static_cast<uint16_t>(p), false, false, {}});
        }
    }
    // Started last, once the listener list is complete, so filling the list above needs no lock.
    m_thread = std::thread([this] { Run(); });
}

LatencyRelay::~LatencyRelay() {
    // Setting m_stop alone could take up to kReapMs to be noticed; the eventfd write wakes poll at
    // once.
    m_stop = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_shared->wake, &one, sizeof one);
    m_thread.join();
    // Every Link is destroyed, each aborting and joining its threads, before the listeners and the
    // eventfd close.
    Reap(true);
    for (const Shared::Listener& listener : m_shared->listeners) ::close(listener.fd);
    ::close(m_shared->wake);
}

// The counts are swapped out under the lock, so a count made during the call lands in this batch
// or the next.
LatencyRelay::Counts LatencyRelay::Take() {
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    Counts taken = std::move(m_shared->counts);
    m_shared->counts = Counts();
    return taken;
}

void LatencyRelay::Run() {
    std::vector<pollfd> fds;
    // A copy of the listener list, so poll runs without the mutex while Links call Add.
    std::vector<Shared::Listener> seen;
    while (!m_stop) {
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            seen = m_shared->listeners;
        }
        // Slot 0 is the eventfd, and listener i is at fds[i+1].
        fds.assign(1, pollfd{m_shared->wake, POLLIN, 0});
        for (const Shared::Listener& listener : seen) fds.push_back({listener.fd, POLLIN, 0});
        // The timeout lets expired one-shot listeners and finished Links be handled even without
        // traffic. Any poll error other than EINTR ends the loop.
        if (::poll(fds.data(), fds.size(), kReapMs) < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(m_shared->wake, &count, sizeof count);
        }
        std::vector<int> closed;
        const Clock::time_point now = Clock::now();
        for (size_t i = 0; i < seen.size(); ++i) {
            const Shared::Listener& listener = seen[i];
            if (fds[i + 1].revents & POLLIN) {
                // At most one accept per listener on each pass; further pending connections wait
                // for the next poll.
                const int client = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    m_shared->Count([&](Counts& c) { ++(listener.control ? c.controlConnections : c.dataConnections); });
                    auto link = std::make_unique<Link>(m_shared, client, listener.serverPort, listener.control);
                    link->Start();
                    m_links.push_back(std::move(link));
                    // Closing after the first accept means the port leads to exactly one
                    // connection.
                    if (listener.oneShot) closed.push_back(listener.fd);
                }
            } else if (listener.oneShot && now > listener.expires) {
                closed.push_back(listener.fd);
            }
        }
        if (!closed.empty()) {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            auto& all = m_shared->listeners;
            // Listeners are removed by fd, so any added meanwhile by Add are kept.
            all.erase(std::remove_if(all.begin(), all.end(),
                                     [&](const Shared::Listener& l) {
                                         return std::find(closed.begin(), closed.end(), l.fd) != closed.end();
                                     }),
                      all.end());
            for (int fd : closed) ::close(fd);
        }
        Reap(false);
    }
}

// all = true destroys every Link, aborting those still running; otherwise only Links whose threads
// have all finished are destroyed.
void LatencyRelay::Reap(bool all) {
    m_links.remove_if([all](const std::unique_ptr<Link>& link) { return all || link->Done(); });
}

}  // namespace benchrelay
