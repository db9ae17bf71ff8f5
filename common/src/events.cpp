// events.cpp - the event operations that follow the connection's status.
//
// OnIPError, OnAuthenticationFailed, OnAuthenticationNeeded, OnConnect,
// OnFailure and OnStatusCallback are not built yet: they do nothing.
#include "vizi.h"

#include "report.h"

#include <win/afx.h>

void TQVIP::OnIPError(int32_t, const char*, DWORD*) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
}

void TQVIP::OnAuthenticationFailed() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
}

void TQVIP::OnAuthenticationNeeded() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
}

void TQVIP::OnConnect() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
}

void TQVIP::OnDisconnect() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    if (m_bConnected) {
        m_bConnected = FALSE;
    }
    Trace("TQVIP::OnDisconnect");
}

void TQVIP::OnFailure() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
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

void TQVIP::OnNotify(uintptr_t) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
}

BYTE TQVIP::OnProgress(DWORD, DWORD, void*, BYTE*) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    // This session never abandons or re-issues a command.
    return FALSE;
}

void TQVIP::OnStatusCallback(uintptr_t, DWORD, void*, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
}

void TQVIP::OnStatusText(const char*) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
}
