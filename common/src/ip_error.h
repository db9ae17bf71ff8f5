// ip_error.h - handing a caught internet exception to the session's OnIPError.
#pragma once

#include <doz_ariv32.h>

class TQVIP;
class CInternetException;

// OnIPError with the exception's error number, its text (at most 1023
// characters) and the retry count given (null: none).
void ReportInternetException(TQVIP& session, const CInternetException& exception, DWORD* pnRetries);
