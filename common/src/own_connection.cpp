// own_connection.cpp - noticing that the session's own connection is gone.
#include "own_connection.h"

#include "connection_pool.h"
#include "shared_finds.h"
#include "vizi.h"

#include <win/afxinet.h>

bool OwnConnectionAlive(TQVIP& session) {
    return session.m_pConnection != nullptr && session.m_pConnection->IsConnected();
}

bool NoticeLostConnection(TQVIP& session) {
    if (session.m_pConnection == nullptr) return false;
    // Still logged in: nothing to drop or report.
    if (session.m_pConnection->IsConnected()) return true;
    RenewSharedFinds(session, nullptr);
    session.OnDisconnect();
    return false;
}

void CloseOwnConnection(TQVIP& session) {
    if (session.m_pConnection == nullptr) return;
    // The finds are dropped while m_pConnection still names the connection they search on.
    RenewSharedFinds(session, nullptr);
    CFtpConnection* pOwn = session.m_pConnection;
    // Cleared before the pool takes it, so the session already reads as holding no connection of
    // its own.
    session.m_pConnection = nullptr;
    session.m_connectionPool.RetireOwn(pOwn);
}
