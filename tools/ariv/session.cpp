// session.cpp - making and freeing the session.
#include "session.h"

#include <cstring>

Session::Session(Watch& watch, Console& console)
    : m_watch(watch), m_console(console), m_pSession(CreateQVIPIFInstance(&m_errors)) {
    // The trace is followed only when an instance was made, matching the destructor's early
    // return.
    if (m_pSession != nullptr) m_watch.FollowTrace(m_pSession->m_szLastMessage, sizeof(m_pSession->m_szLastMessage));
}

Session::~Session() {
    if (m_pSession == nullptr) return;
    m_pSession->FTPDisconnect();
    // The watch stops reading m_szLastMessage before FreeQVIPIFInstance releases the instance that
    // holds it.
    m_watch.FollowTrace(nullptr, 0);
    FreeQVIPIFInstance(m_pSession);
}

std::string Session::ErrorText() const {
    if (!m_errors.bError) return std::string();
    return std::string(m_errors.szText, ::strnlen(m_errors.szText, sizeof(m_errors.szText)));
}
