// The FTP client against real servers (pyftpdlib, vsftpd), each in passive
// and active mode: transfers, listings, commands and their failures.
#include "ftp_servers.h"
#include "suite_servers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>

namespace {

using ftptest::FtpServer;
using Kind = FtpServer::Kind;

// One instantiation of the suite: which server kind to use and whether the connection is opened
// with its passive flag set, which is passed as the last argument of GetFtpConnection.
struct Param {
    Kind kind;
    bool passive;
};

// Builds the suffix gtest appends to each test name, so {Vsftpd, false} yields "vsftpd_active" and
// {Pyftpdlib, true} yields "pyftpdlib_passive".
std::string Name(const testing::TestParamInfo<Param>& info) {
    return std::string(info.param.kind == Kind::Vsftpd ? "vsftpd" : "pyftpdlib") +
           (info.param.passive ? "_passive" : "_active");
}

// One server of each kind for the suite; each test works in a folder of its own.
class FtpServerTest : public testing::TestWithParam<Param> {
protected:
    // s_servers is shared by every test of the suite, so it is cleared only once, after the last
    // of them has run.
    static void TearDownTestSuite() { s_servers.Clear(); }

    // Runs before each test: takes the server for this kind from s_servers, skips the test with
    // the reason it gives when there is none, makes the test's own folder on it, then connects.
    void SetUp() override {
        std::string why;
        m_server = s_servers.GetStarted(GetParam().kind, GetParam().kind, &why);
        if (!m_server) GTEST_SKIP() << why;
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // The test name reads like "RoundTripOf50MiB/vsftpd_active"; the part before '/' plus the
        // mode gives "RoundTripOf50MiB-active", so the passive and active runs against one server
        // never share a folder.
        m_folder = std::string(test->name()).substr(0, std::string(test->name()).find('/')) +
                   (GetParam().passive ? "-passive" : "-active");
        m_server->MakeFolder(m_folder);
        // The connection goes through m_session, so every status code from connecting onwards is
        // recorded and ReportsStatusAtTheNaturalMoments can inspect the connect sequence.
        m_connection.reset(Connect(m_session));
    }

    // Logs in with the suite's fixed user and password on the given session; used by SetUp and by
    // the test that needs a session it can delete itself.
    CFtpConnection* Connect(CInternetSession& session) {
        return session.GetFtpConnection(m_server->address().c_str(), ftptest::kUser, ftptest::kPassword,
                                        m_server->port(), GetParam().passive);
    }

    // The path of a name in this test's folder, as the server sees it.
    std::string Remote(const std::string& name) const { return "/" + m_folder + "/" + name; }
    // The same entry as a path on the server's own disk, so tests can create files or check stored
    // bytes without going through FTP.
    std::string Local(const std::string& name) const { return m_server->Local(m_folder + "/" + name); }

    // Every entry a find yields, by name.
    std::map<std::string, CFileFind::Entry> FindAll(const std::string& what) {
        // Lists through the fixture's connection and turns each entry into a map value keyed by
        // name.
        CFtpFileFind find(m_connection.get());
        std::map<std::string, CFileFind::Entry> found;
        // A failed FindFile must mean nothing matched; any other error is flagged, and either way
        // the caller gets an empty map.
        if (!find.FindFile(what.c_str())) {
            EXPECT_EQ(ERROR_NO_MORE_FILES, GetLastError());
            return found;
        }
        // FindNextFile moves to the next entry and returns FALSE when it has just made the last
        // one current, so that entry is still read before the loop ends; the loop body runs once
        // per entry.
        for (BOOL more = TRUE; more;) {
            more = find.FindNextFile();
            CFileFind::Entry e;
            e.name = find.GetFileName();
            e.size = find.GetLength();
            // Only the directory, read-only and normal bits are kept, so tests can compare against
            // a single flag exactly.
            e.attributes = (find.MatchesMask(FILE_ATTRIBUTE_DIRECTORY) ? FILE_ATTRIBUTE_DIRECTORY : 0) |
                           (find.MatchesMask(FILE_ATTRIBUTE_READONLY) ? FILE_ATTRIBUTE_READONLY : 0) |
                           (find.MatchesMask(FILE_ATTRIBUTE_NORMAL) ? FILE_ATTRIBUTE_NORMAL : 0);
            CTime t;
            // hasTime tells whether the listing carried a time; modified is filled in either way
            // and only means something when hasTime is true.
            e.hasTime = find.GetLastWriteTime(t);
            e.modified = t.GetTime();
            // A name listed twice fails the test; emplace keeps the first entry and drops the
            // second.
            EXPECT_TRUE(found.emplace(e.name, e).second) << "entry twice: " << e.name;
        }
        return found;
    }

