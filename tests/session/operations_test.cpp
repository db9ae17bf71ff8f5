// The session's small operations: FillPattern, the wipes, the access pair,
// OnProgress, FTPDisconnect, and refusal of null arguments.
#include "runner_ftp_fixture.h"
#include "session_probe.h"
#include "temp_dir.h"

#include "vizi.h"

#include <doz_ariv32.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace {

using sessiontest::SessionPtr;

// Adds nothing to NewSessionTest; each test works on its session and on the record that session
// reports into.
class SessionOperations : public sessiontest::NewSessionTest {};

TEST_F(SessionOperations, FillPatternStoresTheValueInEveryEntryAsked) {
    // A count of 10 fills entries 0 to 9 only, so entry 10 still holds the fresh session's zero.
    EXPECT_TRUE(session->FillPattern(0x1234, 10));
    for (DWORD i = 0; i < 10; ++i) {
        EXPECT_EQ(session->m_pPattern[i], 0x1234u) << i;
    }
    EXPECT_EQ(session->m_pPattern[10], 0u);

    // -1 converts to the DWORD 0xFFFFFFFF, and only entries 0 to 2 change, so entry 3 keeps 0x1234
    // from the first fill.
    EXPECT_TRUE(session->FillPattern(-1, 3));
    EXPECT_EQ(session->m_pPattern[2], 0xFFFFFFFFu);
    EXPECT_EQ(session->m_pPattern[3], 0x1234u);
}

TEST_F(SessionOperations, FillPatternNeverWritesPastItsArray) {
    // Counts beyond the array fill it whole and stop there (the sanitizer
    // build would catch a write past the end).
    EXPECT_TRUE(session->FillPattern(7, kPatternEntries + 1000));
    EXPECT_EQ(session->m_pPattern[0], 7u);
    EXPECT_EQ(session->m_pPattern[kPatternEntries - 1], 7u);
    // Even the largest DWORD count stops at the last entry.
    EXPECT_TRUE(session->FillPattern(9, 0xFFFFFFFFu));
    EXPECT_EQ(session->m_pPattern[kPatternEntries - 1], 9u);
    // A count of 0 writes nothing yet still answers TRUE, so entry 0 keeps the 9.
    EXPECT_TRUE(session->FillPattern(5, 0));
    EXPECT_EQ(session->m_pPattern[0], 9u);
}

TEST_F(SessionOperations, FillPatternOneStoresRandomValues) {
    // The value 1 is not stored as itself: the entries get random values instead.
    EXPECT_TRUE(session->FillPattern(1, 64));
    std::set<DWORD> values(session->m_pPattern, session->m_pPattern + 64);
    // A constant fill would leave exactly one distinct value among the 64 entries.
    EXPECT_GT(values.size(), 1u);
}

TEST_F(SessionOperations, WipesTouchNoFile) {
    const testsupport::TempDir dir("doz-wipe");
    const std::string file = dir / "keep.txt";
    const char* path = file.c_str();
    std::ofstream(file, std::ios::binary) << "keep me";
    struct stat before {};
    ASSERT_EQ(stat(path, &before), 0);

    // Each wipe returns without touching the file, so its size (7 bytes of "keep me"), its
    // modification time to the nanosecond and its content must all stay the same.
    EXPECT_TRUE(session->WipeFile(path));
    EXPECT_TRUE(session->WipeWith(path, 0, 1));
    // WipeWith accepts a null path, while WipeFile refuses null but accepts an empty path.
    EXPECT_TRUE(session->WipeWith(nullptr, 1, 0));
    EXPECT_FALSE(session->WipeFile(nullptr));
    EXPECT_TRUE(session->WipeFile(""));

    struct stat after {};
    ASSERT_EQ(stat(path, &after), 0);
    EXPECT_EQ(after.st_size, 7);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "keep me");
}

TEST_F(SessionOperations, AccessPairAndProgressQueryHaveFixedAnswers) {
    EXPECT_TRUE(session->BeginAccess());
    EXPECT_TRUE(session->EndAccess());
    BYTE reissue = 0;
    // OnProgress answers FALSE with real arguments and with nulls alike, and never sets the
    // reissue flag.
    EXPECT_FALSE(session->OnProgress(1, 2, &session->m_WorkArea, &reissue));
    EXPECT_FALSE(session->OnProgress(0, 0, nullptr, nullptr));
    EXPECT_EQ(reissue, 0);
}

