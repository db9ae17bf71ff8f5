// exports.cpp - the session's exported functions.
#include "module_count.h"
#include "report.h"
#include "vizi.h"

#include <doz_ariv32.h>

#include <string>

extern "C" {

// Any exception thrown while the session is made becomes a null answer instead of crossing the C
// boundary to the host.
DOZ_API TQVIPIFInt* CreateQVIPIFInstance(TErrorInfo* pErrorInfo) {
    try {
        return new TQVIP(pErrorInfo, FALSE);
    } catch (...) {
        return nullptr;
    }
}

// Null is refused with FALSE; otherwise the caller's reference goes back through Release.
DOZ_API BYTE FreeQVIPIFInstance(TQVIPIFInt* pInstance) {
    if (pInstance == nullptr) {
        return FALSE;
    }
    pInstance->Release();
    return TRUE;
}

DOZ_API BYTE GetConnectionSecurity(TQVIPIFInt* pInstance, char* pszText, DWORD nSize) {
    if (pszText == nullptr || nSize == 0) {
        return FALSE;
    }
    // Cleared first, so every FALSE after this point leaves the host an empty string.
    pszText[0] = '\0';
    // A host may hand in an interface object of its own making.
    const auto* pSession = dynamic_cast<const TQVIP*>(pInstance);
    if (pSession == nullptr) {
        return FALSE;
    }
    // An empty answer counts as failure, so the host gets TRUE only with text in hand.
    const std::string text = pSession->ConnectionSecurity();
    if (text.empty()) {
        return FALSE;
    }
    FormatLine(pszText, nSize, "%s", text.c_str());  // cut to fit, zero-ended
    return TRUE;
}

DOZ_API DWORD DllAddRef(void) { return ModuleObjectAddRef(); }

DOZ_API DWORD DllRelease(void) { return ModuleObjectRelease(); }

// Each argument is passed on to the session unchanged; only a null instance is refused.
DOZ_API BYTE DoFTPConnect(TQVIPIFInt* pInstance, const char* pszServer, const char* pszUserName,
                          const char* pszPassword, DWORD nPort, BYTE bPassive, DWORD dwUnused,
                          CInternetSession* pSession) {
    if (pInstance == nullptr) {
        return FALSE;
    }
    return pInstance->FTPConnect(pszServer, pszUserName, pszPassword, nPort, bPassive, dwUnused, pSession);
}

}  // extern "C"
