// events.cpp - the event operations that follow the connection's status:
// internet errors with their retry rule and report, the connection events,
// and the texts of the status notifications.
#include "vizi.h"

#include "own_connection.h"
#include "repeats.h"
#include "report.h"
#include "shared_finds.h"

#include <win/afx.h>
#include <win/afxinet.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

// Status codes and the texts they are shown with.
struct StatusText {
    DWORD dwStatus;
    const char* pszText;  // null: the code has no text and nothing is shown
    bool bWithData;       // the status data, read as a text, follows the text
};
constexpr StatusText kStatusTexts[] = {
    {INTERNET_STATUS_RESOLVING_NAME, "Resolving name ", true},
    {INTERNET_STATUS_NAME_RESOLVED, "Name resolved ", true},
    {INTERNET_STATUS_CONNECTING_TO_SERVER, "Connecting to socket address", false},
    {INTERNET_STATUS_CONNECTED_TO_SERVER, "Connected to socket address", false},
    {INTERNET_STATUS_SENDING_REQUEST, "Sending request", false},
    {INTERNET_STATUS_REQUEST_SENT, "Request sent", false},
    {INTERNET_STATUS_RECEIVING_RESPONSE, nullptr, false},
    {INTERNET_STATUS_RESPONSE_RECEIVED, "Response received", false},
    {INTERNET_STATUS_CLOSING_CONNECTION, "Closing the connection to the server", false},
    {INTERNET_STATUS_CONNECTION_CLOSED, "Connection to the server closed", false},
    {INTERNET_STATUS_HANDLE_CREATED, "Handle created", false},
    {INTERNET_STATUS_HANDLE_CLOSING, nullptr, false},
    {INTERNET_STATUS_REQUEST_COMPLETE, "Request complete", false},
    {INTERNET_STATUS_REDIRECT, "Being redirected", false},
    // "Connection encrypted and verified: ...", "Connection encrypted but NOT
    // verified: ...", "Connection partly encrypted: ...", "Connection not
    // encrypted: ..." (the platform's wording follows "Connection ").
    {INTERNET_STATUS_CONNECTION_SECURITY, "Connection ", true},
};

// The status data as a text, whatever length the notification gave: the
// platform's texts end in a zero, and a length may count that zero or not.
std::string StatusDataText(const void* lpvData) {
    if (lpvData == nullptr) return std::string();
    return std::string(static_cast<const char*>(lpvData));
}

// The connection flag is written here from whatever thread a status
// notification arrives on, and read by the keep-alive worker.
void StoreFlag(BYTE& flag, BYTE value) { std::atomic_ref<BYTE>(flag).store(value, std::memory_order_relaxed); }

}  // namespace

void TQVIP::OnIPError(int32_t nCode, const char* pszText, DWORD* pnRetries) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    if (pszText != nullptr) {
        LogLine("TQVIP::OnIPError: '%s' (%d)", pszText, nCode);
    } else {
        LogLine("TQVIP::OnIPError: 'NULL'");
    }
    // A timed-out or aborted command gets at least one more try, while the
    // session's own connection stands and the command has extra tries left;
    // a connection found lost is dropped here, so the next try takes a
    // private one.
    const bool bRetryable = static_cast<DWORD>(nCode) == ERROR_INTERNET_TIMEOUT ||
                            static_cast<DWORD>(nCode) == ERROR_INTERNET_CONNECTION_ABORTED;
    if (bRetryable && pnRetries != nullptr && m_bConnected && NoticeLostConnection(*this) && TakeGrantedRetry()) {
        const DWORD nRetries = *pnRetries == 0 ? 1 : *pnRetries;
        EndAccess();
        *pnRetries = FTPReConnect(nRetries, 0) ? nRetries : 0;
    }
    // This report replaces whatever the record held; in a step of another
    // operation it is that operation's to report, with this cause.
    TErrorInfo* pRecord = ReportRecord();
    ClearErrorInfo(pRecord);
    if (pRecord != nullptr) {
        DOZ_REPORT_CODE(pRecord, pszText, static_cast<DWORD>(nCode));
    }
}

void TQVIP::OnAuthenticationFailed() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    Trace("TQVIP::OnAuthenticationFailed");
    if (TErrorInfo* pRecord = ReportRecord(); pRecord != nullptr) {
        DOZ_REPORT_LAST_ERROR(pRecord, "TQVIP::Authentication failed!");
    }
}

void TQVIP::OnAuthenticationNeeded() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    Trace("TQVIP::OnAuthenticationNeeded");
    if (TErrorInfo* pRecord = ReportRecord(); pRecord != nullptr) {
        DOZ_REPORT_LAST_ERROR(pRecord, "TQVIP::Authentication needed!");
    }
}

void TQVIP::OnConnect() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    if (!m_bConnected) {
        StoreFlag(m_bConnected, TRUE);
    }
    Trace("TQVIP::OnConnect");
    // Objects a running command still searches with are retired, not freed;
    // none are made on a connection that is already lost.
    RenewSharedFinds(*this, OwnConnectionAlive(*this) ? m_pConnection : nullptr);
}

void TQVIP::OnDisconnect() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    if (m_bConnected) {
        StoreFlag(m_bConnected, FALSE);
    }
    Trace("TQVIP::OnDisconnect");
}

void TQVIP::OnFailure() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    Trace("TQVIP::OnFailure");
    if (TErrorInfo* pRecord = ReportRecord(); pRecord != nullptr) {
        DOZ_REPORT_LAST_ERROR(pRecord, "TQVIP::Failure!");
    }
}

void TQVIP::OnSuccess() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    Trace("TQVIP::OnSuccess");
}

void TQVIP::OnTransactionStart() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    Trace("TQVIP::OnTransactionStart");
}

void TQVIP::OnTransactionStop() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    Trace("TQVIP::OnTransactionStop");
}

void TQVIP::OnStatus(DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    Trace("TQVIP::OnStatus");
}

void TQVIP::OnNotify(uintptr_t) { AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState()); }

BYTE TQVIP::OnProgress(DWORD, DWORD, void*, BYTE*) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    // This session never abandons or re-issues a command.
    return FALSE;
}

void TQVIP::OnStatusCallback(uintptr_t, DWORD dwInternetStatus, void* lpvStatusInformation, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    const StatusText* pEntry = nullptr;
    for (const StatusText& entry : kStatusTexts) {
        if (entry.dwStatus == dwInternetStatus) pEntry = &entry;
    }
    if (pEntry != nullptr && pEntry->pszText == nullptr) {
        return;  // these codes are not shown
    }
    std::string text;
    if (pEntry == nullptr) {
        text = "Unknown status: " + std::to_string(static_cast<int>(dwInternetStatus));
    } else {
        text = pEntry->pszText;
        if (pEntry->bWithData) text += StatusDataText(lpvStatusInformation);
    }
    // How a connection is protected is also traced, so that a host which
    // follows the trace (m_szLastMessage) can show it.
    // (What GetConnectionSecurity answers is taken from the connections
    // themselves as commands use them: see ServerProtection.)
    if (dwInternetStatus == INTERNET_STATUS_CONNECTION_SECURITY) {
        LogLine("TQVIP::OnStatusText: %s", text.c_str());
    }
    OnStatusText(text.c_str());
}

void TQVIP::OnStatusText(const char*) { AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState()); }
