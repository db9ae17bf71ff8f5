// connection.cpp - server parameters and the FTP connection: storing the
// server, connecting, the no-op firewall and proxy settings, and the
// keep-alive wait. FTPDisconnect lives with the session's life in vizi.cpp.
//
// Texts longer than their fields are refused, never cut: a cut server name
// or password would connect somewhere else or log in as someone else.
// FTPSetServer then stores nothing and answers FALSE; FTPConnect fails.
#include "vizi.h"

#include "internet_session.h"
#include "ip_error.h"
#include "message_pump.h"
#include "own_connection.h"
#include "paths.h"
#include "report.h"
#include "runner.h"
#include "shared_finds.h"
#include "worker_thread.h"

#include <win/afx.h>
#include <win/afxinet.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr DWORD kKeepAliveRetries = 3;
constexpr DWORD kKeepAlivePassMs = 100;

BYTE ReadFlag(const BYTE& flag) {
    return std::atomic_ref<BYTE>(const_cast<BYTE&>(flag)).load(std::memory_order_relaxed);
}

bool Fits(const char* pszText, size_t nFieldSize) { return pszText == nullptr || std::strlen(pszText) < nFieldSize; }

// The server name as it is stored: through NormalizeServerName in a work
// area of 33 bytes, then without the two marking backslashes. False when
// the name does not fit the area.
bool StoredServerName(const char* pszServer, char (&szStored)[kServerNameArea]) {
    char szWork[kServerNameArea] = "";
    if (std::strlen(pszServer) >= sizeof(szWork)) return false;
    std::strcpy(szWork, pszServer);
    if (!NormalizeServerName(szWork, sizeof(szWork)) && szWork[0] != '\0') return false;
    const char* pszFrom = szWork;
    if (pszFrom[0] == '\\') pszFrom += pszFrom[1] != '\0' ? 2 : 1;
    std::strcpy(szStored, pszFrom);
    return true;
}

// Stores the host's server parameters (a null text keeps the stored one).
// False, with nothing stored, when a text does not fit its field.
bool StoreServer(TQVIP& session, const char* pszServer, const char* pszUserName, const char* pszPassword, DWORD nPort,
                 BYTE bPassive) {
    char szServer[kServerNameArea] = "";
    if (pszServer != nullptr && !StoredServerName(pszServer, szServer)) return false;
    if (!Fits(pszUserName, sizeof(session.m_UserName)) || !Fits(pszPassword, sizeof(session.m_Password))) {
        return false;
    }
    // Connections logged in with other parameters serve no later command.
    const bool bChanged = (pszServer != nullptr && std::strcmp(szServer, session.m_RemoteSystem) != 0) ||
                          (pszUserName != nullptr && std::strcmp(pszUserName, session.m_UserName) != 0) ||
                          (pszPassword != nullptr && std::strcmp(pszPassword, session.m_Password) != 0) ||
                          nPort != session.m_nPort || bPassive != session.m_bPassive;
    if (bChanged) session.m_connectionPool.Forget();
    if (pszServer != nullptr) std::strcpy(session.m_RemoteSystem, szServer);
    if (pszUserName != nullptr) std::strcpy(session.m_UserName, pszUserName);
    if (pszPassword != nullptr) std::strcpy(session.m_Password, pszPassword);
    session.m_nPort = nPort;
    session.m_bPassive = bPassive;
    return true;
}

// Whether the keep-alive wait goes on: the session is ready and connected,
// not released, and its own connection (when it has one) was not lost
// meanwhile; a lost one marks the session not connected.
bool KeepsAlive(TQVIP& session) {
    if (!ReadFlag(session.m_bReady) || !ReadFlag(session.m_bConnected) || session.IsReleased()) return false;
    if (session.m_pConnection != nullptr && !NoticeLostConnection(session)) return false;
    return ReadFlag(session.m_bConnected) != 0;
}

// The keep-alive worker: stays while the session is ready and connected,
// serving its own queue, and marks the block done.
DWORD KeepAliveThread(void* pParam) {
    if (pParam == nullptr) return 0;
    FtpThread& block = *static_cast<FtpThread*>(pParam);
    TQVIP& session = *block.pVIZI;
    while (KeepsAlive(session) && !win::StopRequested()) {
        Sleep(kKeepAlivePassMs);
        PumpMessages(nullptr, 0, 0);
    }
    block.bResult = TRUE;
    MarkDone(block);
    return 0;
}

}  // namespace

BYTE TQVIP::FTPSetFirewall(DWORD dwType, DWORD, DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    Trace("TQVIP::FTPSetFirewall - IN");
    BYTE bSuccess = m_bReady;
    if (bSuccess && (dwType < 1 || dwType > 3)) bSuccess = FALSE;
    bSuccess = FALSE;  // no firewall kind is supported
    if (!bSuccess && m_pErrorInfo != nullptr) {
        DOZ_REPORT_LAST_ERROR(m_pErrorInfo, "TQVIP::FTPSetFirewall failed!");
    }
    Trace("TQVIP::FTPSetFirewall - OUT");
    return bSuccess;
}

