// private_connection.cpp - the private connection of a worker's or a
// calling-thread command's attempt.
#include "private_connection.h"

#include "internet_session.h"
#include "ip_error.h"

#include <new>

PrivateConnection::PrivateConnection(TQVIP& session) {
    m_pSession = NewSessionInternetSession(session.m_pErrorInfo, &session);
    if (m_pSession == nullptr) return;
    try {
        // No weaker than the session's earlier connections to this server
        // (server_protection.h).
        m_pConnection = m_pSession->GetFtpConnection(
            session.m_RemoteSystem, session.m_UserName, session.m_Password,
            static_cast<INTERNET_PORT>(session.m_nPort & 0xFFFFu), session.m_bPassive,
            session.m_serverProtection.MinimumFor(session.m_RemoteSystem, session.m_nPort));
        if (m_pConnection != nullptr) {
            session.m_serverProtection.NoteOpened(session.m_RemoteSystem, session.m_nPort, *m_pConnection, false);
        }
    } catch (const CInternetException& error) {
        ReportInternetException(session, error, nullptr);
        m_bExceptionReported = true;
        m_pConnection = nullptr;
    }
    if (m_pConnection == nullptr) return;
    m_pFind = new (std::nothrow) CFtpFileFind(m_pConnection, 1);
}

PrivateConnection::~PrivateConnection() {
    if (m_pConnection != nullptr) m_pConnection->Close();
    delete m_pSession;
    delete m_pFind;
    // Closed above; freed here, so no attempt leaves its connection object behind.
    delete m_pConnection;
}
