// socket.cpp - TCP streams over non-blocking sockets. Every blocking step is a
// poll() on the socket and the thread's stop descriptor with a deadline, so
// nothing waits longer than its time-out and nothing spins.
#include "socket.h"

#include "tls_channel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace inet {

namespace {

using Clock = std::chrono::steady_clock;

// Bytes InputNow() peeks at; a reply code starts a line, so a few suffice.
constexpr size_t kPeekBytes = 512;

// The message joins the step's name with strerror's text, for example "connect: Connection
// refused". The internet error number is kept apart as the code.
[[noreturn]] void ThrowErrno(DWORD code, const char* what, int err) {
    throw NetError(code, std::string(what) + ": " + std::strerror(err));
}

// Maps the errno of a failed transfer to the internet error numbers. A
// reset is a lost connection like any other (the text keeps the errno): a
// caller tells a lost connection by one number, and treats it alike.
DWORD TransferError(int err) {
    // Only ETIMEDOUT keeps its own number. Every other errno, including a reset, becomes
    // ERROR_INTERNET_CONNECTION_ABORTED.
    switch (err) {
        case ETIMEDOUT:
            return ERROR_INTERNET_TIMEOUT;
        default:  // ECONNRESET, EPIPE, ENOTCONN, ESHUTDOWN ...: the connection is gone
            return ERROR_INTERNET_CONNECTION_ABORTED;
    }
}

// A timed-out connect is reported as a time-out. Any other connect failure becomes
// ERROR_INTERNET_CANNOT_CONNECT.
DWORD ConnectError(int err) { return err == ETIMEDOUT ? ERROR_INTERNET_TIMEOUT : ERROR_INTERNET_CANNOT_CONNECT; }

void ThrowIfStopRequested() {
    if (win::StopRequested()) throw NetError(ERROR_OPERATION_ABORTED, "stop requested");
}

int NewSocket(int family) {
    // Non-blocking from the start, so connect, accept, recv and send never block. Every wait goes
    // through poll with a deadline.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    // Running out of descriptors, per process or system-wide, is told apart from other socket
    // failures.
    if (fd < 0)
        ThrowErrno(errno == EMFILE || errno == ENFILE ? ERROR_INTERNET_OUT_OF_HANDLES : ERROR_INTERNET_INTERNAL_ERROR,
                   "socket", errno);
    return fd;
}

}  // namespace

// ---- Endpoint ----

std::string Endpoint::ToString() const {
    char text[INET6_ADDRSTRLEN] = {};
    // text starts zeroed, so an Endpoint of any other family converts to an empty string.
    if (Family() == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
    } else if (Family() == AF_INET6) {
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr, text, sizeof text);
    }
    return text;
}

uint16_t Endpoint::Port() const {
    if (Family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(addr).sin_port);
    if (Family() == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(addr).sin6_port);
    return 0;
}

void Endpoint::SetPort(uint16_t port) {
    if (Family() == AF_INET) reinterpret_cast<sockaddr_in&>(addr).sin_port = htons(port);
    if (Family() == AF_INET6) reinterpret_cast<sockaddr_in6&>(addr).sin6_port = htons(port);
}

