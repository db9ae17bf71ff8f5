// changes.cpp - removing, renaming and moving remote files.
//
// Not built yet: every operation here answers FALSE and touches nothing.
#include "vizi.h"

#include <win/afx.h>

BYTE TQVIP::FTPRmvFile(const char*, DWORD, DWORD, DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

BYTE TQVIP::FTPDestroyFileContent(const char*, DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

BYTE TQVIP::FTPRenameFile(const char*, const char*, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

BYTE TQVIP::FTPMovFile(const char*, const char*, CopyProgressProc, DWORD, DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}
