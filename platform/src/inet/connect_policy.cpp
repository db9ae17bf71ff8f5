// connect_policy.cpp - connect attempts with time-out, retries and back-off.
#include "connect_policy.h"

#include <poll.h>
#include <algorithm>
#include <cerrno>
#include <chrono>

namespace inet {

namespace {

bool WorthAnotherAttempt(const NetError& error) {
    return error.code() == ERROR_INTERNET_CANNOT_CONNECT || error.code() == ERROR_INTERNET_TIMEOUT;
}

}  // namespace

void PauseInterruptibly(Millis pause) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + pause;
    pollfd stop{win::StopDescriptor(), POLLIN, 0};
    for (;;) {
        if (win::StopRequested()) throw NetError(ERROR_OPERATION_ABORTED, "stop requested");
        // Rounded up: a pause never ends before its time.
        const auto left = std::chrono::ceil<Millis>(deadline - Clock::now()).count();
        if (left <= 0) return;
        // With no stop descriptor poll() simply sleeps for the time left.
        const int n = ::poll(&stop, stop.fd >= 0 ? 1 : 0, static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (n < 0 && errno != EINTR) return;
    }
}

Socket OpenConnection(SessionCore& session, const std::string& host, uint16_t port) {
    const Options options = session.GetOptions();
    session.Notify(INTERNET_STATUS_RESOLVING_NAME, host);
    const std::vector<Endpoint> endpoints = Resolve(host, port, options.connectTimeout);
    session.Notify(INTERNET_STATUS_NAME_RESOLVED, endpoints.front().ToString());

    for (DWORD attempt = 0;; ++attempt) {
        session.Notify(INTERNET_STATUS_CONNECTING_TO_SERVER, endpoints.front().ToString());
        try {
            Socket socket = Socket::Connect(endpoints, options.connectTimeout);
            session.Notify(INTERNET_STATUS_CONNECTED_TO_SERVER, socket.PeerEndpoint().ToString());
            return socket;
        } catch (const NetError& error) {
            // Every "connecting" is answered: a failed attempt closes what it began.
            session.Notify(INTERNET_STATUS_CONNECTION_CLOSED);
            if (!WorthAnotherAttempt(error) || attempt >= options.connectRetries) throw;
        }
        PauseInterruptibly(options.connectBackoff);
    }
}

}  // namespace inet
