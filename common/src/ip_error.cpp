// ip_error.cpp - handing a caught internet exception to OnIPError.
#include "ip_error.h"

#include "vizi.h"

#include <win/afx.h>
#include <win/afxinet.h>
#include <win/winbase.h>

namespace {

// Room for the exception's text and its terminator; the same size is handed to GetErrorMessage, so
// the text is cut to fit.
constexpr size_t kExceptionTextSize = 1024;

}  // namespace

void ReportInternetException(TQVIP& session, const CInternetException& exception, DWORD* pnRetries) {
    if (win::StopRequested()) return;  // the command was abandoned: no more reports
    char szText[kExceptionTextSize] = "";
    exception.GetErrorMessage(szText, sizeof(szText));
    // The error number is passed as a signed 32-bit value, so a number of 0x80000000 or more
    // arrives at OnIPError as negative.
    session.OnIPError(static_cast<int32_t>(exception.m_dwError), szText, pnRetries);
}

void ReportFailedAttempt(TQVIP& session, DWORD nCode, DWORD* pnRetries) {
    if (win::StopRequested()) return;
    session.OnIPError(static_cast<int32_t>(nCode), "FTP-Error!", pnRetries);
}

void ReportFileException(TQVIP& session, const CFileException& exception, DWORD* pnRetries) {
    // An m_lOsError of 0 would report and leave "success", so ERROR_GEN_FAILURE takes its place.
    const DWORD dwCode = exception.m_lOsError != 0 ? static_cast<DWORD>(exception.m_lOsError) : ERROR_GEN_FAILURE;
    if (!win::StopRequested()) {
        char szText[kExceptionTextSize] = "";
        exception.GetErrorMessage(szText, sizeof(szText));
        session.OnIPError(static_cast<int32_t>(dwCode), szText, pnRetries);
    }
    // Set last, after OnIPError and also when the stop request skipped the report, so the caller
    // always reads dwCode.
    SetLastError(dwCode);
}