BYTE TQVIP::FTPSetProxy(void* pProxy, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    Trace("TQVIP::FTPSetProxy - IN");
    BYTE bSuccess = m_bReady;
    if (bSuccess && pProxy == nullptr) bSuccess = FALSE;
    bSuccess = FALSE;  // proxies are not supported
    if (!bSuccess && m_pErrorInfo != nullptr) {
        DOZ_REPORT_LAST_ERROR(m_pErrorInfo, "TQVIP::FTPSetProxy failed!");
    }
    Trace("TQVIP::FTPSetProxy - OUT");
    return bSuccess;
}

BYTE TQVIP::FTPSetServer(const char* pszServer, const char* pszUserName, const char* pszPassword, DWORD nPort,
                         BYTE bPassive, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    // A null server name is refused before anything is read or stored.
    if (pszServer == nullptr) return FALSE;
    return StoreServer(*this, pszServer, pszUserName, pszPassword, nPort, bPassive) ? TRUE : FALSE;
}

BYTE TQVIP::FTPConnect(const char* pszServer, const char* pszUserName, const char* pszPassword, DWORD nPort,
                       BYTE bPassive, DWORD, CInternetSession* pSession) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    LogLine("TQVIP::FTPConnect - IN: '%s'", PathText(pszServer));
    BYTE bSuccess = m_bReady;
    if (pszServer == nullptr) bSuccess = FALSE;
    if (bSuccess && !StoreServer(*this, pszServer, pszUserName, pszPassword, nPort, bPassive)) bSuccess = FALSE;

    CInternetSession* pChosen = nullptr;
    if (bSuccess) {
        pChosen = pSession != nullptr ? pSession : m_pInternetSession;
        if (pChosen == nullptr) {
            m_pInternetSession = NewSessionInternetSession(m_pErrorInfo, this);
            m_bReady = m_pInternetSession != nullptr ? TRUE : FALSE;
            pChosen = m_pInternetSession;
            bSuccess = m_bReady;
        }
    }
    // The connection made before is replaced below; it is closed and freed
    // once nothing refers to it any more.
    CFtpConnection* pEarlier = m_pConnection;
    if (bSuccess) {
        try {
            // A server this session had encrypted is not spoken to in the
            // clear again, also by a new connect (server_protection.h).
            m_pConnection = pChosen->GetFtpConnection(m_RemoteSystem, m_UserName, m_Password,
                                                      static_cast<INTERNET_PORT>(m_nPort & 0xFFFFu), m_bPassive,
                                                      m_serverProtection.MinimumFor(m_RemoteSystem, m_nPort));
            if (m_pConnection != nullptr) m_serverProtection.NoteOpened(m_RemoteSystem, m_nPort, *m_pConnection, true);
        } catch (const CInternetException& error) {
            ReportInternetException(*this, error, nullptr);
            m_pConnection = nullptr;
        }
        // Closing the earlier connection signals a disconnect, so it comes
        // before OnConnect marks the session connected again.
        if (pEarlier != nullptr && pEarlier != m_pConnection) {
            // Closed and freed now, or when a command that holds it ends.
            m_connectionPool.RetireOwn(pEarlier);
            if (m_pConnection == nullptr) {
                // Nothing to bind the shared find objects to: without them the
                // commands open private connections from the stored parameters.
                RenewSharedFinds(*this, nullptr);
            }
        }
        bSuccess = m_pConnection != nullptr ? TRUE : FALSE;
        if (bSuccess) {
            m_connectionPool.NoteOwnConnected();
            OnConnect();  // binds the shared find objects to the new connection
        }
    }
    if (!bSuccess && m_pConnection == nullptr && m_bConnected) {
        // No connection is left: a session without an error record hears
        // no closing notification, so it is marked not connected here.
        OnDisconnect();
    }
    if (!bSuccess) {
        const std::string line =
            LogLine("TQVIP::FTPConnect to '%s:%d' failed!", PathText(pszServer), static_cast<int>(nPort));
        if (m_pErrorInfo != nullptr) {
            DOZ_REPORT_LAST_ERROR(m_pErrorInfo, line.c_str());
        }
    }
    Trace("TQVIP::FTPConnect - OUT");
    LogLine("TQVIP::FTPConnect - OUT: %s", bSuccess ? "OK!" : "Failed!");
    return bSuccess;
}

BYTE TQVIP::FTPReConnect(DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    // Connections are opened per command; there is nothing to renew here.
    return TRUE;
}

void TQVIP::FTPKeepAlive() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    const SessionCall call(*this);
    Trace("TQVIP::FTPKeepAlive - IN");
    if (m_bReady) {
        FtpThread block{};
        DWORD nRetries = kKeepAliveRetries;
        FillBlock(block, *this, &nRetries, nullptr);
        const WorkerThread worker(KeepAliveThread, &block);
        if (worker.Started()) {
            HANDLE hThread = worker.Handle();
            block.hThread = hThread;
            // A session no longer ready, or released by the host from a
            // handler this wait dispatched, stops the worker, which is waited for.
            if (WaitDispatching(hThread, &block.bDone, [this] { return ReadFlag(m_bReady) == 0 || IsReleased(); })) {
                MarkDone(block);
            }
        }
    }
    Trace("TQVIP::FTPKeepAlive - OUT");
}
