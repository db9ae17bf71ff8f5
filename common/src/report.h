// report.h - the session's trace sink and its error reports.
//
// Trace lines have no destination: Trace is the one place a log could be
// attached. Failure reports go into the host's TErrorInfo; the first report
// after the host cleared the record stays there.
#pragma once

#include <doz_ariv32.h>

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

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
// thread's last error at 0. For a refusal by the server (12003) the text is
// the server's reply (ShownReply of the thread's last response) where there
// is one: the general sentence would only say that the reply tells why.
char* FormatSystemError(DWORD nCode, char* pszBuffer);

// The most of a server's reply a report shows: with two paths of 255
// characters in the failure text, the whole report still fits the record.
constexpr size_t kMaxShownReply = 1024;

// A server's reply as one line of a report: the code once, then the text of
// each line (a multi-line reply's repeated codes left out), joined by
// blanks; control characters as '?'; cut to kMaxShownReply bytes (ending
// in "...", never inside a character) when longer.
std::string ShownReply(std::string_view reply);

// A failure's cause: the thread's last error and last response together, so
// that a clean-up step after a failure (a lookup, a removal) cannot put its
// own in their place before the failure is reported.
struct FailureCause {
    DWORD dwCode = 0;
    std::string strResponse;

    // The calling thread's cause now.
    static FailureCause Current();
    // Makes this the calling thread's cause again.
    void Restore() const;
};

// A failure the session found itself, as a refusal: 12003 as the thread's
// last error, with pszWhy as the thread's last response.
void SetRefusal(const char* pszWhy);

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
