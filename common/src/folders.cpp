// folders.cpp - creating and removing remote folders.
//
// Not built yet: every operation here answers FALSE and touches nothing.
#include "vizi.h"

#include <win/afx.h>

BYTE TQVIP::FTPRmvDir(const char*, DWORD, DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

BYTE TQVIP::FTPCreateDir(const char*, DWORD, DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

BYTE TQVIP::FTPCreateNewDir(const char*, char*, const char*, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}
