// internet_session.cpp - the session's internet session and its status callback.
#include "internet_session.h"

#include "vizi.h"

#include <new>

TInternetSession::TInternetSession(TErrorInfo* pErrorInfo, TQVIP* pOwner, TStatusCallback pfnCallback,
                                   const char* pstrAgent, DWORD_PTR dwContext, DWORD dwAccessType,
                                   const char* pstrProxyName, const char* pstrProxyBypass, DWORD dwFlags)
    : CInternetSession(pstrAgent, dwContext, dwAccessType, pstrProxyName, pstrProxyBypass, dwFlags),
      m_Block{pOwner, pErrorInfo, pfnCallback, pErrorInfo} {}

TInternetSession::~TInternetSession() = default;

void TInternetSession::OnStatusCallback(DWORD_PTR dwContext, DWORD dwInternetStatus, void* lpvStatusInformation,
                                        DWORD dwStatusInformationLength) {
    if (m_Block.pfnCallback != nullptr) {
        m_Block.pfnCallback(&m_Block, dwContext, dwInternetStatus, lpvStatusInformation, dwStatusInformationLength);
    }
}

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
            pOwner->OnDisconnect();
            break;
        case INTERNET_STATUS_CONNECTION_SECURITY:
            // Whether the connection is encrypted and verified reaches the
            // session's status text (and its trace).
            pOwner->OnStatusCallback(dwContext, dwInternetStatus, lpvStatusInformation, dwStatusInformationLength);
            break;
        default:
            break;
    }
}

TInternetSession* NewSessionInternetSession(TErrorInfo* pErrorInfo, TQVIP* pOwner) {
    auto* pSession = new (std::nothrow) TInternetSession(pErrorInfo, pOwner, SessionStatusCallback, nullptr, 1,
                                                         INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (pSession != nullptr) {
        pSession->EnableStatusCallback(TRUE);
    }
    return pSession;
}
