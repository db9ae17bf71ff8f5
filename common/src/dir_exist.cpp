// dir_exist.cpp - whether a remote folder exists, and the shared find objects.
//
// Not built yet: every operation here answers FALSE (or none) and touches nothing.
#include "vizi.h"

#include <win/afx.h>

CFtpFileFind* TQVIP::FTPGetFindObject(DWORD, const char*) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return nullptr;
}

BYTE TQVIP::FTPDirExist(const char*, DWORD, DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

BYTE TQVIP::FTPIsDirectory(const char*, DWORD, DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}