TEST_F(SessionOperations, DisconnectWhileNotConnectedKeepsTheServer) {
    std::strcpy(session->m_RemoteSystem, "ftp.example.org");
    std::strcpy(session->m_UserName, "anna");
    std::strcpy(session->m_Password, "secret");
    session->m_nPort = 2121;
    session->m_bPassive = TRUE;

    // With m_bConnected still unset, disconnecting succeeds, keeps every server setting and
    // reports nothing.
    EXPECT_TRUE(session->FTPDisconnect());
    EXPECT_STREQ(session->m_RemoteSystem, "ftp.example.org");
    EXPECT_STREQ(session->m_UserName, "anna");
    EXPECT_STREQ(session->m_Password, "secret");
    EXPECT_EQ(session->m_nPort, 2121u);
    EXPECT_EQ(session->m_bPassive, TRUE);
    EXPECT_EQ(record.bError, 0);
}

TEST_F(SessionOperations, DisconnectWhileConnectedForgetsTheServer) {
    std::strcpy(session->m_RemoteSystem, "ftp.example.org");
    std::strcpy(session->m_UserName, "anna");
    std::strcpy(session->m_Password, "secret");
    session->m_nPort = 2121;
    session->m_bPassive = TRUE;
    session->m_bConnected = TRUE;

    // Once connected, disconnecting forgets the server: the names are emptied, the port goes back
    // to 21, passive mode is turned off and the session stays ready.
    EXPECT_TRUE(session->FTPDisconnect());
    EXPECT_EQ(session->m_bConnected, 0);
    EXPECT_STREQ(session->m_RemoteSystem, "");
    EXPECT_STREQ(session->m_UserName, "");
    // The whole password buffer is compared, so any byte left after the terminator also fails the
    // test.
    const char zeros[sizeof(session->m_Password)] = {};
    EXPECT_EQ(std::memcmp(session->m_Password, zeros, sizeof(zeros)), 0) << "password left in memory";
    EXPECT_EQ(session->m_nPort, 21u);
    EXPECT_EQ(session->m_bPassive, 0);
    EXPECT_NE(session->m_bReady, 0);
    EXPECT_EQ(record.bError, 0);
}

// The line of the report statement in vizi.cpp, read from the source.
std::string SourceLine(const char* relativePath, int line) {
    // Reads up to line lines and returns the last one read; the result is empty when the file is
    // shorter or cannot be opened. The path is taken relative to two levels above
    // DOZ_TEST_FIXTURES.
    std::ifstream in(std::string(DOZ_TEST_FIXTURES) + "/../../" + relativePath);
    std::string text;
    for (int i = 0; i < line && std::getline(in, text); ++i) {}
    return text;
}

TEST_F(SessionOperations, DisconnectOnASessionThatIsNotReadyFailsWithAReport) {
    session->m_bReady = FALSE;
    // Clearing the last error makes the reported code 0, which matches nCode and the "[0 " in the
    // text.
    SetLastError(0);
    // A session that is not ready refuses to disconnect, and m_bReady is restored at once so the
    // session can be used afterwards.
    EXPECT_FALSE(session->FTPDisconnect());
    session->m_bReady = TRUE;

    ASSERT_EQ(record.bError, 1);
    EXPECT_EQ(record.nCategory, 1000u);
    EXPECT_EQ(record.nCode, 0u);
    int line = 0;
    char file[64] = "";
    // %63s fits the 64-byte buffer, and sscanf returns 2 only when both the file name and the line
    // number were parsed.
    ASSERT_EQ(std::sscanf(record.szText, "TQVIP::FTPDisconnect failed!  [0 %63s %d]", file, &line), 2) << record.szText;
    EXPECT_STREQ(file, "vizi.cpp");
    // Rebuilding the exact text rejects anything extra around the parsed parts.
    const std::string expected = "TQVIP::FTPDisconnect failed!  [0 vizi.cpp " + std::to_string(line) + "]";
    EXPECT_EQ(record.szText, expected);
    // The reported line must hold the report statement itself, so a line number that drifts from
    // the source is caught.
    const std::string statement = SourceLine("common/src/vizi.cpp", line);
    EXPECT_NE(statement.find("FTPDisconnect failed!"), std::string::npos) << "line " << line << ": " << statement;
}

