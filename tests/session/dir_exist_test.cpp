// FTPDirExist end to end through the runner, with the session's shared find
// object and with a worker's private connection; FTPIsDirectory and
// FTPGetFindObject.
#include "runner_ftp_fixture.h"
#include "vizi.h"

#include <doz_ariv32.h>

#include <win/afxinet.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using sessiontest::FtpTestServer;
using sessiontest::SessionPtr;

// Selects how FTPDirExist reaches the server: through the shared find object made by FTPConnect,
// or with the server only named, so that each call has to open a connection of its own.
enum class Mode { SharedFind, PrivateConnection };

class DirExist : public testing::TestWithParam<Mode> {
protected:
    // One server serves both parameters and every test in the suite, so the folders and files are
    // made once, before the first session connects.
    static void SetUpTestSuite() {
        server = std::make_unique<FtpTestServer>();
        server->MakeFolder("sub/inner");
        server->MakeFolder("With Space");
        server->MakeFile("file.txt", "x");
        server->MakeFile("sub/data.bin", "y");
    }
    static void TearDownTestSuite() { server.reset(); }

    void SetUp() override {
        session.reset(CreateQVIPIFInstance(&record));
        ASSERT_NE(session, nullptr);
        // In SharedFind mode a real connect must have created m_pFTPDirFind. The other mode only
        // names the server, so the session holds no connection and no find object.
        if (GetParam() == Mode::SharedFind) {
            ASSERT_TRUE(session->FTPConnect("127.0.0.1", sessiontest::kUser, sessiontest::kPassword, server->port(), 1,
                                            0, nullptr))
                << record.szText;
            ASSERT_NE(session->m_pFTPDirFind, nullptr);
        } else {
            ASSERT_TRUE(
                session->FTPSetServer("127.0.0.1", sessiontest::kUser, sessiontest::kPassword, server->port(), 1, 0));
        }
    }

    static std::unique_ptr<FtpTestServer> server;
    TErrorInfo record{};
    SessionPtr session;
};
// Out-of-class definition of the static server pointer. The suite setup fills it and the suite
// teardown resets it.
std::unique_ptr<FtpTestServer> DirExist::server;

TEST_P(DirExist, AnswersForFoldersFilesAndMissingNames) {
    // The names cover the root, a name without a leading slash, backslash separators, a trailing
    // slash and a space inside a name. Files and names under a missing folder must answer FALSE
    // just as missing names do.
    const std::pair<const char*, BYTE> cases[] = {
        {"/sub", TRUE},
        {"/SUB", FALSE},  // the exact name: this server tells case apart
        {"sub", TRUE},
        {"/sub/inner", TRUE},
        {"\\sub\\inner", TRUE},
        {"/sub/inner/", TRUE},
        {"/With Space", TRUE},
        {"/", TRUE},
        {"\\", TRUE},
        {"/missing", FALSE},
        {"/file.txt", FALSE},
        {"/sub/data.bin", FALSE},
        {"/missing/inner", FALSE},
    };
    for (const auto& [path, expected] : cases) {
        // Cleared for each case, so bError and szText show only this call's report and not an
        // earlier failure.
        record = TErrorInfo{};
        EXPECT_EQ(session->FTPDirExist(path, 0, 0, 0), expected) << path << ": " << record.szText;
        // The trace text is the same "failed!" sentence whether the answer is TRUE or FALSE, so
        // the test expects it in every case.
        const std::string failure = std::string("TQVIP::FTPDirExist '") + path + "' failed!";
        EXPECT_EQ(std::string(session->m_szLastMessage), failure) << path;
        // A missing folder is reported like a failure, by the method alone.
        EXPECT_EQ(record.bError, expected ? 0 : 1) << path;
        if (!expected) {
            // For a missing or non-folder name, the record's text must begin with that same trace
            // sentence.
            EXPECT_EQ(std::strncmp(record.szText, failure.c_str(), failure.size()), 0) << record.szText;
        }
    }
}

// The attempt fails with the reason as its code: 87 for no path, 206 for
// one longer than a server path can be.
TEST_P(DirExist, NullOrOverLongPathFailsAsAnAttempt) {
    EXPECT_FALSE(session->FTPDirExist(nullptr, 0, 0, 0));
    EXPECT_STREQ(session->m_szLastMessage, "TQVIP::FTPDirExist 'NULL' failed!");
    EXPECT_EQ(std::strncmp(record.szText, "FTP-Error! ", 11), 0) << record.szText;
    EXPECT_EQ(record.nCode, static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << record.szText;

    record = TErrorInfo{};
    // The path is a slash plus 255 characters, 256 characters in all.
    const std::string longPath = "/" + std::string(255, 'd');
    EXPECT_FALSE(session->FTPDirExist(longPath.c_str(), 0, 0, 0));
    EXPECT_EQ(std::strncmp(record.szText, "FTP-Error! ", 11), 0) << record.szText;
    EXPECT_EQ(record.nCode, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE)) << record.szText;
}