namespace {

int SystemLookup(const char* host, const addrinfo* hints, addrinfo** result) {
    return ::getaddrinfo(host, nullptr, hints, result);
}

// Atomic so SetNameLookup may swap the function while lookups start on other threads. Each lookup
// loads it once and uses that copy throughout.
std::atomic<NameLookup> g_nameLookup{&SystemLookup};

// What a lookup thread and the thread waiting for it share. Whichever lets go
// last frees it, so a waiter that gave up (time-out, stop) leaves the helper
// nothing dangling, and the helper ends whenever the resolver lets it. The
// signal descriptor goes with the waiter: a lookup that is waited for no
// more holds no descriptor of the caller's open.
struct PendingLookup {
    // An eventfd creation failure leaves done at -1. LookUpOnHelper checks for that before
    // starting any thread.
    PendingLookup() : done(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~PendingLookup() {
        if (result) ::freeaddrinfo(result);
        CloseSignal();
    }
    PendingLookup(const PendingLookup&) = delete;
    PendingLookup& operator=(const PendingLookup&) = delete;

    // The helper: wakes the waiter, when there still is one.
    void Signal() {
        std::lock_guard<std::mutex> guard(signalLock);
        const uint64_t one = 1;
        // The lock keeps the descriptor from being closed by CloseSignal between the check and the
        // write. After CloseSignal the helper writes nothing.
        if (done >= 0) (void)!::write(done, &one, sizeof one);
    }
    // The waiter, as it leaves.
    void CloseSignal() {
        std::lock_guard<std::mutex> guard(signalLock);
        if (done >= 0) ::close(done);
        done = -1;
    }

    std::string host;
    addrinfo hints{};
    int rc = EAI_FAIL;
    addrinfo* result = nullptr;
    std::atomic<bool> finished{false};
    std::mutex signalLock;
    int done;  // an eventfd, readable once the lookup has finished
};

addrinfo StreamHints(int flags) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    return hints;
}

// Runs the lookup on a detached helper and waits for it without spinning.
// Answers the lookup's return code; *found then belongs to the caller.
int LookUpOnHelper(const std::string& host, Millis timeout, addrinfo** found) {
    // Both the helper thread and this function hold the shared_ptr. The object is freed by
    // whichever lets go last, together with any addrinfo it still holds.
    auto pending = std::make_shared<PendingLookup>();
    if (pending->done < 0) ThrowErrno(ERROR_INTERNET_INTERNAL_ERROR, "eventfd", errno);
    pending->host = host;
    pending->hints = StreamHints(0);
    const NameLookup lookup = g_nameLookup.load();
    try {
        std::thread([pending, lookup] {
            // The lookup writes only into pending, never into the caller's frame, so a waiter that
            // has already left is not touched.
            pending->rc = lookup(pending->host.c_str(), &pending->hints, &pending->result);
            // The release store pairs with the acquire load below, so rc and result written before
            // it are visible once finished reads true.
            pending->finished.store(true, std::memory_order_release);
            pending->Signal();
        }).detach();
    } catch (const std::system_error& error) {
        throw NetError(ERROR_INTERNET_INTERNAL_ERROR, std::string("no thread for the name lookup: ") + error.what());
    }
    try {
        // Returns only when the helper has signalled. A time-out or stop throws instead, and
        // either way the descriptor is closed before leaving.
        WaitReadable({pending->done}, timeout);
        pending->CloseSignal();
    } catch (const NetError& error) {
        pending->CloseSignal();
        // A stop request passes through unchanged. Only a time-out is reported as a name that did
        // not resolve.
        if (error.code() != ERROR_INTERNET_TIMEOUT) throw;
        throw NetError(ERROR_INTERNET_NAME_NOT_RESOLVED,
                       "the lookup of '" + host + "' took longer than " + std::to_string(timeout.count()) + " ms");
    }
    if (!pending->finished.load(std::memory_order_acquire)) {
        throw NetError(ERROR_INTERNET_INTERNAL_ERROR, "the name lookup ended without a result");
    }
    *found = std::exchange(pending->result, nullptr);
    return pending->rc;
}

}  // namespace

// A null argument restores the system lookup. The previous function is returned so a caller can
// put it back.
NameLookup SetNameLookup(NameLookup lookup) { return g_nameLookup.exchange(lookup ? lookup : &SystemLookup); }

