// session.cpp - the internet session and the state it shares with every
// connection opened through it.
#include "session_core.h"

#include <cstring>
#include <vector>

namespace inet {

// ---- Process-wide defaults ----

namespace {

// Guards g_defaults. DefaultOptions and SetDefaultOptions each copy the whole struct under it, so
// a reader never sees half of an update.
std::mutex g_defaultsMutex;
Options g_defaults;

}  // namespace

// Answers a copy. A session that took its options at construction keeps them when the process
// defaults change later.
Options DefaultOptions() {
    std::lock_guard<std::mutex> lock(g_defaultsMutex);
    return g_defaults;
}

void SetDefaultOptions(const Options& options) {
    std::lock_guard<std::mutex> lock(g_defaultsMutex);
    g_defaults = options;
}

// ---- SessionCore ----

void SessionCore::Notify(DWORD status, const void* data, DWORD length) {
    // Held across the call so that Detach() waits for a callback in flight;
    // recursive because a callback may close or delete its own session.
    std::lock_guard<std::recursive_mutex> calling(m_callbackMutex);
    // The target and its context are copied under m_mutex, and the lock is dropped before the
    // call. A callback that calls GetOptions, SetOptions or EnableCallbacks on the same core
    // therefore does not block on the non-recursive m_mutex, while m_callbackMutex still holds off
    // Detach.
    CInternetSession* target = nullptr;
    DWORD_PTR ctx = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_callbacks || owner == nullptr) return;
        target = owner;
        ctx = context;
    }
    target->OnStatusCallback(ctx, status, const_cast<void*>(data), length);
}

void SessionCore::Notify(DWORD status, const std::string& text) {
    // The length counts the terminating NUL, so "host" goes out with length 5.
    Notify(status, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

Options SessionCore::GetOptions() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_options;
}

void SessionCore::SetOptions(const Options& options) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_options = options;
}

void SessionCore::EnableCallbacks(bool enable) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_callbacks = enable;
}

uint64_t SessionCore::Register(std::function<void()> shutdown) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Ids start at 1 and only grow, so a stale id given to Unregister erases nothing instead of
    // another connection's entry.
    const uint64_t id = m_nextId++;
    m_shutdowns.emplace(id, std::move(shutdown));
    return id;
}

void SessionCore::Unregister(uint64_t id) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shutdowns.erase(id);
}

void SessionCore::CloseAll() {
    std::vector<std::function<void()>> shutdowns;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        // Entries leave the map before they run, so each shutdown runs at most once: a later
        // Unregister of its id, or a second CloseAll such as the destructor's after Close, finds
        // nothing.
        for (auto& entry : m_shutdowns) shutdowns.push_back(std::move(entry.second));
        m_shutdowns.clear();
    }
    // Run outside the lock: a shutdown may unregister or notify.
    for (auto& shutdown : shutdowns) shutdown();
}

bool SessionCore::IsClosed() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_closed;
}

void SessionCore::Detach() {
    // Takes the callback mutex first, in the same order as Notify. It blocks until a callback
    // running on another thread returns. The same thread, inside its own callback, passes straight
    // through because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> calling(m_callbackMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    owner = nullptr;
}

}  // namespace inet

// ---- CInternetSession ----

CInternetSession::CInternetSession(const char* /*pstrAgent*/, DWORD_PTR dwContext, DWORD /*dwAccessType*/,
                                   const char* /*pstrProxyName*/, const char* /*pstrProxyBypass*/, DWORD /*dwFlags*/)
    : m_dwContext(dwContext), m_core(std::make_shared<inet::SessionCore>()) {
    m_core->owner = this;
    m_core->context = dwContext;
    // The session starts from the process defaults as they are now. Later InternetSetOption calls
    // leave this session's options as they were.
    m_core->SetOptions(inet::DefaultOptions());
}

CInternetSession::~CInternetSession() {
    // No callback may reach the object once its destruction has begun.
    m_core->Detach();
    m_core->CloseAll();
}

BOOL CInternetSession::EnableStatusCallback(BOOL bEnable) {
    // Any nonzero BOOL enables callbacks. This always reports success.
    m_core->EnableCallbacks(bEnable != FALSE);
    return TRUE;
}

namespace {

// The member of Options that an option number names, or null.
inet::Millis* TimeoutField(inet::Options& options, DWORD option) {
    // Both data time-out options name the one dataTimeout field. Setting
    // INTERNET_OPTION_DATA_SEND_TIMEOUT to 5000 makes a query of
    // INTERNET_OPTION_DATA_RECEIVE_TIMEOUT answer 5000 too.
    switch (option) {
        case INTERNET_OPTION_CONNECT_TIMEOUT:
            return &options.connectTimeout;
        case INTERNET_OPTION_SEND_TIMEOUT:
            return &options.sendTimeout;
        case INTERNET_OPTION_RECEIVE_TIMEOUT:
            return &options.receiveTimeout;
        case INTERNET_OPTION_DATA_SEND_TIMEOUT:
        case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT:
            return &options.dataTimeout;
        default:
            return nullptr;
    }
}

}  // namespace

