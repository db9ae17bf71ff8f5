// loopback_capture.cpp - a packet socket on "lo" read by a thread of its own.
#include "loopback_capture.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

// A capture holds at most this much: the tests move a few MiB at most.
constexpr size_t kMaxCaptured = 256u << 20;
// SO_RCVBUFFORCE may pass the system's receive-buffer ceiling, but only with privilege. Its result
// is ignored: if it fails, the default buffer stays and any overrun shows up as drops in Stop().
constexpr int kReceiveBuffer = 32 << 20;
constexpr size_t kFrameBuffer = 256 * 1024;  // loopback frames reach 64 KiB, more with offloads

// Opens a raw packet socket for every protocol (ETH_P_ALL) and binds it to "lo" alone. The index
// check matters because an index of 0 would bind it to every interface. Answers -1 when any step
// fails.
int OpenLoopbackSocket() {
    const int fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd < 0) return -1;
    sockaddr_ll address{};
    address.sll_family = AF_PACKET;
    address.sll_protocol = htons(ETH_P_ALL);
    address.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    // A buffer large enough that the reader never falls behind a transfer.
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBuffer, sizeof kReceiveBuffer);
    if (address.sll_ifindex == 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Probes by opening and closing a real socket. The reason comes from errno of the failed call.
std::string LoopbackCapture::Unavailable() {
    const int fd = OpenLoopbackSocket();
    if (fd < 0) return std::string("no packet socket on the loopback interface (root only): ") + std::strerror(errno);
    ::close(fd);
    return std::string();
}

LoopbackCapture::LoopbackCapture() : m_socket(OpenLoopbackSocket()), m_stop(::eventfd(0, EFD_CLOEXEC)) {
    if (m_socket < 0 || m_stop < 0) {
        // Keeps errno's text before close() runs, since close() may overwrite it.
        const std::string why = std::strerror(errno);
        if (m_socket >= 0) ::close(m_socket);
        if (m_stop >= 0) ::close(m_stop);
        throw std::runtime_error("no loopback capture: " + why);
    }
    // Statistics count from their last reading: start from zero.
    tpacket_stats stats{};
    socklen_t length = sizeof stats;
    ::getsockopt(m_socket, SOL_PACKET, PACKET_STATISTICS, &stats, &length);
    // The reader starts last, once both descriptors are known to be valid.
    m_reader = std::thread([this] { Run(); });
}

// Stop() throws on drops or overflow, and a destructor must not throw, so those are swallowed
// here. The descriptors close only after the reader has been joined.
LoopbackCapture::~LoopbackCapture() {
    try {
        Stop();
    } catch (const std::exception&) {}
    if (m_socket >= 0) ::close(m_socket);
    if (m_stop >= 0) ::close(m_stop);
}

// Drains the socket without blocking and sleeps in poll() only when nothing is queued. Near the
// bound, a frame that would pass 256 MiB is left out and m_overflow is set. A later, smaller frame
// may still fit, but the flag stays set.
void LoopbackCapture::Run() {
    std::vector<char> frame(kFrameBuffer);
    pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_stop, POLLIN, 0}};
    for (;;) {
        // Everything queued is read before a stop is obeyed.
        const ssize_t n = ::recv(m_socket, frame.data(), frame.size(), MSG_DONTWAIT);
        if (n > 0) {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_frames.size() + static_cast<size_t>(n) > kMaxCaptured) {
                m_overflow = true;
            } else {
                m_frames.append(frame.data(), static_cast<size_t>(n));
            }
            continue;
        }
        // Any other receive error ends the reader quietly, and Stop() still joins it.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        // Ends only when the eventfd fired and the socket has nothing to read. When both are
        // ready, the loop drains the socket first.
        if (fds[1].revents != 0 && !(fds[0].revents & POLLIN)) return;
    }
}

// The eventfd write wakes the poll() in Run(). A later call finds the thread already joined and
// reads the statistics again. Those count only from the previous reading, because each reading
// resets them.
std::string LoopbackCapture::Stop() {
    if (m_reader.joinable()) {
        const uint64_t one = 1;
        (void)!::write(m_stop, &one, sizeof one);
        m_reader.join();
    }
    tpacket_stats stats{};
    socklen_t length = sizeof stats;
    if (::getsockopt(m_socket, SOL_PACKET, PACKET_STATISTICS, &stats, &length) != 0) {
        throw std::runtime_error("cannot read the capture's statistics");
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (stats.tp_drops != 0) throw std::runtime_error(std::to_string(stats.tp_drops) + " frames were dropped");
    if (m_overflow) throw std::runtime_error("the capture outgrew its bound");
    return m_frames;
}

}  // namespace testsupport
