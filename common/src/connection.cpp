// connection.cpp - server parameters and the FTP connection.
//
// Not built yet (FTPDisconnect lives with the session's life in vizi.cpp):
// every operation here answers FALSE and touches nothing.
#include "vizi.h"

#include <win/afx.h>

BYTE TQVIP::FTPSetFirewall(DWORD, DWORD, DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

BYTE TQVIP::FTPSetProxy(void*, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

BYTE TQVIP::FTPSetServer(const char*, const char*, const char*, DWORD, BYTE, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

BYTE TQVIP::FTPConnect(const char*, const char*, const char*, DWORD, BYTE, DWORD, CInternetSession*) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

BYTE TQVIP::FTPReConnect(DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

void TQVIP::FTPKeepAlive() {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
}
