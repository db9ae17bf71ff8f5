// queries.cpp - whether a remote file exists and how large it is.
//
// Not built yet: every operation here answers FALSE (or 0) and touches nothing.
#include "vizi.h"

#include <win/afx.h>

BYTE TQVIP::FTPFileExists(const char*, DWORD, DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

DWORD TQVIP::FTPFileSize(const char*, DWORD, DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return 0;
}
