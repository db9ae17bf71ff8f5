// private_network.cpp - unshare(CLONE_NEWNET) for one thread, and back.
#include "private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

// Uses this thread's own namespace path, found by gettid, because unshare() moves only the calling
// thread.
std::string ThreadNamespacePath() { return "/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/ns/net"; }

// Errors as text; empty on success.
std::string EnterNew() {
    // A fresh namespace has its loopback interface down. A datagram socket made inside it reads
    // the flags of "lo" and sets IFF_UP.
    if (::unshare(CLONE_NEWNET) != 0) return std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("socket: ") + std::strerror(errno);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::string error;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
        error = std::string("SIOCGIFFLAGS: ") + std::strerror(errno);
    } else {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) error = std::string("SIOCSIFFLAGS: ") + std::strerror(errno);
    }
    ::close(fd);
    return error;
}

}  // namespace

// Tries on a thread that ends right away, so the caller's own namespace never changes.
std::string PrivateNetwork::Unavailable() {
    // Tried on a thread of its own, whose namespace ends with it.
    std::string why;
    std::thread([&why] { why = EnterNew(); }).join();
    return why;
}

// The descriptor to the old namespace is opened before unshare(), so it can be returned to. If
// unshare() succeeded but raising "lo" failed, setns() moves the thread back before the throw.
PrivateNetwork::PrivateNetwork() : m_original(::open(ThreadNamespacePath().c_str(), O_RDONLY | O_CLOEXEC)) {
    if (m_original < 0) throw std::runtime_error("cannot open the thread's network namespace");
    const std::string why = EnterNew();
    if (!why.empty()) {
        ::setns(m_original, CLONE_NEWNET);
        ::close(m_original);
        throw std::runtime_error("no private network: " + why);
    }
}

// Returns the thread to the namespace it had before.
PrivateNetwork::~PrivateNetwork() {
    ::setns(m_original, CLONE_NEWNET);
    ::close(m_original);
}

}  // namespace testsupport
