// private_connection.cpp - the leased connection of a worker's or a
// calling-thread command's attempt.
#include "private_connection.h"

#include "internet_session.h"
#include "ip_error.h"

#include <new>
#include <utility>

// Tries the session's own connection first, then an idle kept one, and only then a new log-in; the
// find object is made only if one of these gave a connection.
PrivateConnection::PrivateConnection(TQVIP& session, Own own) : m_session(session) {
    ConnectionPool& pool = session.m_connectionPool;
    m_pOwn = pool.TakeOwn(own == Own::Matching);
    if (m_pOwn != nullptr) {
        m_bKept = true;
        session.m_serverProtection.NoteOwnUsed();  // what GetConnectionSecurity reports
    } else {
        m_pooled = pool.TakeIdle();
        // A fresh log-in leaves m_bKept false, so KeptOneDiedUnanswered never flags a connection
        // made for this lease.
        m_bKept = m_pooled.pConnection != nullptr;
        if (m_pooled.pConnection != nullptr) {
            session.m_serverProtection.NoteOpened(session.m_RemoteSystem, session.m_nPort, *m_pooled.pConnection,
                                                  false);
        } else {
            LogIn();
        }
    }
    // With no connection there is no find object either, so IsOpen answers false.
    if (Connection() == nullptr) return;
    // The reply count at lease time lets KeptOneDiedUnanswered tell whether the server ever
    // answered this lease.
    m_nRepliesAtLease = Connection()->RepliesRead();
    // The nothrow form means a failed allocation leaves m_pFind null, which IsOpen reports like a
    // missing connection.
    m_pFind = new (std::nothrow) CFtpFileFind(Connection(), 1);
}

void PrivateConnection::LogIn() {
    TQVIP& session = m_session;
    m_pooled.nGeneration = session.m_connectionPool.Generation();
    m_pooled.pSession = NewSessionInternetSession(session.m_pErrorInfo, &session, PrivateStatusCallback);
    if (m_pooled.pSession == nullptr) return;
    // The loop runs at most twice, because the catch continues only when nTry is 0.
    for (int nTry = 0; m_pooled.pConnection == nullptr; ++nTry) {
        session.m_connectionPool.NoteLogIn();
        try {
            // No weaker than the session's earlier connections to this server
            // (server_protection.h).
            m_pooled.pConnection = m_pooled.pSession->GetFtpConnection(
                session.m_RemoteSystem, session.m_UserName, session.m_Password,
                static_cast<INTERNET_PORT>(session.m_nPort & 0xFFFFu), session.m_bPassive,
                session.m_serverProtection.MinimumFor(session.m_RemoteSystem, session.m_nPort));
            // A null connection with no exception ends the log-in here, with nothing reported.
            if (m_pooled.pConnection != nullptr) {
                session.m_serverProtection.NoteOpened(session.m_RemoteSystem, session.m_nPort,
                                                      *m_pooled.pConnection, false);
            }
            return;
        } catch (const CInternetException& error) {
            // A server that allows a user few connections may count an idle
            // one of ours: that one goes, and the log-in is tried once more.
            if (nTry == 0 && RefusedForTooManyConnections(error) && session.m_connectionPool.CloseOneIdle()) continue;
            // The second refusal, or any other error, is reported once, and the destructor then
            // gives back a null connection.
            ReportInternetException(session, error, nullptr);
            m_bExceptionReported = true;
            m_pooled.pConnection = nullptr;
            return;
        }
    }
}

namespace {
// Each thread has its own flag, so a lease on one worker never marks another thread's attempt.
thread_local bool t_deadKeptLease = false;
}  // namespace

bool TakeDeadKeptLease() { return std::exchange(t_deadKeptLease, false); }

bool PrivateConnection::KeptOneDiedUnanswered() const {
    const CFtpConnection* pConnection = Connection();
    return m_bKept && pConnection != nullptr && pConnection->RepliesRead() == m_nRepliesAtLease &&
           !pConnection->IsConnected();
}

PrivateConnection::~PrivateConnection() {
    delete m_pFind;
    // The flag is set before the connection is given back, while it can still be inspected.
    if (KeptOneDiedUnanswered()) t_deadKeptLease = true;
    if (m_pOwn != nullptr) {
        m_session.m_connectionPool.GiveBackOwn(m_pOwn);
    } else {
        m_session.m_connectionPool.GiveBack(m_pooled);
    }
}
