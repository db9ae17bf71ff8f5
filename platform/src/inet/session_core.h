// session_core.h - what an internet session shares with everything opened
// through it: options, the status callback, and the list of live connections
// that closing the session shuts down.
#pragma once

#include <win/afxinet.h>

#include "socket.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace inet {

// Time-outs and connect policy; SetOption changes them per session.
struct Options {
    Millis connectTimeout{60000};  // one connect attempt
    DWORD connectRetries = 0;      // further attempts after a failed connect
    Millis connectBackoff{0};      // pause between attempts
    Millis receiveTimeout{60000};  // no progress on a control or HTTP connection
    Millis sendTimeout{60000};
    Millis dataTimeout{60000};  // no progress on an FTP data connection
};

// The options a new internet session starts with: the built-in ones until
// InternetSetOption changes them for the process. Thread-safe.
Options DefaultOptions();
void SetDefaultOptions(const Options& options);

struct SessionCore {
    // Sends a status notification to the owning session's OnStatusCallback
    // when callbacks are enabled and the session still exists.
    void Notify(DWORD status, const void* data = nullptr, DWORD length = 0);
    void Notify(DWORD status, const std::string& text);

    Options GetOptions() const;
    void SetOptions(const Options& options);
    void EnableCallbacks(bool enable);

    // A connection registers how to shut its sockets; Close() runs them all.
    uint64_t Register(std::function<void()> shutdown);
    void Unregister(uint64_t id);
    // Shuts every registered connection and refuses new ones.
    void CloseAll();
    bool IsClosed() const;

    // Called by the session's destructor: no further callbacks reach it.
    void Detach();

    CInternetSession* owner = nullptr;
    DWORD_PTR context = 1;

private:
    mutable std::mutex m_mutex;
    std::recursive_mutex m_callbackMutex;  // held while a callback runs
    Options m_options;
    bool m_callbacks = false;
    bool m_closed = false;
    uint64_t m_nextId = 1;
    std::map<uint64_t, std::function<void()>> m_shutdowns;
};

}  // namespace inet
