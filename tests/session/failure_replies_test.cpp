// The server's reply in the record of a refused operation: every operation
// that changes or fetches a file or folder, refused by pyftpdlib, vsftpd and
// pure-ftpd (a folder they may not change) and by the scripted server (a
// reply of several lines, one longer than any record), leaves the code 12003
// and the server's reply exactly once, without the general sentence twice.
#include "ftp_test_server.h"
#include "record_replies.h"
#include "report.h"
#include "scoped_tls.h"
#include "suite_servers.h"
#include "temp_dir.h"
#include "test_ca.h"

#include <doz_ariv32.h>
#include <win/winbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sessiontest {
namespace {

using testsupport::Count;
using testsupport::FtpServer;
using testsupport::RepliesIn;
using Clock = std::chrono::steady_clock;

// A refusal is one round trip or a few on loopback, repeats included.
constexpr auto kBound = std::chrono::seconds(30);
// The general sentence a refusal may add; each test allows it at most once in a record.
constexpr const char* kSentence = "The server refused the request; its reply gives details.";

enum class Refuser { Pyftpdlib, Vsftpd, PureFtpd, Scripted };

// The names become the suffixes of the parameterised tests.
const char* RefuserName(Refuser refuser) {
    switch (refuser) {
        case Refuser::Pyftpdlib:
            return "pyftpdlib";
        case Refuser::Vsftpd:
            return "vsftpd";
        case Refuser::PureFtpd:
            return "pure_ftpd";
        case Refuser::Scripted:
            return "scripted";
    }
    return "unknown";
}

// The suite's server: a folder "ro" it may not change, holding the file
// kept.txt and the empty folder sub; the file free.txt beside it.
std::unique_ptr<FtpServer> Start(Refuser refuser, std::string* why) {
    // pyftpdlib starts as the default kind and is told "ro" is read-only. vsftpd and pure-ftpd
    // return null when the helper reports them unavailable, and SetUp then skips. pure-ftpd also
    // gets a certificate and key.
    FtpServer::Options options;
    FtpServer::Kind kind = FtpServer::Kind::Pyftpdlib;
    switch (refuser) {
        case Refuser::Pyftpdlib:
            options.readOnlyFolder = "ro";
            break;
        case Refuser::Vsftpd:
            if (*why = testsupport::VsftpdUnavailable(); !why->empty()) return nullptr;
            kind = FtpServer::Kind::Vsftpd;
            break;
        case Refuser::PureFtpd:
            if (*why = testsupport::PureFtpdUnavailable(); !why->empty()) return nullptr;
            kind = FtpServer::Kind::PureFtpd;
            options.tlsCertificate = testsupport::Certificates().serverCert;
            options.tlsKey = testsupport::Certificates().serverKey;
            break;
        case Refuser::Scripted:
            kind = FtpServer::Kind::Scripted;
            options.mode = "refuse-changes";
            break;
    }
    // The same tree is made on every kind of server, so each Refusal can name the same paths.
    auto server = FtpServer::Make(kind, options);
    server->MakeFolder("ro/sub");
    server->MakeFile("ro/kept.txt", "kept as it is\n");
    server->MakeFile("free.txt", "free to copy\n");
    // On vsftpd and pure-ftpd the lock is applied to the names themselves: first the inner folder
    // and the file, then "ro".
    if (kind == FtpServer::Kind::Vsftpd || kind == FtpServer::Kind::PureFtpd) {
        for (const char* name : {"ro/sub", "ro/kept.txt", "ro"}) server->LockFromServer(name);
    }
    return server;
}

// One refused operation: what the host calls, given the session, a local
// file with content and a local path that does not exist yet.
struct Refusal {
    const char* name;
    // The first string is an existing local file; the second is a local path that does not exist
    // yet, used as a download target.
    std::function<BYTE(TQVIPIFInt&, const std::string& local, const std::string& fresh)> call;
    // Not run against the scripted server, which serves no such file.
    bool realServersOnly = false;
};

// The progress callback given to every copy and move here. It answers FALSE on each call.
BYTE NoProgress(const char*, DWORD, DWORD) { return FALSE; }

const std::vector<Refusal>& Refusals() {
    // Static, so the capture-free lambdas below can reach the data that gets written.
    static const std::string kData = "new content\n";
    static const std::vector<Refusal> refusals = {
        {"upload", [](TQVIPIFInt& s, const std::string& local, const std::string&) {
             return s.FTPUploadFile("/ro/new.txt", local.c_str(), 1);
         }},
        {"write", [](TQVIPIFInt& s, const std::string&, const std::string&) {
             return s.FTPWriteFile("/ro/new.txt", kData.data(), static_cast<DWORD>(kData.size()), FALSE, 0, 1, 0, 0);
         }},
        {"write_append", [](TQVIPIFInt& s, const std::string&, const std::string&) {
             // Appends to a file that exists; the scripted server serves no such file.
             return s.FTPWriteFile("/ro/kept.txt", kData.data(), static_cast<DWORD>(kData.size()), TRUE, 0, 1, 0, 0);
         }, true},
        {"copy_to_the_server", [](TQVIPIFInt& s, const std::string& local, const std::string&) {
             // The "C:" prefix marks the source as the local file, so this copy goes to the
             // server.
             return s.FTPCpyFile(("C:" + local).c_str(), "/ro/copy.txt", NoProgress, 1, 0, 0);
         }},
        {"copy_on_the_server", [](TQVIPIFInt& s, const std::string&, const std::string&) {
             return s.FTPCpyFile("/free.txt", "/ro/copy.txt", NoProgress, 1, 0, 0);
         }, true},
        {"rename", [](TQVIPIFInt& s, const std::string&, const std::string&) {
             return s.FTPRenameFile("/ro/kept.txt", "/ro/renamed.txt", 1);
         }, true},
        {"remove", [](TQVIPIFInt& s, const std::string&, const std::string&) {
             return s.FTPRmvFile("/ro/kept.txt", 0, 1, 0, 0);
         }, true},
        {"create_folder", [](TQVIPIFInt& s, const std::string&, const std::string&) {
             return s.FTPCreateDir("/ro/newdir", 1, 0, 0);
         }},
        {"remove_folder", [](TQVIPIFInt& s, const std::string&, const std::string&) {
             return s.FTPRmvDir("/ro/sub", 1, 0, 0);
         }, true},
        {"download", [](TQVIPIFInt& s, const std::string&, const std::string& fresh) {
             // The download target does not exist yet; the source is missing on the server.
             return s.FTPDownloadFile("/ro/missing.txt", fresh.c_str(), 1);
         }, true},
    };
    return refusals;
}

struct ReleaseSession {
    // Frees a session through the exported FreeQVIPIFInstance, even when an assertion ends the
    // test early.
    void operator()(TQVIPIFInt* p) const { FreeQVIPIFInstance(p); }
};

class FailureRepliesTest : public testing::TestWithParam<Refuser> {
protected:
    static void TearDownTestSuite() { s_servers.Clear(); }

