// Error reports, system error texts, the trace sink and the log area.
#include "session_probe.h"

#include "report.h"

#include <doz_ariv32.h>
#include <win/afxinet.h>
#include <win/winbase.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TErrorInfo Reported(const char* failureText, const std::string& message) {
    TErrorInfo record{};
    ReportError(&record, FALSE, message.c_str(), 12002, 1000, failureText);
    return record;
}

// Reported starts from a zeroed record and always passes code 12002, category 1000 and the FALSE
// flag under which ReportError writes, so each test varies only the failure text and the message.
TEST(ReportError, BuildsFailureTextBlankAndMessage) {
    // The text is the failure text, one blank, then the message; the bracketed part here is plain
    // message content, so ReportError adds no brackets of its own.
    const TErrorInfo record = Reported("TQVIP::FTPCreateDir '/a' failed!", "time-out [12002 vizi.cpp 10]");
    EXPECT_EQ(record.bError, 1);
    EXPECT_EQ(record.nCategory, 1000u);
    EXPECT_EQ(record.nCode, 12002u);
    EXPECT_STREQ(record.szText, "TQVIP::FTPCreateDir '/a' failed! time-out [12002 vizi.cpp 10]");
}

// A null failure text is replaced by the word "Error", and the usual single blank still follows
// it.
TEST(ReportError, NullFailureTextReadsError) { EXPECT_STREQ(Reported(nullptr, "msg").szText, "Error msg"); }

TEST(ReportError, PiecesThatDoNotFitAreLeftOutWhole) {
    struct Case {
        size_t failureLength;
        size_t messageLength;
        std::string expected;  // in terms of 'f' and 'm' runs
    };
    // The text holds at most 4095 characters plus its terminator, and each piece goes in only if
    // it fits whole. For example, 4093 'f' plus the blank plus one 'm' makes exactly 4095
    // characters, so it fits; 4094 'f' plus the blank leaves no room for even one 'm'.
    const std::string f4094(4094, 'f'), f4095(4095, 'f'), f4096(4096, 'f');
    const Case cases[] = {
        // 4095 characters fill the text: no room for the blank or the message.
        {4095, 1, f4095},
        // 4096 characters are left out; the blank and a message that fits follow.
        {4096, 10, " " + std::string(10, 'm')},
        {4096, 4094, " " + std::string(4094, 'm')},
        {4096, 4095, " "},
        // Room for the blank but not for the message.
        {4094, 5, f4094 + " "},
        // Exactly full: 4093 + blank + 1.
        {4093, 1, std::string(4093, 'f') + " m"},
    };
    // Each case also checks the length bound, so a piece that is left out can never push the text
    // past 4095 characters.
    for (const Case& c : cases) {
        const TErrorInfo record =
            Reported(std::string(c.failureLength, 'f').c_str(), std::string(c.messageLength, 'm'));
        EXPECT_EQ(record.szText, c.expected) << c.failureLength << "+" << c.messageLength;
        EXPECT_LE(std::strlen(record.szText), 4095u);
    }
}

// Three different calls must each leave the record untouched: one with no record, one with the
// TRUE flag, and one with no message. The bytewise compare against a zeroed record proves that
// none of them wrote anything.
TEST(ReportError, WritesNothingWhenItMustNot) {
    TErrorInfo record{};
    ReportError(nullptr, FALSE, "msg", 1, 1000, "fail");
    ReportError(&record, TRUE, "msg", 1, 1000, "fail");
    ReportError(&record, FALSE, nullptr, 1, 1000, "fail");
    const TErrorInfo zero{};
    EXPECT_EQ(std::memcmp(&record, &zero, sizeof(record)), 0);
}

// A record whose bError is already set keeps its first report byte for byte, so the earliest
// failure is the one that reaches the host.
TEST(ReportError, RecordAlreadyHoldingAReportIsLeftAlone) {
    TErrorInfo record{};
    record.bError = 1;
    record.nCode = 7;
    std::strcpy(record.szText, "first");
    const TErrorInfo before = record;
    ReportError(&record, FALSE, "second", 8, 1000, "fail");
    EXPECT_EQ(std::memcmp(&record, &before, sizeof(record)), 0);
}

// Before the report, the whole text area is filled with 'x'. Afterwards, every byte past the
// terminator must be zero, so ReportError clears the full buffer rather than just ending the
// string.
TEST(ReportError, OverwritesTheWholeRecord) {
    TErrorInfo record{};
    std::memset(record.szText, 'x', sizeof(record.szText));
    ReportError(&record, FALSE, "m", 3, 1000, "f");
    EXPECT_STREQ(record.szText, "f m");
    for (size_t i = std::strlen(record.szText); i < sizeof(record.szText); ++i) {
        ASSERT_EQ(record.szText[i], 0) << "stale byte at " << i;
    }
}