    // Shared by all tests and parameters of the suite and emptied in TearDownTestSuite.
    static inline testsupport::SuiteServers<Kind> s_servers;
    FtpServer* m_server = nullptr;
    std::string m_folder;
    // Records the status callbacks of the fixture's connection; tests read them through Codes and
    // reset them with Clear.
    ftptest::RecordingSession m_session;
    std::unique_ptr<CFtpConnection> m_connection;
    // Each test's own local folder for files it uploads or downloads; '/' joins a name onto it.
    testsupport::TempDir m_local{"doz-ftp-local"};
};

TEST_P(FtpServerTest, RoundTripOf50MiB) {
    // 50 << 20 is 52,428,800 bytes, large enough to need many reads and writes on the data
    // connection.
    constexpr uint64_t kSize = 50ull << 20;
    const std::string source = m_local / "source.bin";
    const std::string back = m_local / "back.bin";
    // The fixed seed makes the content the same on every run.
    ftptest::WriteRandomFile(source, kSize, 1234);

    // Comparing the checksum with the file on the server's disk shows the upload stored every byte
    // unchanged.
    ASSERT_TRUE(m_connection->PutFile(source.c_str(), Remote("data.bin").c_str())) << GetLastError();
    EXPECT_EQ(ftptest::FileChecksum(source), ftptest::FileChecksum(Local("data.bin")));

    // A wildcard listing must show the upload as a file of its full size; listing its exact name
    // must then give that one entry alone.
    auto listing = FindAll(Remote("*"));
    ASSERT_EQ(1u, listing.count("data.bin"));
    EXPECT_EQ(kSize, listing["data.bin"].size);
    EXPECT_EQ(0u, listing["data.bin"].attributes & FILE_ATTRIBUTE_DIRECTORY);
    listing = FindAll(Remote("data.bin"));
    ASSERT_EQ(1u, listing.size());
    EXPECT_EQ(kSize, listing["data.bin"].size);

    ASSERT_TRUE(m_connection->GetFile(Remote("data.bin").c_str(), back.c_str())) << GetLastError();
    EXPECT_EQ(ftptest::FileChecksum(source), ftptest::FileChecksum(back));

    // After the rename the old name must list nothing and the new one must carry the full size.
    ASSERT_TRUE(m_connection->Rename(Remote("data.bin").c_str(), Remote("renamed.bin").c_str()));
    EXPECT_TRUE(FindAll(Remote("data.bin")).empty());
    EXPECT_EQ(kSize, FindAll(Remote("renamed.bin"))["renamed.bin"].size);
    // Remove must delete the file on the server's disk too.
    ASSERT_TRUE(m_connection->Remove(Remote("renamed.bin").c_str()));
    EXPECT_FALSE(ftptest::FileExists(Local("renamed.bin")));

    // The folder name holds a space, which must reach the server intact.
    ASSERT_TRUE(m_connection->CreateDirectory(Remote("sub folder").c_str()));
    // Only the new folder is left, so "*.*" must list exactly one entry, marked as a directory;
    // after RemoveDirectory the folder lists empty.
    listing = FindAll(Remote("*.*"));
    ASSERT_EQ(1u, listing.size());
    EXPECT_NE(0u, listing["sub folder"].attributes & FILE_ATTRIBUTE_DIRECTORY);
    ASSERT_TRUE(m_connection->RemoveDirectory(Remote("sub folder").c_str()));
    EXPECT_TRUE(FindAll(Remote("*")).empty());
}

TEST_P(FtpServerTest, StreamsReadAndWrite) {
    std::string content;
    for (int i = 0; content.size() < 300000; ++i) content += "line " + std::to_string(i) + "\n";

    // While this upload stream is open the connection is busy, so the Remove below must fail with
    // ERROR_FTP_TRANSFER_IN_PROGRESS without touching the server.
    std::unique_ptr<CInternetFile> out(m_connection->OpenFile(Remote("stream.txt").c_str(), GENERIC_WRITE));
    // Another command while the stream holds the connection is refused.
    EXPECT_FALSE(m_connection->Remove(Remote("whatever").c_str()));
    EXPECT_EQ(ERROR_FTP_TRANSFER_IN_PROGRESS, GetLastError());
    // Writes in 70000-byte pieces: four full ones, then whatever is left over 280000.
    for (size_t at = 0; at < content.size(); at += 70000) {
        out->Write(content.data() + at, static_cast<UINT>(std::min<size_t>(70000, content.size() - at)));
    }
    // Close ends the upload, so the server's file is complete before it is compared.
    out->Close();
    EXPECT_EQ(content, ftptest::ReadTextFile(Local("stream.txt")));

    // Read fills each buffer until the end, then answers 0.
    std::unique_ptr<CInternetFile> in(m_connection->OpenFile(Remote("stream.txt").c_str(), GENERIC_READ));
    std::string back;
    char buffer[4096];
    UINT n = 0;
    // Every read but the one that reaches the end must fill all 4096 bytes; the check is skipped
    // for the read that completes the content.
    while ((n = in->Read(buffer, sizeof buffer)) > 0) {
        if (back.size() + n < content.size()) {
            EXPECT_EQ(sizeof buffer, n);
        }
        back.append(buffer, n);
    }
    // Once the end has been reached, a further Read keeps returning 0.
    EXPECT_EQ(0u, in->Read(buffer, sizeof buffer));
    in->Close();
    EXPECT_EQ(content, back);

    // Reading exactly the length and closing completes the transfer.
    in.reset(m_connection->OpenFile(Remote("stream.txt").c_str()));
    // Reads exactly the file's length, adding up however much each Read returns, and Close must
    // then end the transfer without throwing.
    std::string exact(content.size(), '\0');
    for (size_t at = 0; at < exact.size();) at += in->Read(exact.data() + at, static_cast<UINT>(exact.size() - at));
    EXPECT_NO_THROW(in->Close());
    EXPECT_EQ(content, exact);

    // A stream left early is abandoned; the connection stays usable.
    in.reset(m_connection->OpenFile(Remote("stream.txt").c_str()));
    // Only the first 4096 bytes are read before Close; GetCurrentDirectory afterwards shows the
    // control connection still answers.
    EXPECT_EQ(sizeof buffer, in->Read(buffer, sizeof buffer));
    EXPECT_NO_THROW(in->Close());
    std::string folder;
    EXPECT_TRUE(m_connection->GetCurrentDirectory(folder)) << GetLastError();

    // A missing file throws the server's refusal, and the connection goes on.
    try {
        // Opening a missing file throws rather than returning null; the exception carries
        // ERROR_INTERNET_EXTENDED_ERROR and the server's 550 reply stays in GetLastResponse.
        in.reset(m_connection->OpenFile(Remote("missing.txt").c_str()));
        ADD_FAILURE() << "opened a missing file";
    } catch (const CInternetException& e) {
        EXPECT_EQ(ERROR_INTERNET_EXTENDED_ERROR, e.m_dwError);
        EXPECT_EQ("550", m_connection->GetLastResponse().substr(0, 3));
    }
    // The refused open must not leave the connection unusable.
    EXPECT_TRUE(m_connection->GetCurrentDirectory(folder));
}

TEST_P(FtpServerTest, FindsFilesByPathAndPattern) {
    m_server->MakeFile(m_folder + "/a.txt", "a");
    m_server->MakeFile(m_folder + "/noext", "12345");
    m_server->MakeFile(m_folder + "/name with spaces.txt", "spaces");
    // Together with the chmod to 0444 on the server's disk, locked.dat is expected to be listed as
    // read-only.
    m_server->MakeFile(m_folder + "/locked.dat", "ro");
    ::chmod(Local("locked.dat").c_str(), 0444);
    m_server->MakeFolder(m_folder + "/sub");
    m_server->MakeFile(m_folder + "/sub/inner.txt", "inner");

    // "*.*" must match names without a dot and folders as well: all five entries.
    auto all = FindAll(Remote("*.*"));
    EXPECT_EQ(5u, all.size());
    for (const char* name : {"a.txt", "noext", "name with spaces.txt", "locked.dat", "sub"}) {
        EXPECT_EQ(1u, all.count(name)) << name;
    }
    EXPECT_EQ(5u, all["noext"].size);
    // A plain writable file carries FILE_ATTRIBUTE_NORMAL alone, a read-only one only
    // FILE_ATTRIBUTE_READONLY, a folder only FILE_ATTRIBUTE_DIRECTORY.
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, all["noext"].attributes);
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, all["locked.dat"].attributes);
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, all["sub"].attributes);
    const std::time_t now = std::time(nullptr);
    EXPECT_TRUE(all["a.txt"].hasTime);
    // The file was just made, so its listed time must lie within 24 hours of now in either
    // direction.
    EXPECT_LT(std::llabs(static_cast<long long>(all["a.txt"].modified - now)), 24 * 3600);

    auto txt = FindAll(Remote("*.txt"));
    EXPECT_EQ(2u, txt.size());
    EXPECT_EQ(1u, txt.count("name with spaces.txt"));
    // '?' stands for exactly one character and the match ignores case, so "?.TXT" finds "a.txt".
    EXPECT_EQ(1u, FindAll(Remote("?.TXT")).count("a.txt"));  // letters without regard to case

    // A folder's path lists what is in it, while a file's path lists only that file.
    auto sub = FindAll(Remote("sub"));  // a folder: its entries
    ASSERT_EQ(1u, sub.size());
    EXPECT_EQ(5u, sub["inner.txt"].size);
    auto one = FindAll(Remote("name with spaces.txt"));  // a file: its own entry
    ASSERT_EQ(1u, one.size());
    EXPECT_EQ(6u, one["name with spaces.txt"].size);

    // A missing file, a missing folder and a pattern matching nothing all give an empty listing;
    // FindAll also checks that each ended with ERROR_NO_MORE_FILES.
    EXPECT_TRUE(FindAll(Remote("missing.txt")).empty());
    EXPECT_TRUE(FindAll(Remote("missing/*")).empty());
    EXPECT_TRUE(FindAll(Remote("*.none")).empty());

    // A relative pattern lists the current folder.
    ASSERT_TRUE(m_connection->SetCurrentDirectory(Remote("sub").c_str()));
    // The current folder comes back as an absolute path.
    std::string current;
    ASSERT_TRUE(m_connection->GetCurrentDirectory(current));
    EXPECT_EQ(Remote("sub"), current);
    // Four bytes cannot hold the path: the call fails with ERROR_INSUFFICIENT_BUFFER and sets
    // length to the size needed, terminator included; "/FindsFilesByPathAndPattern-passive/sub" is
    // 39 characters, so 40.
    char small[4];
    DWORD length = sizeof small;
    EXPECT_FALSE(m_connection->GetCurrentDirectory(small, &length));
    EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
    EXPECT_EQ(current.size() + 1, length);
    // A pattern without a leading '/' is resolved against the folder set above.
    EXPECT_EQ(1u, FindAll("*").count("inner.txt"));
}

