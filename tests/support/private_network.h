// private_network.h - a network namespace of its own for the calling thread,
// whose loopback interface carries only what the test does there: servers
// forked meanwhile live in it, and a capture of its loopback sees nothing of
// other programs. Root only (CAP_SYS_ADMIN).
#pragma once

#include <string>

namespace testsupport {

class PrivateNetwork {
public:
    // Moves the calling thread into a new namespace with its loopback
    // interface up; throws std::runtime_error when it cannot.
    PrivateNetwork();
    // Moves the thread back. Sockets and servers made inside keep working
    // with each other, and reach nothing outside.
    ~PrivateNetwork();
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    // Why no private network can be had here, or empty when it can.
    static std::string Unavailable();

private:
    int m_original = -1;  // the thread's namespace before
};

}  // namespace testsupport
