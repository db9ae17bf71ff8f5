// socket.h - TCP streams with a deadline on every blocking step.
//
// Every wait also watches the calling thread's stop descriptor, so a thread
// asked to stop (TerminateThread) leaves any socket wait at once.
// Failures throw inet::NetError carrying a Windows internet error number:
// 12007 unknown host, 12029 refused or unreachable, 12002 time-out,
// 12030 lost (the peer closed too early or reset the connection), 995 stop
// requested.
#pragma once

#include <win/winbase.h>

#include <netdb.h>
#include <sys/socket.h>
#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace inet {

using Millis = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// A peer that sends a byte now and then keeps every wait for progress short
// of its time-out, and could hold a command for ever. A whole FTP reply and
// a whole HTTP response head must therefore arrive within this many receive
// time-outs in all (two minutes with the built-in 60-second time-out),
// however slowly they trickle in.
constexpr int kWholeReadTimeouts = 2;
// Data move for as long as they take, but a data connection that trickles
// must still end: every span of waiting on it as long as the data time-out
// must move at least this many bytes (about 1 KiB a second with the
// built-in 60 seconds). Time the host spends between its reads and writes
// does not count.
constexpr size_t kSlowestDataBytes = 64 * 1024;

// When a whole read that starts now, waiting at most timeout for each step
// of progress, must be done.
SteadyClock::time_point WholeReadDeadline(Millis timeout);

// The pace of one stream of data (an FTP data connection, an HTTP body):
// every span of waiting on it as long as its time-out must move at least
// kSlowestDataBytes. Only the time spent in its reads and writes counts.
class DataPace {
public:
    // Counts a read or write that began at began and moved n bytes. False
    // when the span of waiting that this ends moved too few bytes.
    bool Keep(SteadyClock::time_point began, size_t n, Millis timeout);

private:
    SteadyClock::duration m_waited{};  // waiting in the current span
    size_t m_spanBytes = 0;            // bytes moved in the current span
};

class NetError : public std::runtime_error {
public:
    NetError(DWORD code, const std::string& what) : std::runtime_error(what), m_code(code) {}
    DWORD code() const { return m_code; }

private:
    DWORD m_code;
};

// Where a failure leaves the client for its caller: the error becomes the
// thread's last error, and its reply (12003) the thread's last response.
void NoteFailure(const NetError& error);

// A numeric address with its port.
struct Endpoint {
    sockaddr_storage addr{};
    socklen_t len = 0;
    std::string ToString() const;  // "127.0.0.1" or "::1" without the port
    uint16_t Port() const;
    void SetPort(uint16_t port);
    int Family() const { return addr.ss_family; }
};

// All addresses of a host name or literal, IPv4 and IPv6. A numeric address
// is taken at once; a name is looked up on a helper thread, waited for within
// timeout and while the calling thread is not asked to stop, because the
// system's resolver observes neither. Throws NetError: 12007 when the name is
// unknown or its lookup outlasts timeout (the name stays unresolved either
// way; 12002 is kept for a server that does not answer), 995 when the thread
// is asked to stop.
std::vector<Endpoint> Resolve(const std::string& host, uint16_t port, Millis timeout = Millis(60000));

// The lookup Resolve runs for names that are no numeric address, getaddrinfo
// unless replaced; tests put a slow one in place. Returns the one it replaces.
using NameLookup = int (*)(const char* host, const addrinfo* hints, addrinfo** result);
NameLookup SetNameLookup(NameLookup lookup);

// Waits until one of fds is readable (or at its end, or in error), the thread
// is asked to stop, or timeout passes. Answers the index of the first ready
// descriptor; throws 12002 on time-out, 995 on a stop request.
size_t WaitReadable(const std::vector<int>& fds, Millis timeout);

// Waits until fd reports one of events (poll's POLLIN, POLLOUT), an end or an
// error, the thread is asked to stop, or timeout passes. Answers fd's revents;
// throws 12002 on time-out, 995 on a stop request.
short WaitForEvents(int fd, short events, Millis timeout);

// What a stream holds for reading at this moment.
enum class InputState {
    Nothing,  // nothing yet
    Data,     // bytes to read
    Ended,    // the peer closed the stream, or it failed: reading finds out which
};

class TlsChannel;

class Socket {
public:
    Socket();
    explicit Socket(int fd);
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // Tries each endpoint in turn within timeout each. Throws.
    static Socket Connect(const std::vector<Endpoint>& endpoints, Millis timeout);
    static Socket Connect(const Endpoint& endpoint, Millis timeout);
    // A listening socket on the given local address with a free port.
    static Socket Listen(const Endpoint& local);
    // Accepts one connection within timeout. Throws 12002 on time-out.
    Socket Accept(Millis timeout, Endpoint* peer = nullptr);

    // Reads up to n bytes; 0 at an orderly end. Throws 12002 when nothing
    // arrives within timeout, 12030 on reset.
    size_t ReadSome(void* buf, size_t n, Millis timeout);
    // Writes everything; no progress within timeout throws 12002.
    void WriteAll(const void* buf, size_t n, Millis timeout);
    // Half-closes the sending side (so the peer sees the end of a stream);
    // an encrypted stream first says its orderly end (close_notify), taking
    // at most closeNotifyTimeout to get it out.
    void ShutdownWrite(Millis closeNotifyTimeout);
    // Shuts both directions down, waking any thread blocked on it.
    void ShutdownBoth();
    // Closes at once, without any orderly end of an encrypted stream.
    void Close();

    // From here on the stream is encrypted: reads and writes go through tls
    // (tls_channel.h), which works on this socket's descriptor.
    void AttachTls(std::unique_ptr<TlsChannel> tls);
    TlsChannel* Tls() const { return m_tls.get(); }
    // Without waiting: what can be read now (plain: what the descriptor
    // holds; encrypted: whole records of data). The first bytes go to *peeked
    // when given; they stay to be read.
    InputState InputNow(std::string* peeked = nullptr);

    bool IsOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    Endpoint LocalEndpoint() const;
    Endpoint PeerEndpoint() const;

private:
    int m_fd = -1;
    std::unique_ptr<TlsChannel> m_tls;  // set once the stream is encrypted
};

// Buffered line and byte reading over a Socket.
class BufferedReader {
public:
    explicit BufferedReader(Socket& s) : m_sock(&s) {}
    // Reads one line ending in LF (CR LF or LF), without the ending. Throws
    // 12002 on time-out, 12030 at the end of the stream, and NetError with
    // ERROR_INTERNET_EXTENDED_ERROR when the line exceeds maxLen. The line
    // must also be whole by deadline (12002 after it).
    std::string ReadLine(size_t maxLen, Millis timeout,
                         SteadyClock::time_point deadline = SteadyClock::time_point::max());
    // Reads up to n bytes, taking buffered bytes first; 0 at the end.
    size_t ReadSome(void* buf, size_t n, Millis timeout);
    // What was read from the socket but not yet taken.
    std::string_view Buffered() const { return {m_buf.data() + m_pos, m_buf.size() - m_pos}; }
    void Reset(Socket& s) {
        m_sock = &s;
        m_buf.clear();
        m_pos = 0;
    }

private:
    // A read of fewer bytes than this receives this many into the buffer.
    static constexpr size_t kReadAhead = 64 * 1024;

    Socket* m_sock;
    std::vector<char> m_buf;
    size_t m_pos = 0;
};

}  // namespace inet