BOOL CInternetSession::SetOption(DWORD dwOption, DWORD dwValue, DWORD /*dwFlags*/) {
    // Changes one field of a copy and stores the copy whole. An unknown option returns before
    // SetOptions, leaving the session untouched.
    inet::Options options = m_core->GetOptions();
    if (inet::Millis* field = TimeoutField(options, dwOption)) {
        // A zero time-out is ignored and the current value kept. InternetSetOption instead treats
        // zero as the built-in value. Retries and back-off take zero as given.
        if (dwValue != 0) *field = inet::Millis(dwValue);
    } else if (dwOption == INTERNET_OPTION_CONNECT_RETRIES) {
        options.connectRetries = dwValue;
    } else if (dwOption == INTERNET_OPTION_CONNECT_BACKOFF) {
        options.connectBackoff = inet::Millis(dwValue);
    } else {
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return FALSE;
    }
    m_core->SetOptions(options);
    return TRUE;
}

BOOL CInternetSession::QueryOption(DWORD dwOption, DWORD& dwValue) const {
    inet::Options options = m_core->GetOptions();
    if (inet::Millis* field = TimeoutField(options, dwOption)) {
        // Time-outs are answered in milliseconds, cast to DWORD.
        dwValue = static_cast<DWORD>(field->count());
    } else if (dwOption == INTERNET_OPTION_CONNECT_RETRIES) {
        dwValue = options.connectRetries;
    } else if (dwOption == INTERNET_OPTION_CONNECT_BACKOFF) {
        dwValue = static_cast<DWORD>(options.connectBackoff.count());
    } else {
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return FALSE;
    }
    return TRUE;
}

// Shuts every registered connection. From then on IsClosed answers true for the shared core.
void CInternetSession::Close() { m_core->CloseAll(); }

// ---- Process-wide defaults ----

namespace {

// Reads or writes the option's value in options; false for an option that
// is no time-out, retry count or back-off.
bool DefaultField(inet::Options& options, DWORD option, DWORD* value, bool write) {
    // Both directions share TimeoutField, so the set of accepted option numbers matches SetOption
    // and QueryOption.
    if (inet::Millis* field = TimeoutField(options, option)) {
        if (write) {
            // 0 puts the built-in time-out back.
            inet::Options builtIn;
            *field = *value != 0 ? inet::Millis(*value) : *TimeoutField(builtIn, option);
        } else {
            *value = static_cast<DWORD>(field->count());
        }
    } else if (option == INTERNET_OPTION_CONNECT_RETRIES) {
        if (write) {
            options.connectRetries = *value;
        } else {
            *value = options.connectRetries;
        }
    } else if (option == INTERNET_OPTION_CONNECT_BACKOFF) {
        if (write) {
            options.connectBackoff = inet::Millis(*value);
        } else {
            *value = static_cast<DWORD>(options.connectBackoff.count());
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace

BOOL InternetSetOption(HINTERNET hInternet, DWORD dwOption, void* lpBuffer, DWORD dwBufferLength) {
    // Only the process-wide defaults are handled: hInternet must be null and the buffer exactly
    // one DWORD. The memcpy below reads it without assuming alignment.
    if (hInternet != nullptr || lpBuffer == nullptr || dwBufferLength != sizeof(DWORD)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD value = 0;
    std::memcpy(&value, lpBuffer, sizeof value);
    // Read, change and write under one lock, so two threads changing
    // different options both keep their change.
    static std::mutex changing;
    std::lock_guard<std::mutex> lock(changing);
    inet::Options options = inet::DefaultOptions();
    if (!DefaultField(options, dwOption, &value, true)) {
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return FALSE;
    }
    inet::SetDefaultOptions(options);
    return TRUE;
}

BOOL InternetQueryOption(HINTERNET hInternet, DWORD dwOption, void* lpBuffer, DWORD* lpdwBufferLength) {
    if (hInternet != nullptr || lpBuffer == nullptr || lpdwBufferLength == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A buffer shorter than a DWORD gets the needed size, 4 bytes, written back along with
    // ERROR_INSUFFICIENT_BUFFER.
    if (*lpdwBufferLength < sizeof(DWORD)) {
        *lpdwBufferLength = sizeof(DWORD);
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    inet::Options options = inet::DefaultOptions();
    DWORD value = 0;
    if (!DefaultField(options, dwOption, &value, false)) {
        SetLastError(ERROR_INTERNET_INVALID_OPTION);
        return FALSE;
    }
    std::memcpy(lpBuffer, &value, sizeof value);
    *lpdwBufferLength = sizeof(DWORD);
    return TRUE;
}

// The base implementation ignores every notification. Notify calls it through the owner pointer,
// so a derived class's override is what runs.
void CInternetSession::OnStatusCallback(DWORD_PTR, DWORD, void*, DWORD) {}