// Takes the names a FindEach hands over, and ends the search after a given
// number of them.
class NameCollector : public CFileFindVisitor {
public:
    // The default of SIZE_MAX means the search is never ended by this collector.
    explicit NameCollector(size_t stopAfter = SIZE_MAX) : m_stopAfter(stopAfter) {}
    // Called once per entry; returning TRUE asks for the next one, and when stopAfter names have
    // been taken it sets ERROR_NOT_ENOUGH_MEMORY as its reason and returns FALSE. With stopAfter
    // 10, calls one to nine continue and the tenth ends the search.
    BOOL OnFound(const CFileFind& find) override {
        names.push_back(find.GetFileName());
        if (names.size() < m_stopAfter) return TRUE;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::vector<std::string> names;

private:
    size_t m_stopAfter;
};

// FindEach hands over, one at a time and in the same order, what FindFile
// finds for each form of search; a visitor that ends the search ends it
// there, with its reason, and the connection lists again at once.
TEST_P(FtpServerTest, FindEachHandsOverWhatFindFileFindsAndStopsWhenAsked) {
    // 3000 files plus the "sub" folder give 3001 entries in "many".
    constexpr int kFiles = 3000;  // a listing of several reads
    m_server->MakeFolder(m_folder + "/many");
    char name[32];
    for (int i = 0; i < kFiles; ++i) {
        // Names run from f0000.txt to f2999.txt.
        std::snprintf(name, sizeof(name), "/many/f%04d.txt", i);
        m_server->MakeFile(m_folder + name, "");
    }
    m_server->MakeFolder(m_folder + "/many/sub");
    m_server->MakeFile(m_folder + "/many/sub/inner.dat", "12345");

    // The reference listing built with FindFile and FindNextFile, keeping the order in which
    // entries come.
    const auto findFileNames = [&](const std::string& what) {
        CFtpFileFind find(m_connection.get());
        std::vector<std::string> names;
        if (!find.FindFile(what.c_str())) return names;
        for (BOOL more = TRUE; more;) {
            more = find.FindNextFile();
            names.push_back(find.GetFileName());
        }
        return names;
    };
    // Expected counts: "f00?0.txt" matches f0000, f0010, and so on up to f0090, which is 10;
    // "*.dat" finds 0 because inner.dat is only in "sub"; "many/sub" lists its single entry.
    const struct {
        const char* what;
        size_t found;
    } cases[] = {{"many/*.*", kFiles + 1},  {"many/f00?0.txt", 10},  {"many/*.dat", 0}, {"many/sub", 1},
                 {"many/sub/inner.dat", 1}, {"many/missing.txt", 0}, {"missing/*", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> expected = findFileNames(Remote(c.what));
        EXPECT_EQ(c.found, expected.size());
        CFtpFileFind find(m_connection.get());
        NameCollector collector;
        // FindEach returns TRUE whenever the visitor never stops it, even when nothing matches,
        // unlike FindFile.
        EXPECT_TRUE(find.FindEach(Remote(c.what).c_str(), INTERNET_FLAG_RELOAD, collector));
        EXPECT_EQ(expected, collector.names);
        // Once FindEach returns, no entry is left current, so GetFileName gives an empty string.
        EXPECT_EQ("", find.GetFileName()) << "no entry stays current";
    }

    const auto start = std::chrono::steady_clock::now();
    CFtpFileFind find(m_connection.get());
    NameCollector stopping(10);
    // When the visitor ends the search, FindEach returns FALSE and GetLastError holds the reason
    // the visitor set.
    EXPECT_FALSE(find.FindEach(Remote("many/*").c_str(), INTERNET_FLAG_RELOAD, stopping));
    EXPECT_EQ(DWORD(ERROR_NOT_ENOUGH_MEMORY), GetLastError());
    EXPECT_EQ(10u, stopping.names.size());
    EXPECT_EQ("", find.GetFileName());
    // A full listing straight after the stopped one must still give all 3001 entries.
    EXPECT_EQ(size_t{kFiles} + 1, findFileNames(Remote("many/*")).size());
    // The stopped search plus the full relisting must finish within 30 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// The folder names are resolved against is asked once per connection, and
// asked again only after the connection changed its folder.
TEST_P(FtpServerTest, KnownCurrentFolderCostsOnePwdPerConnection) {
    const bool logged = GetParam().kind == Kind::Pyftpdlib;  // vsftpd keeps no command log
    // Counts the PWD commands in the server's command log; for vsftpd it stays 0 and the count
    // checks are skipped.
    const auto pwds = [&] {
        size_t count = 0;
        if (logged) {
            for (const std::string& line : m_server->Commands()) count += line == "PWD" ? 1 : 0;
        }
        return count;
    };
    const size_t before = pwds();
    std::string first, again;
    // The first call asks the server with PWD, and a fresh login starts at "/"; the second is
    // answered without a command, so exactly one PWD is added.
    ASSERT_TRUE(m_connection->GetKnownCurrentDirectory(first)) << GetLastError();
    EXPECT_EQ("/", first);
    ASSERT_TRUE(m_connection->GetKnownCurrentDirectory(again));
    EXPECT_EQ(first, again);
    if (logged) {
        EXPECT_EQ(before + 1, pwds());
    }

    // A successful folder change makes the next call ask again, adding one PWD, and the call after
    // that is again answered without one.
    ASSERT_TRUE(m_connection->SetCurrentDirectory(("/" + m_folder).c_str()));
    ASSERT_TRUE(m_connection->GetKnownCurrentDirectory(again));
    EXPECT_EQ("/" + m_folder, again);
    ASSERT_TRUE(m_connection->GetKnownCurrentDirectory(again));
    if (logged) {
        EXPECT_EQ(before + 2, pwds());
    }

    // A folder change the server refused may still have changed nothing;
    // the folder is asked again rather than guessed.
    EXPECT_FALSE(m_connection->SetCurrentDirectory("/no-such-folder"));
    // After the refused change the folder is asked for again, adding a third PWD, and it is still
    // the test's folder.
    ASSERT_TRUE(m_connection->GetKnownCurrentDirectory(again));
    EXPECT_EQ("/" + m_folder, again);
    if (logged) {
        EXPECT_EQ(before + 3, pwds());
    }
}

TEST_P(FtpServerTest, EightBitNamesPassUnchanged) {
    const std::string name =
        "gr\xc3\xbc\xc3\x9f"
        "e \xe2\x82\xac.txt";  // UTF-8 "grüße €.txt"
    const std::string source = m_local / "plain.txt";
    ftptest::WriteTextFile(source, "eight bits");
    ASSERT_TRUE(m_connection->PutFile(source.c_str(), Remote(name).c_str())) << GetLastError();
    // Reading the file under the same bytes on the server's disk shows the name was stored byte
    // for byte.
    EXPECT_EQ("eight bits", ftptest::ReadTextFile(Local(name)));  // the server stored exactly these bytes
    EXPECT_EQ(1u, FindAll(Remote("*.txt")).count(name));
    ASSERT_TRUE(m_connection->GetFile(Remote(name).c_str(), (m_local / "back.txt").c_str()));
    EXPECT_EQ("eight bits", ftptest::ReadTextFile(m_local / "back.txt"));
}

TEST_P(FtpServerTest, RefusalsKeepTheServersReply) {
    // The refusal is ERROR_INTERNET_EXTENDED_ERROR, and the server's 550 reply is kept in
    // GetLastResponse.
    EXPECT_FALSE(m_connection->Remove(Remote("missing").c_str()));
    EXPECT_EQ(ERROR_INTERNET_EXTENDED_ERROR, GetLastError());
    EXPECT_EQ("550", m_connection->GetLastResponse().substr(0, 3));

    m_server->MakeFolder(m_folder + "/full");
    m_server->MakeFile(m_folder + "/full/x", "x");
    // A folder that still holds a file must not be removable.
    EXPECT_FALSE(m_connection->RemoveDirectory(Remote("full").c_str()));
    EXPECT_EQ(ERROR_INTERNET_EXTENDED_ERROR, GetLastError());
    EXPECT_FALSE(m_connection->Rename(Remote("missing").c_str(), Remote("other").c_str()));
    EXPECT_EQ(ERROR_INTERNET_EXTENDED_ERROR, GetLastError());
    // Only the failure is checked here, not the error code.
    EXPECT_FALSE(m_connection->SetCurrentDirectory(Remote("missing").c_str()));

    // A failed download leaves no local file; an existing one is kept.
    const std::string target = m_local / "target.txt";
    // A download of a missing file must not create the local target.
    EXPECT_FALSE(m_connection->GetFile(Remote("missing").c_str(), target.c_str()));
    EXPECT_EQ(ERROR_INTERNET_EXTENDED_ERROR, GetLastError());
    EXPECT_FALSE(ftptest::FileExists(target));
    ftptest::WriteTextFile(target, "keep me");
    // With the third argument TRUE, an existing target fails the download with ERROR_FILE_EXISTS
    // and keeps its content; with FALSE it is overwritten.
    EXPECT_FALSE(m_connection->GetFile(Remote("full/x").c_str(), target.c_str(), TRUE));
    EXPECT_EQ(ERROR_FILE_EXISTS, GetLastError());
    EXPECT_EQ("keep me", ftptest::ReadTextFile(target));
    EXPECT_TRUE(m_connection->GetFile(Remote("full/x").c_str(), target.c_str(), FALSE));
    EXPECT_EQ("x", ftptest::ReadTextFile(target));

    // A missing local file for an upload.
    EXPECT_FALSE(m_connection->PutFile((m_local / "nothing").c_str(), Remote("up").c_str()));
    // A missing local source fails the upload with ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());

    // After all these the connection still works.
    EXPECT_TRUE(m_connection->CreateDirectory(Remote("after").c_str()));
}

TEST_P(FtpServerTest, ControlCharactersNeverReachTheServer) {
    m_server->MakeFile(m_folder + "/victim", "v");
    // A path holding CR LF followed by a second command must be refused with ERROR_INVALID_NAME;
    // the victim file still existing afterwards shows no DELE reached the server.
    const std::string injected = Remote("x") + "\r\nDELE " + Remote("victim");
    EXPECT_FALSE(m_connection->Remove(injected.c_str()));
    EXPECT_EQ(ERROR_INVALID_NAME, GetLastError());
    // A lone LF in the target name of a rename is refused in the same way.
    EXPECT_FALSE(m_connection->Rename(Remote("victim").c_str(), (Remote("y") + "\nRMD /").c_str()));
    EXPECT_EQ(ERROR_INVALID_NAME, GetLastError());
    // A trailing CR makes the download fail, and no local file may be left behind.
    EXPECT_FALSE(m_connection->GetFile((Remote("victim") + "\r").c_str(), (m_local / "v").c_str()));
    EXPECT_FALSE(ftptest::FileExists(m_local / "v"));
    try {
        CFtpFileFind find(m_connection.get());
        // FindFile reports such a pattern by throwing rather than by returning FALSE.
        find.FindFile((Remote("*") + "\r\nDELE " + Remote("victim")).c_str());
        ADD_FAILURE() << "a find with CR LF ran";
    } catch (const CInternetException& e) {
        EXPECT_EQ(ERROR_INVALID_NAME, e.m_dwError);
    }
    EXPECT_TRUE(ftptest::FileExists(Local("victim")));
    // No file "y" may exist, so the rename's first part was not sent on its own either.
    EXPECT_FALSE(ftptest::FileExists(Local("y")));

    // A separate session, so these login attempts are not recorded in m_session.
    CInternetSession session;
    // A CR LF in the user and a lone LF in the password must each make GetFtpConnection throw with
    // ERROR_INVALID_PARAMETER.
    for (const auto& [user, password] :
         {std::pair<std::string, std::string>{"tester\r\nDELE x", "pw"}, {ftptest::kUser, "pw\nDELE x"}}) {
        try {
            // Should a login succeed anyway, deleting the returned connection keeps it from
            // leaking.
            delete session.GetFtpConnection(m_server->address().c_str(), user.c_str(), password.c_str(),
                                            m_server->port(), GetParam().passive);
            ADD_FAILURE() << "logged in with a control character";
        } catch (const CInternetException& e) {
            EXPECT_EQ(ERROR_INVALID_PARAMETER, e.m_dwError);
        }
    }
    EXPECT_TRUE(ftptest::FileExists(Local("victim")));
}

TEST_P(FtpServerTest, ReportsStatusAtTheNaturalMoments) {
    // The codes recorded since SetUp's connect.
    const std::vector<DWORD> connect = m_session.Codes();
    // Gives a code's first index, or the size of the list when it is absent, which is why a
    // present code must give a smaller value.
    auto position = [](const std::vector<DWORD>& codes, DWORD code) {
        return std::find(codes.begin(), codes.end(), code) - codes.begin();
    };
    for (DWORD code : {10u, 11u, 20u, 21u, 30u, 31u, 40u, 41u, 60u, 100u}) {
        EXPECT_LT(position(connect, code), static_cast<long>(connect.size())) << "missing " << code;
    }
    // The first codes must come in this order, and the last code of the connect must be 100.
    EXPECT_LT(position(connect, 10), position(connect, 11));
    EXPECT_LT(position(connect, 11), position(connect, 20));
    EXPECT_LT(position(connect, 20), position(connect, 21));
    EXPECT_LT(position(connect, 21), position(connect, 30));
    EXPECT_EQ(100u, connect.back());

    m_session.Clear();
    EXPECT_TRUE(m_connection->CreateDirectory(Remote("d").c_str()));
    // One simple command must report exactly this sequence and nothing else.
    EXPECT_EQ((std::vector<DWORD>{30, 31, 40, 41, 100}), m_session.Codes());

    m_session.Clear();
    // Closing must report at least three codes, starting with 70 then 50 and ending with 51.
    m_connection->Close();
    const std::vector<DWORD> close = m_session.Codes();
    ASSERT_GE(close.size(), 3u);
    EXPECT_EQ(70u, close.front());
    EXPECT_EQ(50u, close[1]);
    EXPECT_EQ(51u, close.back());
    // Closed means closed: further commands fail without traffic.
    m_session.Clear();
    // After Close, commands fail with ERROR_INVALID_HANDLE and report no status at all, which
    // shows nothing was sent.
    EXPECT_FALSE(m_connection->Remove(Remote("d").c_str()));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_TRUE(m_session.Codes().empty());
}

TEST_P(FtpServerTest, DeletingTheSessionLeavesObjectsFailingCleanly) {
    auto session = std::make_unique<CInternetSession>();
    std::unique_ptr<CFtpConnection> connection(Connect(*session));
    // The find is made while the session still exists and is only used after it is gone.
    CFtpFileFind find(connection.get());
    ASSERT_TRUE(connection->CreateDirectory(Remote("x").c_str()));
    // Deleting the session must leave the connection and find still owned by the test but failing:
    // commands return FALSE with ERROR_INVALID_HANDLE, FindFile and OpenFile throw, and "y" is
    // never created.
    session.reset();
    EXPECT_FALSE(connection->CreateDirectory(Remote("y").c_str()));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_THROW(find.FindFile(Remote("*").c_str()), CInternetException);
    EXPECT_THROW(delete connection->OpenFile(Remote("x").c_str()), CInternetException);
    EXPECT_FALSE(ftptest::FileExists(Local("y")));
}

// An append stream adds to the end of the file, more than one buffer of it.
TEST_P(FtpServerTest, AppendStreamAddsToTheEnd) {
    const std::string head = "the file as it was\n";
    std::string tail;
    // Builds just over 200000 bytes, written as two 70000-byte pieces and the rest.
    for (int i = 0; tail.size() < 200000; ++i) tail += "added " + std::to_string(i) + "\n";
    m_server->MakeFile(m_folder + "/log.txt", head);
    // The existing head must stay in front of what the stream adds.
    std::unique_ptr<CInternetFile> out(m_connection->OpenFileToAppend(Remote("log.txt").c_str()));
    for (size_t at = 0; at < tail.size(); at += 70000) {
        out->Write(tail.data() + at, static_cast<UINT>(std::min<size_t>(70000, tail.size() - at)));
    }
    // Close ends the append, so the file on disk is complete before the comparison.
    out->Close();
    EXPECT_EQ(head + tail, ftptest::ReadTextFile(Local("log.txt")));
    std::string folder;
    // The connection must still answer commands after the append has finished.
    EXPECT_TRUE(m_connection->GetCurrentDirectory(folder)) << GetLastError();
}

// Four runs of every test: each server kind with the passive flag set and cleared.
INSTANTIATE_TEST_SUITE_P(Servers, FtpServerTest,
                         testing::Values(Param{Kind::Pyftpdlib, true}, Param{Kind::Pyftpdlib, false},
                                         Param{Kind::Vsftpd, true}, Param{Kind::Vsftpd, false}),
                         Name);

}  // namespace
