// The FTP client against a scripted server that misbehaves: each case ends
// in its own error number, in bounded time and memory, and the connection is
// either still usable or plainly lost.
#include "ftp_servers.h"
#include "open_descriptors.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using ftptest::FtpServer;

// Short time-outs keep the silent cases quick.
constexpr DWORD kShortTimeout = 500;

// Each test builds its own scripted server in a named mode and talks to it through one recording
// session; the fixture owns both the server and the connection, and gives each test a scratch
// folder for local files.
class FtpMisbehaviourTest : public testing::Test {
protected:
    // The short time-outs go on the session before connecting, so the greeting and login waits use
    // them too. reset() builds the new connection first and only then deletes any earlier one.
    void Start(const std::string& mode, bool passive = true) {
        m_server = FtpServer::Scripted(mode);
        ftptest::SetTimeouts(m_session, kShortTimeout);
        m_connection.reset(Connect(passive));
    }

    // The caller owns the returned connection; a failed connect throws CInternetException instead
    // of returning. The user can be overridden for the refused-login cases.
    CFtpConnection* Connect(bool passive = true, const char* user = ftptest::kUser) {
        return m_session.GetFtpConnection(m_server->address().c_str(), user, ftptest::kPassword, m_server->port(),
                                          passive);
    }

    // The error number that connecting throws, or 0.
    DWORD ConnectError(const char* user = ftptest::kUser) {
        // Only the outcome of connecting matters here, so a connection that does succeed is
        // deleted at once.
        try {
            delete Connect(true, user);
            return 0;
        } catch (const CInternetException& e) {
            return e.m_dwError;
        }
    }

    // FindNextFile returns FALSE when it loads the last entry, yet that entry is still current, so
    // the name is pushed before the loop test ends it. A pattern that matches nothing gives an
    // empty vector; a listing that throws passes the exception to the test.
    std::vector<std::string> Names(const char* what) {
        CFtpFileFind find(m_connection.get());
        std::vector<std::string> names;
        if (!find.FindFile(what)) return names;
        for (BOOL more = TRUE; more;) {
            more = find.FindNextFile();
            names.push_back(find.GetFileName());
        }
        return names;
    }

    // Members are destroyed in reverse order, so the connection goes before the session and the
    // server.
    std::unique_ptr<FtpServer> m_server;
    ftptest::RecordingSession m_session;
    std::unique_ptr<CFtpConnection> m_connection;
    testsupport::TempDir m_local{"doz-ftp-local"};
};

// A steady clock, so changes to wall-clock time cannot shorten or stretch the bounds.
double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST_F(FtpMisbehaviourTest, ReadsTheDosListing) {
    Start("dos");
    CFtpFileFind find(m_connection.get());
    ASSERT_TRUE(find.FindFile("*.*"));
    struct Seen {
        uint64_t size;
        bool folder;
        CTime time;
    };
    std::map<std::string, Seen> seen;
    for (BOOL more = TRUE; more;) {
        more = find.FindNextFile();
        // IsDirectory returns a BOOL, so it is compared with FALSE to get a plain bool.
        Seen s{find.GetLength(), find.IsDirectory() != FALSE, {}};
        EXPECT_TRUE(find.GetLastWriteTime(s.time));
        seen[find.GetFileName()] = s;
    }
    ASSERT_EQ(4u, seen.size());
    EXPECT_TRUE(seen["Sub Folder"].folder);
    EXPECT_EQ(1234u, seen["readme.txt"].size);
    // 5000000000 does not fit in 32 bits, so this checks that sizes are kept at full width.
    EXPECT_EQ(5000000000ull, seen["big image.iso"].size);
    EXPECT_FALSE(seen["noext"].folder);
    EXPECT_EQ(944047800, seen["readme.txt"].time.GetTime());  // 1999-12-01 11:30 UTC

    // A pattern is matched here, not by the server.
    EXPECT_EQ(std::vector<std::string>{"readme.txt"}, Names("*.TXT"));
    EXPECT_EQ(std::vector<std::string>{"big image.iso"}, Names("big*"));
}