std::vector<Endpoint> Resolve(const std::string& host, uint16_t port, Millis timeout) {
    // A numeric address needs no resolver, hence no helper thread.
    addrinfo* found = nullptr;
    const addrinfo numeric = StreamHints(AI_NUMERICHOST);
    // AI_NUMERICHOST fails at once for a name, so only a real name costs a helper thread and the
    // wait.
    int rc = ::getaddrinfo(host.c_str(), nullptr, &numeric, &found);
    if (rc != 0) {
        // Clears whatever the failed numeric attempt may have left before the helper fills it.
        found = nullptr;
        rc = LookUpOnHelper(host, timeout, &found);
    }
    if (rc != 0 || found == nullptr) {
        if (found) ::freeaddrinfo(found);
        throw NetError(ERROR_INTERNET_NAME_NOT_RESOLVED, "cannot resolve '" + host + "': " + ::gai_strerror(rc));
    }
    std::vector<Endpoint> endpoints;
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        // Only IPv4 and IPv6 results are kept. A name whose results are all of other families ends
        // in the "no address" error below.
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
        Endpoint e;
        std::memcpy(&e.addr, ai->ai_addr, ai->ai_addrlen);
        e.len = ai->ai_addrlen;
        // getaddrinfo was called without a service, so the port is written into each address here.
        e.SetPort(port);
        endpoints.push_back(e);
    }
    ::freeaddrinfo(found);
    if (endpoints.empty()) throw NetError(ERROR_INTERNET_NAME_NOT_RESOLVED, "no address for '" + host + "'");
    return endpoints;
}

short WaitForEvents(int fd, short events, Millis timeout) {
    // One deadline covers the whole wait. A poll interrupted by EINTR resumes with only the time
    // left.
    const auto deadline = Clock::now() + timeout;
    pollfd fds[2] = {{fd, events, 0}, {win::StopDescriptor(), POLLIN, 0}};
    // Without a stop descriptor only the socket is polled, and stop requests are seen only by the
    // check at the top of each turn.
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    for (;;) {
        ThrowIfStopRequested();
        // The remaining time is truncated to whole milliseconds and capped at 2^30 so it fits
        // poll's int. For example, 59999.6 ms left polls for 59999 ms.
        const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
        if (left <= 0) throw NetError(ERROR_INTERNET_TIMEOUT, "the operation timed out");
        const int n = ::poll(fds, count, static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(ERROR_INTERNET_INTERNAL_ERROR, "poll", errno);
        }
        if (count == 2 && fds[1].revents) throw NetError(ERROR_OPERATION_ABORTED, "stop requested");
        // Returns all events seen, POLLERR and POLLHUP included, so a caller such as WriteAll can
        // tell a failed socket from a writable one.
        if (fds[0].revents) return fds[0].revents;
    }
}

size_t WaitReadable(const std::vector<int>& fds, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    std::vector<pollfd> polled;
    for (const int fd : fds) polled.push_back({fd, POLLIN, 0});
    const int stop = win::StopDescriptor();
    if (stop >= 0) polled.push_back({stop, POLLIN, 0});
    for (;;) {
        ThrowIfStopRequested();
        // Rounds the remainder up, so 0.4 ms left polls for 1 ms rather than timing out early.
        const auto left = std::chrono::ceil<Millis>(deadline - Clock::now()).count();
        if (left <= 0) throw NetError(ERROR_INTERNET_TIMEOUT, "the operation timed out");
        const int n = ::poll(polled.data(), polled.size(), static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno(ERROR_INTERNET_INTERNAL_ERROR, "poll", errno);
        }
        if (stop >= 0 && polled.back().revents) throw NetError(ERROR_OPERATION_ABORTED, "stop requested");
        for (size_t i = 0; i < fds.size(); ++i) {
            // Answers the index of the first readable descriptor in the order given, even when
            // several became readable together.
            if (polled[i].revents) return i;
        }
    }
}

// ---- Socket ----

Socket::Socket() = default;

Socket::Socket(int fd) : m_fd(fd) {}

Socket::~Socket() { Close(); }