    // Servers are started on first use per parameter, shared by the tests of that parameter, and
    // cleared when the suite ends. pure-ftpd is run with TLS required and trusts the suite's CA.
    // up.txt is written fresh before each test.
    void SetUp() override {
        std::string why;
        const Refuser refuser = GetParam();
        m_server = s_servers.Get(refuser, [refuser](std::string* w) { return Start(refuser, w); }, &why);
        if (m_server == nullptr) GTEST_SKIP() << why;
        if (refuser == Refuser::PureFtpd) m_tls.emplace(inet::FtpTlsPolicy::Require, testsupport::Certificates().ca);
        std::ofstream(m_local.path() + "/up.txt") << "uploaded content\n";
    }

    // Runs the operation on a fresh session: its answer and record.
    TErrorInfo Run(const Refusal& refusal) {
        // Declared before the session so it outlives it: the factory keeps the record's address,
        // and the session is freed first.
        TErrorInfo record{};
        const std::unique_ptr<TQVIPIFInt, ReleaseSession> session(CreateQVIPIFInstance(&record));
        // The server is set as well as connected, so operations that open a connection of their
        // own reach the same server.
        EXPECT_TRUE(session->FTPSetServer("127.0.0.1", testsupport::kUser, testsupport::kPassword, m_server->port(),
                                          TRUE, 0));
        EXPECT_TRUE(session->FTPConnect("127.0.0.1", testsupport::kUser, testsupport::kPassword, m_server->port(),
                                        TRUE, 0, nullptr))
            << record.szText;
        // The connect's report is cleared, so only the refused operation's report is returned.
        record = TErrorInfo{};
        const auto start = Clock::now();
        const BYTE answer = refusal.call(*session, m_local.path() + "/up.txt", m_local.path() + "/fresh.txt");
        // A refusal that takes longer than kBound fails the test, which catches retries that wait.
        EXPECT_LT(Clock::now() - start, kBound) << refusal.name;
        EXPECT_FALSE(answer) << refusal.name;
        return record;
    }