TEST_F(FtpMisbehaviourTest, ConnectsToTheControlPeerWhateverThe227Names) {
    // EPSV is refused, so PASV is used; its reply names 10.1.2.3.
    Start("foreign-pasv");
    // The single name shows the listing came from the scripted server.
    EXPECT_EQ(std::vector<std::string>{"real.txt"}, Names("*"));
    // Active mode falls back from EPRT to PORT.
    m_connection.reset(Connect(false));
    EXPECT_EQ(std::vector<std::string>{"real.txt"}, Names("*"));
}

TEST_F(FtpMisbehaviourTest, AcceptsActiveDataOnlyFromTheServer) {
    // The false argument makes the client listen for an active-mode data connection.
    Start("active-intruder", false);
    EXPECT_EQ(std::vector<std::string>{"real.txt"}, Names("*"));
}

TEST_F(FtpMisbehaviourTest, DroppedDataConnectionsFailTheTransfer) {
    Start("drop");
    const std::string target = m_local / "file.bin";
    const struct {
        const char* remote;
        DWORD error;
    } cases[] = {
        {"reset.bin", ERROR_INTERNET_CONNECTION_ABORTED},  // reset mid-file, then 426: lost alike
        {"cut.bin", ERROR_INTERNET_CONNECTION_ABORTED},  // orderly close mid-file, then 426
    };
    for (const auto& c : cases) {
        // GetFile is called with its default fail-if-exists, so the target must be gone before
        // each round.
        EXPECT_FALSE(m_connection->GetFile(c.remote, target.c_str())) << c.remote;
        EXPECT_EQ(c.error, GetLastError()) << c.remote;
        EXPECT_FALSE(ftptest::FileExists(target)) << c.remote << ": a partial file was left";
        // The failure was taken with its reply: the connection goes on.
        ASSERT_TRUE(m_connection->GetFile("whole.bin", target.c_str())) << c.remote << ": " << GetLastError();
        EXPECT_EQ(1u << 20, ftptest::ReadTextFile(target).size());
        // Removing the copy keeps the next round's FileExists check meaningful.
        ASSERT_EQ(0, ::unlink(target.c_str()));
    }

    // As a stream: the read that meets the reset throws.
    std::unique_ptr<CInternetFile> stream(m_connection->OpenFile("reset.bin"));
    std::vector<char> buffer(1 << 16);
    try {
        // Reading to end of stream without an exception counts as a failure.
        while (stream->Read(buffer.data(), static_cast<UINT>(buffer.size())) > 0) {}
        ADD_FAILURE() << "a reset stream read to a clean end";
    } catch (const CInternetException& e) {
        EXPECT_EQ(ERROR_INTERNET_CONNECTION_ABORTED, e.m_dwError);
        EXPECT_NE(std::string::npos, e.Detail().find("reset")) << e.Detail();
    }
    EXPECT_THROW(stream->Read(buffer.data(), 1), CInternetException);  // and stays failed
    stream.reset();

    // An upload the server resets.
    const std::string source = m_local / "up.bin";
    // 8 MiB of random content, made by the shared helper with 7 as its last argument.
    ftptest::WriteRandomFile(source, 8 << 20, 7);
    EXPECT_FALSE(m_connection->PutFile(source.c_str(), "reset.bin"));
    const DWORD uploadError = GetLastError();
    EXPECT_EQ(ERROR_INTERNET_CONNECTION_ABORTED, uploadError);

    // Both connections gone: the transfer fails and so does what follows.
    m_connection.reset(Connect());
    EXPECT_FALSE(m_connection->GetFile("lost.bin", target.c_str()));
    EXPECT_EQ(ERROR_INTERNET_CONNECTION_ABORTED, GetLastError());
    EXPECT_FALSE(ftptest::FileExists(target));
    EXPECT_FALSE(m_connection->Remove("x"));
    EXPECT_EQ(ERROR_INTERNET_CONNECTION_ABORTED, GetLastError());
}