// The source is left with -1 and no TLS channel, so its destructor closes nothing.
Socket::Socket(Socket&& other) noexcept : m_fd(other.m_fd), m_tls(std::move(other.m_tls)) { other.m_fd = -1; }

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // The current descriptor is closed before taking the other's; the self-check keeps a
        // self-move from closing the descriptor it would keep.
        Close();
        m_fd = other.m_fd;
        m_tls = std::move(other.m_tls);
        other.m_fd = -1;
    }
    return *this;
}

void Socket::Close() {
    // The TLS channel is released before the descriptor is closed.
    m_tls.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

Socket Socket::Connect(const Endpoint& endpoint, Millis timeout) {
    Socket s(NewSocket(endpoint.Family()));
    if (::connect(s.m_fd, reinterpret_cast<const sockaddr*>(&endpoint.addr), endpoint.len) != 0) {
        // EINPROGRESS is the normal answer on a non-blocking socket, and the wait for writability
        // finishes the connect. Any other errno fails at once.
        if (errno != EINPROGRESS && errno != EINTR) ThrowErrno(ConnectError(errno), "connect", errno);
        WaitForEvents(s.m_fd, POLLOUT, timeout);
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(s.m_fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) ThrowErrno(ConnectError(err), "connect", err);
    }
    const int one = 1;
    ::setsockopt(s.m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

Socket Socket::Connect(const std::vector<Endpoint>& endpoints, Millis timeout) {
    NetError last(ERROR_INTERNET_NAME_NOT_RESOLVED, "no address to connect to");
    // Addresses are tried in the resolver's order, each with the full timeout. The first that
    // connects wins, and otherwise the last failure is thrown.
    for (const Endpoint& e : endpoints) {
        try {
            return Connect(e, timeout);
        } catch (const NetError& error) {
            // A stop request ends the whole attempt instead of moving on to the next address.
            if (error.code() == ERROR_OPERATION_ABORTED) throw;
            last = error;
        }
    }
    throw last;
}

Socket Socket::Listen(const Endpoint& local) {
    Socket s(NewSocket(local.Family()));
    Endpoint any = local;
    // Port 0 lets the system pick a free port on the given local address. LocalEndpoint tells
    // which one was picked.
    any.SetPort(0);
    if (::bind(s.m_fd, reinterpret_cast<const sockaddr*>(&any.addr), any.len) != 0) {
        ThrowErrno(ERROR_INTERNET_CANNOT_CONNECT, "bind", errno);
    }
    // A backlog of 1: one peer at a time is expected.
    if (::listen(s.m_fd, 1) != 0) ThrowErrno(ERROR_INTERNET_CANNOT_CONNECT, "listen", errno);
    return s;
}

Socket Socket::Accept(Millis timeout, Endpoint* peer) {
    for (;;) {
        // Each turn of the loop waits the full timeout again.
        WaitForEvents(m_fd, POLLIN, timeout);
        Endpoint from;
        from.len = sizeof from.addr;
        const int fd =
            ::accept4(m_fd, reinterpret_cast<sockaddr*>(&from.addr), &from.len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            if (peer) *peer = from;
            return Socket(fd);
        }
        // The peer may have vanished between readiness and accept4, or another accept may have
        // taken it. The loop waits again in those cases instead of failing.
        if (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) continue;
        ThrowErrno(ERROR_INTERNET_CANNOT_CONNECT, "accept", errno);
    }
}

size_t Socket::ReadSome(void* buf, size_t n, Millis timeout) {
    if (m_tls) return m_tls->Read(buf, n, timeout);
    for (;;) {
        const ssize_t got = ::recv(m_fd, buf, n, 0);
        // A return of 0 means the peer closed its side and is passed on as 0, the end of the
        // stream.
        if (got >= 0) return static_cast<size_t>(got);
        if (errno == EINTR) continue;
        // Would-block is the only errno that leads to waiting. Every other error is mapped by
        // TransferError.
        if (errno != EAGAIN && errno != EWOULDBLOCK) ThrowErrno(TransferError(errno), "recv", errno);
        WaitForEvents(m_fd, POLLIN, timeout);
    }
}

void Socket::WriteAll(const void* buf, size_t n, Millis timeout) {
    if (m_tls) return m_tls->Write(buf, n, timeout);
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a signal that
        // would end the process.
        const ssize_t sent = ::send(m_fd, p, n, MSG_NOSIGNAL);
        if (sent > 0) {
            p += sent;
            n -= static_cast<size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ThrowErrno(TransferError(errno), "send", errno);
        // A send of 0 bytes or would-block both wait here for room. The loop then resends the
        // remainder from p.
        const short revents = WaitForEvents(m_fd, POLLOUT, timeout);
        // An error or hang-up without writability would make send fail again. SO_ERROR tells why,
        // with EPIPE when it holds nothing.
        if ((revents & (POLLERR | POLLHUP)) && !(revents & POLLOUT)) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len);
            ThrowErrno(TransferError(err ? err : EPIPE), "send", err ? err : EPIPE);
        }
    }
}

void Socket::ShutdownWrite(Millis closeNotifyTimeout) {
    // The TLS close notification must go out before the TCP half-close, since nothing can be
    // written after SHUT_WR.
    if (m_tls) m_tls->SendCloseNotify(closeNotifyTimeout);
    if (m_fd >= 0) ::shutdown(m_fd, SHUT_WR);
}

void Socket::AttachTls(std::unique_ptr<TlsChannel> tls) { m_tls = std::move(tls); }

// Looks without blocking or consuming. It answers Nothing when no input is waiting, Data with up
// to kPeekBytes copied into peeked, and Ended on end of stream or an error.
InputState Socket::InputNow(std::string* peeked) {
    if (m_fd < 0) return InputState::Ended;
    if (m_tls) return m_tls->Probe(peeked);
    pollfd ready{m_fd, POLLIN, 0};
    if (::poll(&ready, 1, 0) <= 0 || ready.revents == 0) return InputState::Nothing;
    char buffer[kPeekBytes];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        if (peeked) peeked->assign(buffer, static_cast<size_t>(n));
        return InputState::Data;
    }
    // A peek that returns 0 bytes means the peer closed. Any error other than would-block or EINTR
    // is also taken as the end.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return InputState::Nothing;
    return InputState::Ended;
}