TEST_F(SessionOperations, DisconnectOnASessionThatIsNotReadyReportsNothingWithoutARecord) {
    // This session is created with no record, so its failure has nowhere to write and the
    // fixture's record stays clear.
    SessionPtr quiet(CreateQVIPIFInstance(nullptr));
    ASSERT_NE(quiet, nullptr);
    quiet->m_bReady = FALSE;
    EXPECT_FALSE(quiet->FTPDisconnect());
    quiet->m_bReady = TRUE;
    EXPECT_EQ(record.bError, 0);
}

TEST_F(SessionOperations, FirstReportStaysUntilTheHostClearsIt) {
    session->m_bReady = FALSE;
    record.bError = 1;
    std::strcpy(record.szText, "earlier");
    // A record whose bError is already set is not overwritten.
    EXPECT_FALSE(session->FTPDisconnect());
    EXPECT_STREQ(record.szText, "earlier");

    // Only after the record is cleared does the next failure write its own text.
    record = TErrorInfo{};
    EXPECT_FALSE(session->FTPDisconnect());
    EXPECT_NE(std::strstr(record.szText, "TQVIP::FTPDisconnect failed!"), nullptr);
    session->m_bReady = TRUE;
}

// Every operation whose answer to a null argument is fixed refuses it
// without reaching for a server, and leaves a usable session.
TEST_F(SessionOperations, NullArgumentsAreRefused) {
    // The lambdas capture the raw pointer; the fixture's session outlives the array.
    TQVIPIFInt* s = session.get();
    const std::pair<const char*, std::function<DWORD()>> calls[] = {
        {"FTPConnect", [s] { return s->FTPConnect(nullptr, nullptr, nullptr, 21, 0, 0, nullptr); }},
        {"FTPSetProxy", [s] { return s->FTPSetProxy(nullptr, 0); }},
        {"FTPGetDirectory", [s] { return s->FTPGetDirectory(nullptr, nullptr, nullptr, nullptr, 0); }},
        {"FTPHasSubDir", [s] { return s->FTPHasSubDir(nullptr, 0); }},
        {"FTPCountFolderItems", [s] { return s->FTPCountFolderItems(nullptr, nullptr, nullptr, 0); }},
        {"FTPIsDirectory", [s] { return s->FTPIsDirectory(nullptr, 0, 0, 0); }},
        {"FTPFileExists", [s] { return s->FTPFileExists(nullptr, 0, 0, 0); }},
        {"FTPFileSize", [s] { return s->FTPFileSize(nullptr, 0, 0, 0); }},
        {"FTPCpyFile", [s] { return s->FTPCpyFile(nullptr, nullptr, nullptr, 0, 0, 0); }},
        {"FTPRmvFile", [s] { return s->FTPRmvFile(nullptr, 0, 0, 0, 0); }},
        {"FTPRmvDir", [s] { return s->FTPRmvDir(nullptr, 0, 0, 0); }},
        {"FTPCreateDir", [s] { return s->FTPCreateDir(nullptr, 0, 0, 0); }},
        {"FTPCreateNewDir", [s] { return s->FTPCreateNewDir(nullptr, nullptr, nullptr, 0); }},
        {"FTPWriteFile", [s] { return s->FTPWriteFile(nullptr, nullptr, 0, 0, 0, 0, 0, 0); }},
        {"FTPReadFile", [s] { return s->FTPReadFile(nullptr, nullptr, nullptr, 0, 0, 0, 0); }},
        {"FTPIsDirectory empty", [s] { return s->FTPIsDirectory("", 0, 0, 0); }},
        {"FTPRmvFile empty", [s] { return s->FTPRmvFile("", 0, 0, 0, 0); }},
        {"FTPCreateDir empty", [s] { return s->FTPCreateDir("", 0, 0, 0); }},
        {"FTPFileSize empty", [s] { return s->FTPFileSize("", 0, 0, 0); }},
    };
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(), 0u) << name;
        // After each call, m_szLastMessage must still end within its buffer.
        EXPECT_LT(strnlen(s->m_szLastMessage, sizeof(s->m_szLastMessage)), sizeof(s->m_szLastMessage)) << name;
    }
    // The remaining checks show the refusals left the session ready, unconnected and able to
    // disconnect.
    EXPECT_EQ(s->FTPGetFindObject(0, nullptr), nullptr);
    EXPECT_NE(s->m_bReady, 0);
    EXPECT_EQ(s->m_bConnected, 0);
    EXPECT_TRUE(s->FTPDisconnect());
}

}  // namespace