// GetFile never costs a local file that was there, and never writes
// through a link: fail-if-exists takes any entry of the name, a link to
// nothing included, as taken; without it the file is replaced only by the
// whole download.
TEST_F(FtpMisbehaviourTest, CutDownloadsLeaveLocalNamesAsTheyWere) {
    Start("drop");
    const std::string precious = "precious local content";
    const std::string existing = m_local / "existing.bin";
    ftptest::WriteTextFile(existing, precious);
    // An unusual mode that a replacement file would not get by default, so losing it would show.
    ASSERT_EQ(0, ::chmod(existing.c_str(), 0640));
    const std::string pointedAt = m_local / "authorized_keys";
    const std::string dangling = m_local / "dangling.bin";
    ASSERT_EQ(0, ::symlink(pointedAt.c_str(), dangling.c_str()));
    // The folder's entry names, taken before and after, catch any temporary or partial file left
    // beside the targets.
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(m_local.path()))
            found.insert(entry.path().filename().string());
        return found;
    };
    const std::set<std::string> before = names();
    // lstat reads the link itself rather than what it points to; only the permission bits are
    // kept, and 0 means the entry could not be read.
    const auto modeOf = [](const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    };

    for (const char* remote : {"reset.bin", "cut.bin"}) {
        SCOPED_TRACE(remote);
        // fail-if-exists is FALSE, so the cut download is let in and must still leave the old
        // content and mode.
        EXPECT_FALSE(m_connection->GetFile(remote, existing.c_str(), FALSE));
        EXPECT_EQ(precious, ftptest::ReadTextFile(existing));
        EXPECT_EQ(0640u, modeOf(existing));
        EXPECT_FALSE(m_connection->GetFile(remote, dangling.c_str(), FALSE));
        EXPECT_EQ(ERROR_ACCESS_DENIED, GetLastError()) << "a link is not replaced";
        EXPECT_EQ(before, names());
    }
    for (const BOOL failIfExists : {TRUE, FALSE}) {
        // Even a complete download into the dangling link is refused: with fail-if-exists it
        // counts as an existing name, and without it as a link that is not replaced.
        EXPECT_FALSE(m_connection->GetFile("whole.bin", dangling.c_str(), failIfExists));
        EXPECT_EQ(failIfExists ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED, GetLastError());
    }
    struct stat st {};
    // lstat must fail: nothing may have been created through the link.
    EXPECT_NE(0, ::lstat(pointedAt.c_str(), &st)) << "the link's target was created";
    EXPECT_EQ(before, names());

    // Only a whole download replaces the file: 1 MiB in, mode 0640 kept, and no extra names left.
    ASSERT_TRUE(m_connection->GetFile("whole.bin", existing.c_str(), FALSE)) << GetLastError();
    EXPECT_EQ(1u << 20, ftptest::ReadTextFile(existing).size());
    EXPECT_EQ(0640u, modeOf(existing)) << "the replacement keeps the mode";
    EXPECT_EQ(before, names());
}

