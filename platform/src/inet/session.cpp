// session.cpp - the internet session and the state it shares with every
// connection opened through it.
#include "session_core.h"

#include <vector>

namespace inet {

// ---- SessionCore ----

void SessionCore::Notify(DWORD status, const void* data, DWORD length) {
    // Held across the call so that Detach() waits for a callback in flight;
    // recursive because a callback may close or delete its own session.
    std::lock_guard<std::recursive_mutex> calling(m_callbackMutex);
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
    std::lock_guard<std::recursive_mutex> calling(m_callbackMutex);
    std::lock_guard<std::mutex> lock(m_mutex);
    owner = nullptr;
}

}  // namespace inet

// ---- CInternetSession ----

CInternetSession::CInternetSession(const char* /*pstrAgent*/, DWORD_PTR dwContext, DWORD /*dwAccessType*/,
                                   const char* /*pstrProxyName*/, const char* /*pstrProxyBypass*/,
                                   DWORD /*dwFlags*/)
    : m_dwContext(dwContext), m_core(std::make_shared<inet::SessionCore>()) {
    m_core->owner = this;
    m_core->context = dwContext;
}

CInternetSession::~CInternetSession() {
    // No callback may reach the object once its destruction has begun.
    m_core->Detach();
    m_core->CloseAll();
}

BOOL CInternetSession::EnableStatusCallback(BOOL bEnable) {
    m_core->EnableCallbacks(bEnable != FALSE);
    return TRUE;
}

namespace {

// The member of Options that an option number names, or null.
inet::Millis* TimeoutField(inet::Options& options, DWORD option) {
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
    inet::Options options = m_core->GetOptions();
    if (inet::Millis* field = TimeoutField(options, dwOption)) {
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

void CInternetSession::Close() { m_core->CloseAll(); }

void CInternetSession::OnStatusCallback(DWORD_PTR, DWORD, void*, DWORD) {}
