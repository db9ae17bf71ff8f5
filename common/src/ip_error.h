// ip_error.h - handing a caught internet exception to the session's OnIPError.
#pragma once

#include <doz_ariv32.h>

class TQVIP;
class CInternetException;
class CFileException;

// OnIPError with the exception's error number, its text (at most 1023
// characters) and the retry count given (null: none). Nothing on a worker
// that was asked to stop: its command was abandoned.
void ReportInternetException(TQVIP& session, const CInternetException& exception, DWORD* pnRetries);

// OnIPError with nCode, "FTP-Error!" and the retry count, for a failed
// attempt that raised no exception. Nothing on a worker asked to stop.
void ReportFailedAttempt(TQVIP& session, DWORD nCode, DWORD* pnRetries);

// A failed local file step: OnIPError with the system's error number (a
// general failure when it has none), the exception's text and the retry
// count. The number is left as the thread's last error for the report that
// follows. No OnIPError on a worker asked to stop.
void ReportFileException(TQVIP& session, const CFileException& exception, DWORD* pnRetries);