// The 0xAB fill covers padding as well as fields, so only a full zeroing passes the memcmp.
// ClearErrorInfo also resets the thread's last error, but only when it is given a record.
TEST(ClearErrorInfo, ZeroesTheRecordAndTheLastError) {
    TErrorInfo record;
    std::memset(&record, 0xAB, sizeof(record));
    SetLastError(5);
    ClearErrorInfo(&record);
    const TErrorInfo zero{};
    EXPECT_EQ(std::memcmp(&record, &zero, sizeof(record)), 0);
    EXPECT_EQ(GetLastError(), 0u);

    SetLastError(5);
    ClearErrorInfo(nullptr);
    EXPECT_EQ(GetLastError(), 5u);
}

// The system's own text for a code, without its line break.
std::string SystemText(DWORD code) {
    char* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER, the call stores a pointer to a buffer it allocates,
    // which is why the address of text is passed and LocalFree follows. The length - 2 drops the
    // line break at the end of the system text.
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0,
                                        reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length >= 2 ? std::string(text, length - 2) : std::string();
    LocalFree(text);
    return result;
}

// The expected shape is the system text, a blank, then the code in lowercase hex inside "(0x...)".
// After formatting, the last error must read 0.
TEST(FormatSystemError, TextThenLastErrorInHex) {
    for (DWORD code : {ERROR_ACCESS_DENIED, ERROR_INTERNET_TIMEOUT, ERROR_INTERNET_CANNOT_CONNECT}) {
        const std::string text = SystemText(code);
        ASSERT_FALSE(text.empty()) << code;
        char buffer[kReportTextSize];
        SetLastError(code);
        FormatSystemError(code, buffer);
        char hex[16];
        std::snprintf(hex, sizeof(hex), "%x", code);
        EXPECT_EQ(std::string(buffer), text + " (0x" + hex + ")");
        EXPECT_EQ(GetLastError(), 0u) << "the last error is reset";
    }
}

// No code, an all-ones code while the last error is 0, and a code the system has no text for all
// overwrite the stale buffer with an empty string.
TEST(FormatSystemError, EmptyForNoCodeOrAnUnknownOne) {
    char buffer[kReportTextSize];
    std::strcpy(buffer, "stale");
    FormatSystemError(0, buffer);
    EXPECT_STREQ(buffer, "");

    std::strcpy(buffer, "stale");
    SetLastError(0);
    FormatSystemError(0xFFFFFFFFu, buffer);
    EXPECT_STREQ(buffer, "");

    std::strcpy(buffer, "stale");
    FormatSystemError(987654u, buffer);
    EXPECT_STREQ(buffer, "");
}

// SetLastError is repeated before the second call because each FormatSystemError call resets the
// last error to 0, as TextThenLastErrorInHex checks.
TEST(FormatSystemError, AllOnesStandsForTheLastError) {
    char expected[kReportTextSize];
    char buffer[kReportTextSize];
    SetLastError(ERROR_INTERNET_NAME_NOT_RESOLVED);
    FormatSystemError(ERROR_INTERNET_NAME_NOT_RESOLVED, expected);
    SetLastError(ERROR_INTERNET_NAME_NOT_RESOLVED);
    FormatSystemError(0xFFFFFFFFu, buffer);
    EXPECT_STRNE(buffer, "");
    EXPECT_STREQ(buffer, expected);
}

