// streams.cpp - a remote file read into or written from memory.
//
// Not built yet: every operation here answers FALSE and touches nothing.
#include "vizi.h"

#include <win/afx.h>

BYTE TQVIP::FTPWriteFile(const char*, const void*, DWORD, BYTE, DWORD, DWORD, DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

BYTE TQVIP::FTPReadFile(const char*, void**, DWORD*, DWORD, DWORD, DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

BYTE TQVIP::FTPFreeFileAPI(void*) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}
