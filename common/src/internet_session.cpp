// internet_session.cpp - the session's internet session and its status callback.
#include "internet_session.h"

#include "own_connection.h"
#include "vizi.h"

#include <new>

// The block holds the owner, the error record and the callback; OnStatusCallback hands the
// callback this block, not the session.
TInternetSession::TInternetSession(TErrorInfo* pErrorInfo, TQVIP* pOwner, TStatusCallback pfnCallback,
                                   const char* pstrAgent, DWORD_PTR dwContext, DWORD dwAccessType,
                                   const char* pstrProxyName, const char* pstrProxyBypass, DWORD dwFlags)
    : CInternetSession(pstrAgent, dwContext, dwAccessType, pstrProxyName, pstrProxyBypass, dwFlags),
      m_Block{pOwner, pErrorInfo, pfnCallback, pErrorInfo} {}

TInternetSession::~TInternetSession() = default;

// The status notifications of this session arrive here once EnableStatusCallback is on; with no
// callback in the block they are dropped.
void TInternetSession::OnStatusCallback(DWORD_PTR dwContext, DWORD dwInternetStatus, void* lpvStatusInformation,
                                        DWORD dwStatusInformationLength) {
    if (m_Block.pfnCallback != nullptr) {
        m_Block.pfnCallback(&m_Block, dwContext, dwInternetStatus, lpvStatusInformation, dwStatusInformationLength);
    }
}

// Turns status notifications into the owner's OnSuccess, OnConnect and OnDisconnect; without a
// block, an owner or an error record nothing is reported.
void SessionStatusCallback(StatusCallbackBlock* pBlock, DWORD_PTR dwContext, DWORD dwInternetStatus,
                           void* lpvStatusInformation, DWORD dwStatusInformationLength) {
    if (pBlock == nullptr || pBlock->pOwner == nullptr || pBlock->pErrorInfo == nullptr) {
        return;
    }
    TQVIPIFInt* pOwner = pBlock->pOwner;
    switch (dwInternetStatus) {
        case INTERNET_STATUS_NAME_RESOLVED:
        case INTERNET_STATUS_REQUEST_COMPLETE:
            pOwner->OnSuccess();
            break;
        case INTERNET_STATUS_CONNECTING_TO_SERVER:
            pOwner->OnConnect();
            break;
        case INTERNET_STATUS_CLOSING_CONNECTION:
        case INTERNET_STATUS_CONNECTION_CLOSED:
            // The connected flag follows the session's own connection: the
            // close of one it replaced (FTPConnect again, freed once the
            // command that held it ended) leaves a new one standing.
            if (!OwnConnectionAlive(*pBlock->pOwner)) pOwner->OnDisconnect();
            break;
        case INTERNET_STATUS_CONNECTION_SECURITY:
            // Whether the connection is encrypted and verified reaches the
            // session's status text (and its trace).
            pOwner->OnStatusCallback(dwContext, dwInternetStatus, lpvStatusInformation, dwStatusInformationLength);
            break;
        // Any other status is ignored.
        default:
            break;
    }
}

// The three statuses returned at once never reach SessionStatusCallback, so a session with this
// callback cannot call the owner's OnConnect or OnDisconnect; name resolution, request completion
// and security still pass through.
void PrivateStatusCallback(StatusCallbackBlock* pBlock, DWORD_PTR dwContext, DWORD dwInternetStatus,
                           void* lpvStatusInformation, DWORD dwStatusInformationLength) {
    switch (dwInternetStatus) {
        case INTERNET_STATUS_CONNECTING_TO_SERVER:
        case INTERNET_STATUS_CLOSING_CONNECTION:
        case INTERNET_STATUS_CONNECTION_CLOSED:
            return;
        default:
            SessionStatusCallback(pBlock, dwContext, dwInternetStatus, lpvStatusInformation,
                                  dwStatusInformationLength);
    }
}

// With nothrow, an allocation that fails returns null rather than throwing, and the caller gets
// that null; the session opens with context 1 and the preconfigured access type.
TInternetSession* NewSessionInternetSession(TErrorInfo* pErrorInfo, TQVIP* pOwner, TStatusCallback pfnCallback) {
    auto* pSession = new (std::nothrow) TInternetSession(pErrorInfo, pOwner, pfnCallback, nullptr, 1,
                                                         INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (pSession != nullptr) {
        // Only after this call does the session deliver notifications to OnStatusCallback, so a
        // session created here always reports status to its block.
        pSession->EnableStatusCallback(TRUE);
    }
    return pSession;
}