// ShownReply joins a multi-line reply into one line. It keeps the reply code once, turns line
// breaks and indentation into single blanks, drops empty lines and replaces control characters
// with '?'.
TEST(ShownReply, OneLineWithTheCodeOnce) {
    struct Case {
        const char* reply;
        const char* shown;
    } cases[] = {
        {"553 Can't open that file: Permission denied", "553 Can't open that file: Permission denied"},
        {"550-Two lines\r\n550 and the end.", "550 Two lines and the end."},
        // RFC 959 lets the lines between the first and the last be free text.
        {"550-First\r\n   indented\r\n\r\n550 Last", "550 First indented Last"},
        {"550-First\n550 bare line feeds", "550 First bare line feeds"},
        {"no code at all", "no code at all"},
        {"550 bell\a and escape\x1b[2J", "550 bell? and escape?[2J"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, ShownReply(c.reply)) << c.reply;
}

// The result is exactly kMaxShownReply long including the "..." ending, and the "550 " start
// survives the cut.
TEST(ShownReply, LongReplyIsCutAtACharacter) {
    const std::string reply = "550 " + std::string(5000, 'x');
    const std::string shown = ShownReply(reply);
    EXPECT_EQ(kMaxShownReply, shown.size());
    EXPECT_TRUE(shown.ends_with("...")) << shown;
    EXPECT_EQ(0u, shown.rfind("550 xxx", 0));
    // A cut that would fall inside a two-byte character falls before it.
    std::string accents = "550 ";
    while (accents.size() < 2000) accents += "\xC3\xA9";  // e acute
    const std::string cut = ShownReply(accents);
    ASSERT_TRUE(cut.ends_with("...")) << cut;
    const std::string kept = cut.substr(0, cut.size() - 3);
    EXPECT_LE(cut.size(), kMaxShownReply);
    // After removing the "550 " prefix, the kept bytes must be an even count, which means whole
    // two-byte characters only.
    EXPECT_EQ(0u, (kept.size() - 4) % 2) << "a character cut in half";
}

// For the extended-error code, the thread's last server response is shown through ShownReply in
// place of the system sentence. 0x2ee3 is the hex of that code, read from the last error.
TEST(FormatSystemError, RefusalShowsTheThreadsLastResponse) {
    char buffer[kReportTextSize];
    InternetSetLastResponse("550-Not here.\r\n550 Nothing changed.");
    SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
    FormatSystemError(ERROR_INTERNET_EXTENDED_ERROR, buffer);
    EXPECT_STREQ(buffer, "550 Not here. Nothing changed. (0x2ee3)");
    EXPECT_EQ(GetLastError(), 0u);
    // Without a response, the system's sentence.
    InternetSetLastResponse("");
    // The call at the previous check reset the last error to 0, so here the hex part reads 0x0
    // even though the extended-error code is passed.
    FormatSystemError(ERROR_INTERNET_EXTENDED_ERROR, buffer);
    EXPECT_EQ(std::string(buffer), SystemText(ERROR_INTERNET_EXTENDED_ERROR) + " (0x0)");
    // Other codes never show it.
    InternetSetLastResponse("550 Not here.");
    FormatSystemError(ERROR_INTERNET_TIMEOUT, buffer);
    EXPECT_EQ(std::string(buffer), SystemText(ERROR_INTERNET_TIMEOUT) + " (0x0)");
    InternetSetLastResponse("");
}

// FailureCause::Current takes both the last error and the last response together, and Restore puts
// both back. A clean-up step that overwrites them therefore does not change what is finally
// reported.
TEST(FailureCause, RestoresTheErrorAndTheResponseTogether) {
    InternetSetLastResponse("553 Refused.");
    SetLastError(ERROR_INTERNET_EXTENDED_ERROR);
    const FailureCause cause = FailureCause::Current();
    InternetSetLastResponse("");  // a clean-up step's own failure
    SetLastError(ERROR_FILE_NOT_FOUND);
    cause.Restore();
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INTERNET_EXTENDED_ERROR});
    EXPECT_EQ(InternetLastResponse(), "553 Refused.");
    // This resets thread state so that the next tests on this thread start with no response and no
    // error.
    InternetSetLastResponse("");
    SetLastError(0);
}

TEST(ReportFailure, CodeZeroGivesAnEmptySystemPart) {
    TErrorInfo record{};
    // The macro records the line it is written on, so the expected line number is taken one line
    // above it.
    const int line = __LINE__ + 1;
    DOZ_REPORT_CODE(&record, "TQVIP::X failed!", 0);
    // Code 0 gives an empty system part, which leaves two blanks between the failure text and the
    // bracket.
    EXPECT_EQ(std::string(record.szText), "TQVIP::X failed!  [0 vizi.cpp " + std::to_string(line) + "]");
    EXPECT_EQ(record.nCode, 0u);
    EXPECT_EQ(record.nCategory, 1000u);
}

TEST(ReportFailure, FullTextWithTheLastError) {
    TErrorInfo record{};
    SetLastError(ERROR_INTERNET_TIMEOUT);
    const int line = __LINE__ + 1;
    DOZ_REPORT_LAST_ERROR(&record, "TQVIP::FTPFileExists '/a' failed!");
    const std::string expected = "TQVIP::FTPFileExists '/a' failed! " + SystemText(ERROR_INTERNET_TIMEOUT) +
                                 " (0x2ee2) [12002 vizi.cpp " + std::to_string(line) + "]";
    EXPECT_EQ(std::string(record.szText), expected);
    EXPECT_EQ(record.nCode, 12002u);
}

TEST(ReportFailure, NothingWithoutARecord) {
    SetLastError(ERROR_INTERNET_TIMEOUT);
    DOZ_REPORT_LAST_ERROR(nullptr, "TQVIP::X failed!");
    // The last error is still the timeout code, which shows that FormatSystemError, which would
    // reset it, never ran.
    EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT) << "nothing was even formatted";
}

TEST(Trace, WritesNothing) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Trace takes printf-style arguments but writes nothing to standard output or standard error.
    Trace("TQVIP::FTPDisconnect - IN");
    Trace("%s %d", "line", 42);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LogArea, LongLinesAreCutAtTheAreasEnd) {
    // The probe is made without a record and is destroyed through Release at the end of the test.
    SessionProbe* session = new SessionProbe(nullptr);
    const BYTE ready = session->m_bReady;  // the field right behind the area
    const std::string huge(10000, 'z');
    session->LogLine("TQVIP::FTPConnect - IN: '%s'", huge.c_str());
    // The 10000-character line is cut to the size of the log area minus the terminator, and
    // m_bReady stays unchanged.
    EXPECT_EQ(std::strlen(session->m_szLastMessage), sizeof(session->m_szLastMessage) - 1);
    EXPECT_EQ(std::string(session->m_szLastMessage).substr(0, 25), "TQVIP::FTPConnect - IN: '");
    EXPECT_EQ(session->m_bReady, ready);

    // A later, shorter line replaces the whole of the earlier text.
    session->LogLine("short %d", 1);
    EXPECT_STREQ(session->m_szLastMessage, "short 1");
    session->Release();
}

}  // namespace
