// report.cpp - trace sink, error reports and system error texts.
#include "report.h"

#include "paths.h"

#include <win/afxinet.h>
#include <win/winbase.h>

#include <cstdarg>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// FormatMessageA flags: allocate the text, take it from the system, arguments as an array.
constexpr DWORD kSystemMessageFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY;

// Room for the system text around it: " (0x", eight hex digits, ")" and the zero.
constexpr DWORD kSystemTextFrame = 14;

// "..." closing a reply cut to kMaxShownReply.
constexpr std::string_view kCutMark = "...";

// The text of a reply line after its code: "550-text" and "550 text" give
// "text"; a line without the code stays whole.
std::string_view LineText(std::string_view line, std::string_view code) {
    if (line.size() >= 4 && line.substr(0, 3) == code && (line[3] == '-' || line[3] == ' ')) return line.substr(4);
    return line;
}

// A UTF-8 continuation byte: a cut must not fall before one.
bool Continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Appends pszPiece to the record text only when all of it and the zero fit.
void AppendWhole(char (&szText)[DOZ_ERROR_TEXT_SIZE], const char* pszPiece) {
    const size_t nHave = std::strlen(szText);
    const size_t nPiece = std::strlen(pszPiece);
    if (nHave + nPiece + 1 < DOZ_ERROR_TEXT_SIZE) {
        std::memcpy(szText + nHave, pszPiece, nPiece + 1);
    }
}

}  // namespace

void Trace(const char* pszFormat, ...) { (void)pszFormat; }

void FormatLine(char* pszArea, size_t nSize, const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    FormatLineV(pszArea, nSize, pszFormat, args);
    va_end(args);
}

void FormatLineV(char* pszArea, size_t nSize, const char* pszFormat, va_list args) {
    if (pszArea != nullptr && nSize > 0) {
        std::vsnprintf(pszArea, nSize, pszFormat, args);
    }
}

void ReportError(TErrorInfo* pErrorInfo, BYTE bSuccess, const char* pszMessage, DWORD nCode, DWORD nCategory,
                 const char* pszFailureText) {
    if (pErrorInfo == nullptr || bSuccess || pszMessage == nullptr || pErrorInfo->bError) {
        return;
    }
    TErrorInfo work{};
    work.bError = 1;
    work.nCategory = nCategory;
    work.nCode = nCode;
    AppendWhole(work.szText, pszFailureText != nullptr ? pszFailureText : "Error");
    AppendWhole(work.szText, " ");
    AppendWhole(work.szText, pszMessage);
    // Another thread may have reported meanwhile; its report stays.
    if (!pErrorInfo->bError) {
        std::memcpy(pErrorInfo, &work, sizeof(TErrorInfo));
    }
}

void ClearErrorInfo(TErrorInfo* pErrorInfo) {
    if (pErrorInfo == nullptr) {
        return;
    }
    SetLastError(0);
    std::memset(pErrorInfo, 0, sizeof(TErrorInfo));
}

std::string ShownReply(std::string_view reply) {
    std::string shown;
    std::string_view code;
    size_t nLine = 0;
    while (!reply.empty()) {
        const size_t nEnd = reply.find('\n');
        std::string_view line = reply.substr(0, nEnd);
        reply = nEnd == std::string_view::npos ? std::string_view() : reply.substr(nEnd + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (nLine++ == 0) {
            // The first line keeps its code; a continuation mark becomes a blank.
            code = line.substr(0, std::min<size_t>(3, line.size()));
            const std::string_view text = LineText(line, code);
            if (text.size() != line.size()) {
                shown.append(code);
                shown += ' ';
                line = text;
            }
        } else {
            line = LineText(line, code);
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
            if (line.empty()) continue;
            shown += ' ';
        }
        shown.append(line);
    }
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    }
    if (shown.size() > kMaxShownReply) {
        size_t nKeep = kMaxShownReply - kCutMark.size();
        while (nKeep > 0 && Continues(shown[nKeep])) --nKeep;
        shown.resize(nKeep);
        shown.append(kCutMark);
    }
    return shown;
}

FailureCause FailureCause::Current() { return {GetLastError(), InternetLastResponse()}; }

void FailureCause::Restore() const {
    InternetSetLastResponse(strResponse);
    SetLastError(dwCode);
}

void SetRefusal(const char* pszWhy) {
    InternetSetLastResponse(pszWhy);
    SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
}

char* FormatSystemError(DWORD nCode, char* pszBuffer) {
    pszBuffer[0] = '\0';
    if (nCode == 0xFFFFFFFFu) {
        nCode = GetLastError();
    }
    if (nCode == 0) {
        return pszBuffer;
    }
    if (nCode == ERROR_INTERNET_EXTENDED_ERROR) {
        if (const std::string reply = InternetLastResponse(); !reply.empty()) {
            std::snprintf(pszBuffer, kReportTextSize, "%s (0x%x)", ShownReply(reply).c_str(), GetLastError());
            SetLastError(0);
            return pszBuffer;
        }
    }
    char* pszSystemText = nullptr;
    const DWORD nLength =
        FormatMessageA(kSystemMessageFlags, nullptr, nCode, 0, reinterpret_cast<char*>(&pszSystemText), 0, nullptr);
    if (nLength > 0 && pszSystemText != nullptr && nLength + kSystemTextFrame <= DOZ_ERROR_TEXT_SIZE) {
        // The system text ends in a line break.
        pszSystemText[nLength >= 2 ? nLength - 2 : 0] = '\0';
        std::snprintf(pszBuffer, kReportTextSize, "%s (0x%x)", pszSystemText, GetLastError());
    }
    SetLastError(0);
    LocalFree(pszSystemText);
    return pszBuffer;
}

void ReportFailure(TErrorInfo* pErrorInfo, const char* pszFailureText, DWORD nCode, const char* pszSourcePath,
                   int nLine) {
    if (pErrorInfo == nullptr) {
        return;
    }
    char szSourceName[256] = "";
    SplitPath(pszSourcePath, nullptr, 0, szSourceName, sizeof(szSourceName), nullptr, 0);

    auto pszSystemText = std::make_unique<char[]>(kReportTextSize);
    auto pszMessage = std::make_unique<char[]>(kReportTextSize);
    FormatSystemError(nCode, pszSystemText.get());
    std::snprintf(pszMessage.get(), kReportTextSize, "%s [%d %s %d]", pszSystemText.get(), static_cast<int>(nCode),
                  szSourceName, nLine);
    ReportError(pErrorInfo, FALSE, pszMessage.get(), nCode, DOZ_ERROR_CATEGORY, pszFailureText);
}
