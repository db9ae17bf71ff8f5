// http.cpp - the one-shot HTTP download.
//
// Not built yet: answers 0 and touches nothing.
#include "vizi.h"

#include <win/afx.h>

BOOL TQVIP::HTTPDownloadFile(const char*, const char*, uint16_t, const char*, uint64_t*, DWORD, DWORD) {
    AFX_MAINTAIN_STATE2 state(AfxGetAppModuleState());
    return FALSE;
}
