// listing.cpp - remote folder listings: the two-phase listing, item counts, sub-folders.
//
// Not built yet: every operation here answers FALSE (or none) and touches nothing.
#include "vizi.h"

#include <win/afx.h>

BYTE TQVIP::FTPGetDirectory(const char*, FtpDirEntry*, DWORD*, const char*, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

BYTE TQVIP::FTPHasSubDir(const char*, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}

BYTE TQVIP::FTPCountFolderItems(const char*, DWORD*, DWORD*, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}