TEST_P(DirExist, IsDirectoryAsksTheSameQuestion) {
    EXPECT_TRUE(session->FTPIsDirectory("/sub/inner", 0, 0, 0));
    EXPECT_FALSE(session->FTPIsDirectory("/file.txt", 0, 0, 0));
    // A marker that only survives if the null and empty calls below write no trace at all.
    std::strcpy(session->m_szLastMessage, "untouched");
    record = TErrorInfo{};
    EXPECT_FALSE(session->FTPIsDirectory(nullptr, 0, 0, 0));
    // FTPIsDirectory refuses null and empty names by itself: no trace, and bError stays 0.
    EXPECT_FALSE(session->FTPIsDirectory("", 0, 0, 0));
    EXPECT_STREQ(session->m_szLastMessage, "untouched");
    EXPECT_EQ(record.bError, 0);
}

// Every TEST_P above runs once per mode, with the mode name as the test suffix.
INSTANTIATE_TEST_SUITE_P(Both, DirExist, testing::Values(Mode::SharedFind, Mode::PrivateConnection),
                         [](const testing::TestParamInfo<Mode>& info) {
                             return info.param == Mode::SharedFind ? std::string("SharedFind")
                                                                   : std::string("PrivateConnection");
                         });

TEST(DirExistNotReady, StartsNoWorkerAndReports) {
    TErrorInfo record{};
    SessionPtr session(CreateQVIPIFInstance(&record));
    ASSERT_NE(session, nullptr);
    // With m_bReady FALSE, both calls must fail without connecting, and FTPDirExist's failure
    // still reaches the record.
    session->m_bReady = FALSE;
    EXPECT_FALSE(session->FTPDirExist("/sub", 3, 0, 0));
    EXPECT_FALSE(session->FTPIsDirectory("/sub", 3, 0, 0));
    session->m_bReady = TRUE;
    EXPECT_NE(std::strstr(record.szText, "TQVIP::FTPDirExist '/sub' failed!"), nullptr) << record.szText;
    // The report carries the source file name, surrounded by spaces.
    EXPECT_NE(std::strstr(record.szText, " vizi.cpp "), nullptr) << record.szText;
}

TEST(GetFindObject, NamesTheSharedObjectsAndMakesOthersForTheCaller) {
    FtpTestServer server;
    TErrorInfo record{};
    SessionPtr session(CreateQVIPIFInstance(&record));
    ASSERT_NE(session, nullptr);
    // Before FTPConnect, no shared find object exists, so even a known name yields null.
    EXPECT_EQ(session->FTPGetFindObject(0, "m_pFTPFileFind"), nullptr);  // not connected yet
    EXPECT_EQ(session->FTPGetFindObject(0, "anything"), nullptr);
    ASSERT_TRUE(
        session->FTPConnect("127.0.0.1", sessiontest::kUser, sessiontest::kPassword, server.port(), 1, 0, nullptr));
    // The name is matched without regard to case, and the first argument does not change which
    // shared object comes back.
    EXPECT_EQ(session->FTPGetFindObject(7, "m_pftpfilefind"), session->m_pFTPFileFind);
    EXPECT_EQ(session->FTPGetFindObject(0, "M_PFTPDIRFIND"), session->m_pFTPDirFind);
    EXPECT_EQ(session->FTPGetFindObject(0, "m_pFTPGetDir"), session->m_pFTPGetDir);
    EXPECT_EQ(session->FTPGetFindObject(0, "m_pFTPFileSize"), session->m_pFTPFileSize);
    EXPECT_EQ(session->FTPGetFindObject(0, nullptr), nullptr);
    // "m_pConnection" is not a shared object's name, so the caller gets a new find object and owns
    // it; unique_ptr deletes it at the end of the test.
    std::unique_ptr<CFtpFileFind> own(session->FTPGetFindObject(0, "m_pConnection"));
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own.get(), session->m_pFTPFileFind);
    // The caller's object can already search on the session's connection: a missing path answers
    // FALSE.
    EXPECT_FALSE(own->FindFile("/nothing", INTERNET_FLAG_RELOAD));
}

}  // namespace