// QUIT is a courtesy: closing sends it and leaves, without waiting for a
// reply that this server never gives (however long replies may take).
TEST_F(FtpMisbehaviourTest, CloseSendsQuitWithoutWaitingForItsReply) {
    Start("silence");
    // Raised after connecting, so a Close that waited for the QUIT reply would take about 30 s,
    // far over the 1 s bound.
    ftptest::SetTimeouts(m_session, 30000);
    const auto start = Clock::now();
    m_connection->Close();
    EXPECT_LT(SecondsSince(start), 1.0);
    std::vector<std::string> commands;
    // Up to 100 polls of 20 ms, about 2 s, for the server to record QUIT.
    for (int i = 0; i < 100; ++i) {  // the server logs it a moment later
        commands = m_server->Commands();
        if (!commands.empty() && commands.back() == "QUIT") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ("QUIT", commands.back());
}

TEST_F(FtpMisbehaviourTest, SilenceTimesOut) {
    Start("silence");
    auto start = Clock::now();
    std::string folder;
    EXPECT_FALSE(m_connection->GetCurrentDirectory(folder));
    EXPECT_EQ(ERROR_INTERNET_TIMEOUT, GetLastError());
    // 5 s leaves room over the 500 ms time-out.
    EXPECT_LT(SecondsSince(start), 5.0);
    // The reply stream is out of step now: the connection counts as lost.
    EXPECT_FALSE(m_connection->CreateDirectory("x"));
    EXPECT_EQ(ERROR_INTERNET_CONNECTION_ABORTED, GetLastError());

    // A fresh connection, so the listing's time-out is tested on a connection that is still in
    // step.
    m_connection.reset(Connect());
    start = Clock::now();
    try {
        CFtpFileFind find(m_connection.get());
        find.FindFile("*");
        ADD_FAILURE() << "a silent listing succeeded";
    } catch (const CInternetException& e) {
        EXPECT_EQ(ERROR_INTERNET_TIMEOUT, e.m_dwError);
    }
    EXPECT_LT(SecondsSince(start), 5.0);
}

TEST_F(FtpMisbehaviourTest, SilentGreetingTimesOut) {
    // No Start here: connecting itself times out, so it must run inside ConnectError, where the
    // exception is caught.
    m_server = FtpServer::Scripted("silent-greeting");
    ftptest::SetTimeouts(m_session, kShortTimeout);
    const auto start = Clock::now();
    // The time-outs are already set on the session, so the greeting wait uses 500 ms.
    EXPECT_EQ(ERROR_INTERNET_TIMEOUT, ConnectError());
    EXPECT_LT(SecondsSince(start), 5.0);
}

TEST_F(FtpMisbehaviourTest, SilentDataTimesOut) {
    Start("silent-data");
    const std::string target = m_local / "file.bin";
    const auto start = Clock::now();
    EXPECT_FALSE(m_connection->GetFile("any.bin", target.c_str()));
    EXPECT_EQ(ERROR_INTERNET_TIMEOUT, GetLastError());
    EXPECT_LT(SecondsSince(start), 8.0);
    EXPECT_FALSE(ftptest::FileExists(target));
}

TEST_F(FtpMisbehaviourTest, RefusedLoginsNameTheCulprit) {
    m_server = FtpServer::Scripted("refuse-login");
    // A refused user name and a refused password each give their own error number.
    EXPECT_EQ(ERROR_INTERNET_INCORRECT_USER_NAME, ConnectError("baduser"));
    EXPECT_EQ(ERROR_INTERNET_INCORRECT_PASSWORD, ConnectError());
    // The exception's text carries the server's words.
    try {
        // The message check runs only in the catch, on the server's refusal.
        delete Connect();
    } catch (const CInternetException& e) {
        char text[512];
        EXPECT_TRUE(e.GetErrorMessage(text, sizeof text));
        EXPECT_NE(nullptr, std::strstr(text, "530 Login incorrect.")) << text;
    }
}

TEST_F(FtpMisbehaviourTest, OverlongReplyLineIsRefused) {
    Start("long-line");
    std::string folder;
    EXPECT_FALSE(m_connection->GetCurrentDirectory(folder));
    EXPECT_EQ(ERROR_INTERNET_EXTENDED_ERROR, GetLastError());
    // Under 1000 characters: the reply is not kept in full.
    EXPECT_LT(m_connection->GetLastResponse().size(), 1000u);
    EXPECT_FALSE(m_connection->CreateDirectory("x"));
    // After the refusal the reply stream is out of step, so the next command fails as lost.
    EXPECT_EQ(ERROR_INTERNET_CONNECTION_ABORTED, GetLastError());
}

TEST_F(FtpMisbehaviourTest, EndlessReplyIsRefused) {
    m_server = FtpServer::Scripted("endless-feat");
    const auto start = Clock::now();
    EXPECT_EQ(ERROR_INTERNET_EXTENDED_ERROR, ConnectError());
    // A reply that never ends during connecting must still be given up within 20 s.
    EXPECT_LT(SecondsSince(start), 20.0);
}

TEST_F(FtpMisbehaviourTest, EndlessListingIsRefused) {
    Start("endless-listing");
    // Set after Start, so only the listing gets the 5 s time-outs.
    ftptest::SetTimeouts(m_session, 5000);
    const auto start = Clock::now();
    try {
        CFtpFileFind find(m_connection.get());
        find.FindFile("*");
        ADD_FAILURE() << "an endless listing ended";
    } catch (const CInternetException& e) {
        EXPECT_EQ(ERROR_INTERNET_EXTENDED_ERROR, e.m_dwError);
    }
    EXPECT_LT(SecondsSince(start), 60.0);
    // The server's 426 was taken: the connection goes on.
    std::string folder;
    EXPECT_TRUE(m_connection->GetCurrentDirectory(folder)) << GetLastError();
}

// A server that answers APPE 502 does not take it: the append stream says so
// with its own error, the connection remembers it and does not ask again,
// and goes on. One that takes APPE gets it.
TEST_F(FtpMisbehaviourTest, AppendTellsAServerWithoutAppe) {
    for (const char* mode : {"no-appe", "drop"}) {
        SCOPED_TRACE(mode);
        // Dropping the old connection first closes it while its server still runs; Start replaces
        // the server before it connects.
        m_connection.reset();
        Start(mode);
        // Two rounds show the remembered refusal: on no-appe both rounds throw ERROR_NOT_SUPPORTED
        // but APPE goes out once, while drop takes both appends.
        for (int round = 0; round < 2; ++round) {
            try {
                std::unique_ptr<CInternetFile> out(m_connection->OpenFileToAppend("small.bin"));
                out->Write("+1", 2);
                out->Close();
                EXPECT_STREQ(mode, "drop");
            } catch (const CInternetException& e) {
                EXPECT_STREQ(mode, "no-appe");
                EXPECT_EQ(ERROR_NOT_SUPPORTED, e.m_dwError);
            }
        }
        const std::vector<std::string> commands = m_server->Commands();
        // Expected counts: 2 APPE commands on drop, 1 on no-appe.
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "APPE small.bin"), mode == std::string("drop") ? 2 : 1);
        std::string folder;
        EXPECT_TRUE(m_connection->GetCurrentDirectory(folder)) << GetLastError();
    }
    const std::string target = m_local / "small.bin";
    // m_connection is now on the drop server, whose small.bin got both appends.
    ASSERT_TRUE(m_connection->GetFile("small.bin", target.c_str())) << GetLastError();
    // "small file" plus "+1" from each of the two rounds.
    EXPECT_EQ("small file+1+1", ftptest::ReadTextFile(target));
}