void Socket::ShutdownBoth() {
    // Shuts the connection without closing the descriptor. A thread blocked in poll or recv on it
    // wakes up, and the descriptor number stays owned by this Socket until Close.
    if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

Endpoint Socket::LocalEndpoint() const {
    Endpoint e;
    e.len = sizeof e.addr;
    // On failure, such as an unconnected or closed socket, an empty Endpoint is answered instead
    // of an error.
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&e.addr), &e.len) != 0) e = Endpoint{};
    return e;
}

Endpoint Socket::PeerEndpoint() const {
    Endpoint e;
    e.len = sizeof e.addr;
    if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&e.addr), &e.len) != 0) e = Endpoint{};
    return e;
}

// ---- BufferedReader ----

SteadyClock::time_point WholeReadDeadline(Millis timeout) {
    const auto now = SteadyClock::now();
    // The time allowed for a whole line is timeout times kWholeReadTimeouts. When that would pass
    // the clock's maximum, the answer saturates at max, which ReadLine treats as no deadline.
    const auto whole = timeout * kWholeReadTimeouts;
    return whole >= SteadyClock::time_point::max() - now ? SteadyClock::time_point::max() : now + whole;
}

bool DataPace::Keep(SteadyClock::time_point began, size_t n, Millis timeout) {
    // The time spent waiting and the bytes moved add up over a span. Only once the span reaches
    // the timeout is the pace judged: too few bytes, under kSlowestDataBytes, answers false.
    // Enough bytes reset the span and the count starts again.
    m_waited += SteadyClock::now() - began;
    m_spanBytes += n;
    if (m_waited < timeout) return true;
    if (m_spanBytes < kSlowestDataBytes) return false;
    m_waited = {};
    m_spanBytes = 0;
    return true;
}

