// test_resolvers.h - stand-ins for the system's resolver while a test runs,
// so that no name is ever sent to a real one (tests reach loopback only).
#pragma once

#include "inet/socket.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testresolvers {

// Every name is unknown, at once.
class UnknownNames {
public:
    UnknownNames()
        : m_previous(inet::SetNameLookup([](const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; })) {}
    ~UnknownNames() { inet::SetNameLookup(m_previous); }
    UnknownNames(const UnknownNames&) = delete;
    UnknownNames& operator=(const UnknownNames&) = delete;

private:
    inet::NameLookup m_previous;
};

// No answer until the object goes (at most 10 s), then "unknown". One at a time.
class SlowResolver {
public:
    SlowResolver() : m_previous(inet::SetNameLookup(&Lookup)) {
        std::lock_guard<std::mutex> lock(s_mutex);
        s_released = false;
        s_calls = 0;
    }
    ~SlowResolver() {
        std::unique_lock<std::mutex> lock(s_mutex);
        s_released = true;
        s_changed.notify_all();
        // The helpers still in a lookup end before the stand-in goes.
        s_changed.wait_for(lock, std::chrono::seconds(10), [] { return s_running == 0; });
        lock.unlock();
        inet::SetNameLookup(m_previous);
    }
    SlowResolver(const SlowResolver&) = delete;
    SlowResolver& operator=(const SlowResolver&) = delete;

    // Lookups begun so far.
    static int Calls() {
        std::lock_guard<std::mutex> lock(s_mutex);
        return s_calls;
    }

private:
    static int Lookup(const char*, const addrinfo*, addrinfo**) {
        std::unique_lock<std::mutex> lock(s_mutex);
        ++s_calls;
        ++s_running;
        s_changed.wait_for(lock, std::chrono::seconds(10), [] { return s_released; });
        --s_running;
        s_changed.notify_all();
        return EAI_NONAME;
    }

    inet::NameLookup m_previous;
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline bool s_released = false;
    static inline int s_running = 0;
    static inline int s_calls = 0;
};

}  // namespace testresolvers