TEST_F(FtpMisbehaviourTest, FailuresReleaseEverySocketAndFile) {
    // No Start, so m_connection stays empty and only the connections made below open and close
    // between the two counts.
    m_server = FtpServer::Scripted("drop");
    ftptest::SetTimeouts(m_session, kShortTimeout);
    const std::string target = m_local / "file.bin";
    const size_t before = testsupport::CountOpenDescriptors();
    for (int round = 0; round < 3; ++round) {
        // Round 1 is active and rounds 0 and 2 passive, so both data modes must release what they
        // open.
        std::unique_ptr<CFtpConnection> connection(Connect(round != 1));
        EXPECT_FALSE(connection->GetFile("reset.bin", target.c_str()));
        EXPECT_FALSE(connection->GetFile("cut.bin", target.c_str()));
        std::unique_ptr<CInternetFile> stream(connection->OpenFile("whole.bin"));
        char buffer[100];
        EXPECT_EQ(sizeof buffer, stream->Read(buffer, sizeof buffer));
        // Freeing the stream after only 100 bytes must still close its data connection.
        stream.reset();  // abandoned in the middle
        EXPECT_FALSE(connection->GetFile("lost.bin", target.c_str()));
        EXPECT_THROW(delete connection->OpenFile("x"), CInternetException);  // the connection is lost
    }
    {
        // The inner scope ends the silent server and its connection before the final count.
        auto silent = FtpServer::Scripted("silence");
        std::unique_ptr<CFtpConnection> connection(m_session.GetFtpConnection(
            silent->address().c_str(), ftptest::kUser, ftptest::kPassword, silent->port(), TRUE));
        // A temporary finder: the time-out throws out of FindFile and the finder is destroyed at
        // once.
        EXPECT_THROW(CFtpFileFind(connection.get()).FindFile("*"), CInternetException);
    }
    EXPECT_EQ(before, testsupport::CountOpenDescriptors());
    // None of the failed downloads left a file behind.
    EXPECT_FALSE(ftptest::FileExists(target));
}

}  // namespace
