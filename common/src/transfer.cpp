// transfer.cpp - downloads, uploads and copies of whole files.
//
// Not built yet: every operation here answers FALSE and touches nothing.
#include "vizi.h"

#include <win/afx.h>

BYTE TQVIP::FTPDownloadFile(const char*, const char*, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

BYTE TQVIP::FTPUploadFile(const char*, const char*, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

BYTE TQVIP::FTPCpyFile(const char*, const char*, CopyProgressProc, DWORD, DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}
