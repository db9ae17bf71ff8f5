// report.h - the session's trace sink and its error reports.
//
// Trace lines have no destination: Trace is the one place a log could be
// attached. Failure reports go into the host's TErrorInfo; the first report
// after the host cleared the record stays there.
#pragma once

#include <doz_ariv32.h>

#include <cstdarg>
#include <cstddef>

// Sizes of the texts a report is built from: the system text and the message.
constexpr size_t kReportTextSize = 4098;

// The trace sink. It writes nothing anywhere.
void Trace(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// Formats a line into a text area of nSize bytes, cutting a longer line so
// that nothing is written past the area. The area always ends in a zero.
void FormatLine(char* pszArea, size_t nSize, const char* pszFormat, ...) __attribute__((format(printf, 3, 4)));
void FormatLineV(char* pszArea, size_t nSize, const char* pszFormat, va_list args)
    __attribute__((format(printf, 3, 0)));

// Writes one report into the host's record: only when the record is given,
// bSuccess is FALSE, there is a message and the record holds no report yet.
// The text is the failure text (or "Error"), a blank and the message; a piece
// that does not fit is left out whole.
void ReportError(TErrorInfo* pErrorInfo, BYTE bSuccess, const char* pszMessage, DWORD nCode, DWORD nCategory,
                 const char* pszFailureText);

// "'NULL'"-style stand-in for a missing path in the operations' texts.
inline const char* PathText(const char* pszPath) { return pszPath != nullptr ? pszPath : "NULL"; }

// Sets the thread's last error to 0 and zeroes the whole record (null: nothing).
void ClearErrorInfo(TErrorInfo* pErrorInfo);

// The system's text for nCode as "<text> (0x<last error>)" in pszBuffer
// (kReportTextSize bytes); empty for 0, for an unknown code or a text that
// does not fit. 0xFFFFFFFF stands for the thread's last error. Leaves the
// thread's last error at 0.
char* FormatSystemError(DWORD nCode, char* pszBuffer);

// A failing operation's report: the message "%s [%d %s %d]" from the system
// text of nCode, nCode, the file name of pszSourcePath and nLine, handed to
// ReportError with the category 1000 and the failure text.
void ReportFailure(TErrorInfo* pErrorInfo, const char* pszFailureText, DWORD nCode, const char* pszSourcePath,
                   int nLine);

// The source file every report of the session names: the session is one
// unit to the hosts, whichever file holds the reporting statement, and hosts
// see (and may match) the name. The line is the reporting statement's own.
constexpr const char* kSessionSourceFile = "common/src/vizi.cpp";

// Reports with the thread's last error, naming the reporting statement's line.
#define DOZ_REPORT_LAST_ERROR(pErrorInfo, pszFailureText) \
    ReportFailure((pErrorInfo), (pszFailureText), GetLastError(), kSessionSourceFile, __LINE__)

// Reports with a given error code, naming the reporting statement's line.
#define DOZ_REPORT_CODE(pErrorInfo, pszFailureText, nCode) \
    ReportFailure((pErrorInfo), (pszFailureText), (nCode), kSessionSourceFile, __LINE__)