    FtpServer* m_server = nullptr;
    std::optional<testsupport::ScopedTlsSettings> m_tls;
    testsupport::TempDir m_local{"doz-refusals"};

private:
    static inline testsupport::SuiteServers<Refuser> s_servers;
};

TEST_P(FailureRepliesTest, RecordHoldsTheServersReplyOnce) {
    for (const Refusal& refusal : Refusals()) {
        // Cases marked realServersOnly need files the scripted server does not serve.
        if (refusal.realServersOnly && GetParam() == Refuser::Scripted) continue;
        SCOPED_TRACE(refusal.name);
        const TErrorInfo record = Run(refusal);
        const std::string text = record.szText;
        EXPECT_TRUE(record.bError) << text;
        // The general sentence may be absent, but never repeated.
        EXPECT_LE(Count(text, kSentence), 1u) << text;
        EXPECT_EQ(DWORD{ERROR_INTERNET_EXTENDED_ERROR}, record.nCode) << text;
        const std::vector<std::string> replies = RepliesIn(text);
        // RepliesIn must find exactly one server reply, and that reply must appear once in the
        // text.
        ASSERT_EQ(1u, replies.size()) << text;
        EXPECT_EQ(1u, Count(text, replies[0])) << text;
        EXPECT_NE(std::string::npos, text.find(" vizi.cpp ")) << text;  // the source file hosts match
        if (GetParam() == Refuser::Scripted) {
            // The scripted server's reply of several lines is expected as one line, its sentences
            // joined by spaces.
            const std::string reply =
                "550 This archive is kept read-only. Changes go through its owner. Nothing was changed.";
            EXPECT_EQ(reply, replies[0]) << text;
        }
    }
}

// An operation built from others (a check before a creation or removal,
// the lookups of a fresh name, the upload of a copy, the copy of a move)
// leaves the record as the host's own call would: empty after a success,
// however often a check inside said "no"; after a failure, the operation the
// host called (or its worker) with the refusal that made it fail, once.
struct Step {
    const char* name;
    std::function<BYTE(TQVIPIFInt&, const std::string& local)> call;
    // Whether the host's call must answer TRUE. When it does, the record must stay empty.
    bool bSucceeds;
    // The failure text the record begins with, for a failing call.
    const char* pszNames = nullptr;
    // The server refused a command: 12003 with its reply.
    bool bRefused = true;
};

const std::vector<Step>& Steps() {
    // The steps share one server and run in order. "remove_folder" removes what the first step
    // made, and the second "Fresh" creation finds the name taken and must still succeed.
    static const std::vector<Step> steps = {
        {"create_new_folder_and_parents", [](TQVIPIFInt& s, const std::string&) {
             return s.FTPCreateDir("/made/deeper", 1, 0, 0);
         }, true},
        {"create_existing_folder", [](TQVIPIFInt& s, const std::string&) {
             return s.FTPCreateDir("/ro", 1, 0, 0);
         }, true},
        {"create_over_a_file", [](TQVIPIFInt& s, const std::string&) {
             return s.FTPCreateDir("/free.txt", 1, 0, 0);
         }, false, "TQVIP::FTPCreateDir"},
        {"create_in_a_read_only_folder", [](TQVIPIFInt& s, const std::string&) {
             return s.FTPCreateDir("/ro/inner", 1, 0, 0);
         }, false, "TQVIP::FTPCreateDir"},
        {"create_fresh_name", [](TQVIPIFInt& s, const std::string&) {
             char szCreated[256] = "";
             return s.FTPCreateNewDir("/", szCreated, "Fresh", 1);
         }, true},
        {"create_fresh_name_again", [](TQVIPIFInt& s, const std::string&) {
             char szCreated[256] = "";
             return s.FTPCreateNewDir("/", szCreated, "Fresh", 1);
         }, true},
        {"create_fresh_name_in_a_read_only_folder", [](TQVIPIFInt& s, const std::string&) {
             char szCreated[256] = "";
             return s.FTPCreateNewDir("/ro", szCreated, "Fresh", 1);
         }, false, "TQVIP::FTPCreateNewDir '/ro/Fresh' failed! "},
        {"create_fresh_name_in_a_missing_folder", [](TQVIPIFInt& s, const std::string&) {
             char szCreated[256] = "";
             return s.FTPCreateNewDir("/nowhere", szCreated, "Fresh", 1);
         }, false, "TQVIP::FTPCreateNewDir '/nowhere' failed! ", false},
        {"remove_missing_folder", [](TQVIPIFInt& s, const std::string&) {
             return s.FTPRmvDir("/never/made", 1, 0, 0);
         }, true},
        {"remove_folder", [](TQVIPIFInt& s, const std::string&) {
             return s.FTPRmvDir("/made/deeper", 1, 0, 0);
         }, true},
        {"remove_folder_in_a_read_only_folder", [](TQVIPIFInt& s, const std::string&) {
             return s.FTPRmvDir("/ro/sub", 1, 0, 0);
         }, false, "TQVIP::FTPR"},  // FTPRemoveDir, or its worker FTPRmvDirThr
        {"copy_on_the_server", [](TQVIPIFInt& s, const std::string&) {
             return s.FTPCpyFile("/free.txt", "/copied.txt", NoProgress, 1, 0, 0);
         }, true},
        {"copy_refused", [](TQVIPIFInt& s, const std::string&) {
             return s.FTPCpyFile("/free.txt", "/ro/copied.txt", NoProgress, 1, 0, 0);
         }, false, "TQVIP::FTPCpyFile"},
        {"copy_to_the_server_refused", [](TQVIPIFInt& s, const std::string& local) {
             return s.FTPCpyFile(("C:" + local).c_str(), "/ro/copied.txt", NoProgress, 1, 0, 0);
         }, false, "TQVIP::FTPCpyFile"},
        {"move_to_the_server_refused", [](TQVIPIFInt& s, const std::string& local) {
             return s.FTPMovFile(("C:" + local).c_str(), "/ro/moved.txt", NoProgress, 1, 0, 0);
         }, false, "TQVIP::FTPMovFile from "},
        {"move_of_a_missing_file", [](TQVIPIFInt& s, const std::string& local) {
             return s.FTPMovFile("/missing.txt", ("C:" + local + ".moved").c_str(), NoProgress, 1, 0, 0);
         }, false, "TQVIP::FTPMovFile from "},
        {"count_items", [](TQVIPIFInt& s, const std::string&) {
             DWORD nFiles = 0;
             DWORD nFolders = 0;
             // Counting the items of a read-only folder succeeds and leaves an empty record.
             return s.FTPCountFolderItems("/ro", &nFiles, &nFolders, 1);
         }, true},
    };
    return steps;
}

TEST_P(FailureRepliesTest, RecordNamesTheOperationTheHostCalled) {
    // The scripted server keeps no folders, so the folder steps cannot run on it.
    if (GetParam() == Refuser::Scripted) GTEST_SKIP() << "the scripted server keeps no folders";
    for (const Step& step : Steps()) {
        SCOPED_TRACE(step.name);
        TErrorInfo record{};
        const std::unique_ptr<TQVIPIFInt, ReleaseSession> session(CreateQVIPIFInstance(&record));
        // Only connected, unlike Run, which also sets the server.
        ASSERT_TRUE(session->FTPConnect("127.0.0.1", testsupport::kUser, testsupport::kPassword, m_server->port(),
                                        TRUE, 0, nullptr))
            << record.szText;
        const auto start = Clock::now();
        const BYTE answer = step.call(*session, m_local.path() + "/up.txt");
        EXPECT_LT(Clock::now() - start, kBound);
        const std::string text = record.szText;
        EXPECT_EQ(step.bSucceeds, answer != FALSE) << text;
        if (step.bSucceeds) {
            EXPECT_FALSE(record.bError) << text;
            continue;
        }
        EXPECT_TRUE(record.bError);
        EXPECT_EQ(0u, text.rfind(step.pszNames, 0)) << text;
        EXPECT_NE(std::string::npos, text.find(" vizi.cpp ")) << text;
        // Failures that are no refusal stop here, after the name and source-file checks.
        if (!step.bRefused) continue;
        EXPECT_EQ(DWORD{ERROR_INTERNET_EXTENDED_ERROR}, record.nCode) << text;
        const std::vector<std::string> replies = RepliesIn(text);
        ASSERT_EQ(1u, replies.size()) << text;
        EXPECT_EQ(1u, Count(text, replies[0])) << text;
    }
}

// A reply longer than any record is cut to fit, and the report stays whole.
TEST_P(FailureRepliesTest, LongReplyIsCutToFitTheRecord) {
    // Only the scripted server sends the over-long 553 reply.
    if (GetParam() != Refuser::Scripted) GTEST_SKIP() << "only the scripted server gives such a reply";
    const Refusal write{"write_long", [](TQVIPIFInt& s, const std::string&, const std::string&) {
                            return s.FTPWriteFile("/ro/long.txt", "x", 1, FALSE, 0, 0, 0, 0);
                        }};
    const TErrorInfo record = Run(write);
    const std::string text = record.szText;
    EXPECT_EQ(DWORD{ERROR_INTERNET_EXTENDED_ERROR}, record.nCode) << text;
    const std::vector<std::string> replies = RepliesIn(text);
    ASSERT_EQ(1u, replies.size()) << text;
    EXPECT_EQ(0u, replies[0].rfind("553 The name is refused here. ", 0)) << text;
    // The shown reply is exactly kMaxShownReply characters, its end replaced by "...".
    EXPECT_EQ(kMaxShownReply, replies[0].size()) << text;
    EXPECT_TRUE(replies[0].ends_with("...")) << text;
    // The report still ends with its closing bracket, so cutting the reply lost nothing after it.
    EXPECT_TRUE(text.ends_with("]")) << text;  // the code, the file and the line are there
}

// Runs both TEST_Ps against all four servers, named as RefuserName gives.
INSTANTIATE_TEST_SUITE_P(Servers, FailureRepliesTest,
                         testing::Values(Refuser::Pyftpdlib, Refuser::Vsftpd, Refuser::PureFtpd, Refuser::Scripted),
                         [](const testing::TestParamInfo<Refuser>& info) { return RefuserName(info.param); });

}  // namespace
}  // namespace sessiontest
