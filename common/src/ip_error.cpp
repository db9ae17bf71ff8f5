// ip_error.cpp - handing a caught internet exception to OnIPError.
#include "ip_error.h"

#include "vizi.h"

#include <win/afxinet.h>
#include <win/winbase.h>

namespace {

constexpr size_t kExceptionTextSize = 1024;

}  // namespace

void ReportInternetException(TQVIP& session, const CInternetException& exception, DWORD* pnRetries) {
    if (win::StopRequested()) return;  // the command was abandoned: no more reports
    char szText[kExceptionTextSize] = "";
    exception.GetErrorMessage(szText, sizeof(szText));
    session.OnIPError(static_cast<int32_t>(exception.m_dwError), szText, pnRetries);
}

void ReportFailedAttempt(TQVIP& session, DWORD nCode, DWORD* pnRetries) {
    if (win::StopRequested()) return;
    session.OnIPError(static_cast<int32_t>(nCode), "FTP-Error!", pnRetries);
}