std::string BufferedReader::ReadLine(size_t maxLen, Millis timeout, SteadyClock::time_point deadline) {
    // The search for LF resumes where the previous pass stopped, so bytes already scanned are not
    // searched again.
    size_t scanned = m_pos;
    for (;;) {
        const auto begin = m_buf.begin() + static_cast<std::ptrdiff_t>(m_pos);
        const auto from = m_buf.begin() + static_cast<std::ptrdiff_t>(scanned);
        const auto lf = std::find(from, m_buf.end(), '\n');
        if (lf != m_buf.end()) {
            auto end = lf;
            // A CR is dropped only when it directly precedes the LF. A lone CR elsewhere stays in
            // the line.
            if (end != begin && *(end - 1) == '\r') --end;
            std::string line(begin, end);
            // The line is consumed before the length check, so an over-long terminated line is
            // gone from the buffer when its error is thrown.
            m_pos = static_cast<size_t>(lf - m_buf.begin()) + 1;
            if (line.size() > maxLen) {
                throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "line longer than " + std::to_string(maxLen));
            }
            return line;
        }
        // One byte beyond maxLen is allowed for a CR still waiting for its LF. With maxLen 1024,
        // 1025 unterminated bytes read on, while 1026 throw.
        if (m_buf.size() - m_pos > maxLen + 1) {
            throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "line longer than " + std::to_string(maxLen));
        }
        // Drop what was consumed before reading more, so the buffer never
        // holds more than one line and one read.
        if (m_pos > 0) {
            m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(m_pos));
            m_pos = 0;
        }
        scanned = m_buf.size();
        Millis wait = timeout;
        // A deadline of max means none. Otherwise each receive waits at most until the deadline,
        // so a line trickling in byte by byte cannot outlast it.
        if (deadline != SteadyClock::time_point::max()) {
            const auto left = std::chrono::duration_cast<Millis>(deadline - SteadyClock::now());
            if (left.count() <= 0) throw NetError(ERROR_INTERNET_TIMEOUT, "the answer did not arrive whole in time");
            wait = std::min(wait, left);
        }
        char chunk[4096];
        const size_t got = m_sock->ReadSome(chunk, sizeof chunk, wait);
        // Here the stream ending means the line can never be finished, so it is reported as an
        // aborted connection rather than as 0.
        if (got == 0) throw NetError(ERROR_INTERNET_CONNECTION_ABORTED, "connection closed by the server");
        m_buf.insert(m_buf.end(), chunk, chunk + got);
    }
}

size_t BufferedReader::ReadSome(void* buf, size_t n, Millis timeout) {
    // Buffered bytes left over from ReadLine or an earlier read-ahead are served first, without
    // touching the socket.
    if (m_pos < m_buf.size()) {
        const size_t take = std::min(n, m_buf.size() - m_pos);
        std::memcpy(buf, m_buf.data() + m_pos, take);
        m_pos += take;
        if (m_pos == m_buf.size()) {
            m_buf.clear();
            m_pos = 0;
        }
        return take;
    }
    // Reads of kReadAhead bytes or more go straight into the caller's buffer when nothing is
    // buffered.
    if (n >= kReadAhead) return m_sock->ReadSome(buf, n, timeout);
    // Small reads go through the buffer: one receive serves many of them.
    m_pos = 0;
    m_buf.resize(kReadAhead);
    const size_t got = m_sock->ReadSome(m_buf.data(), kReadAhead, timeout);
    m_buf.resize(got);
    // After a refill, the recursive call takes the first branch and copies from the buffer. A
    // refill of 0 leaves the buffer empty and passes the end of the stream on as 0.
    return got == 0 ? 0 : ReadSome(buf, n, timeout);
}

}  // namespace inet
