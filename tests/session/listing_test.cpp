// Folder listings against real servers: the two phases of FTPGetDirectory,
// the records they hand over, FTPCountFolderItems and FTPHasSubDir; the
// second phase's limits, refused arguments and failed connections.
#include "listing_servers.h"
#include "listing_spy.h"
#include "runner_ftp_fixture.h"
#include "server_suite.h"

#include <win/winbase.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>
#include <string>

namespace listingtest {
namespace {

using Names = std::multiset<std::string>;

const std::string kUmlautName =
    "gr\xc3\xbc\xc3\x9f"
    "e \xe2\x82\xac.txt";                         // UTF-8 "grüße €.txt"
constexpr std::time_t kNewYear2020 = 1577836800;  // 2020-01-01 00:00:00 UTC
constexpr uint64_t kFiveGiBPlus7 = (uint64_t{5} << 30) + 7;

// FILETIME ticks of a time given in seconds since 1970.
uint64_t Ticks(std::time_t seconds) { return 116444736000000000ULL + uint64_t(seconds) * 10000000ULL; }
uint64_t Ticks(const FILETIME& ft) { return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }

Names NamesOf(const Listing& listing) {
    const std::vector<std::string> names = listing.Names();
    return Names(names.begin(), names.end());
}

Names Numbered(int count) {
    Names names;
    char name[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof(name), "f%05d", i);
        names.insert(name);
    }
    return names;
}

// The server's folders, made on disk before the first test asks for them.
void Populate(const TestFtpServer& server) {
    for (const int count : {0, 1, 255, 256, 5000}) {
        const std::string folder = server.Local("n" + std::to_string(count));
        MakeFolder(folder);
        MakeFiles(folder, count);
    }
    MakeFile(server.Local("top.txt"), "top");

    const std::string mixed = server.Local("mixed");
    MakeFolder(mixed);
    MakeFile(mixed + "/plain.txt", "hello");
    SetModified(mixed + "/plain.txt", kNewYear2020);
    MakeFile(mixed + "/with space.txt", "");
    MakeFile(mixed + "/" + kUmlautName, "");
    MakeFile(mixed + "/readonly.txt", "r");
    ::chmod((mixed + "/readonly.txt").c_str(), 0444);
    MakeSparseFile(mixed + "/huge.bin", kFiveGiBPlus7);
    MakeFile(mixed + "/.hidden", "");
    MakeFolder(mixed + "/.hiddendir");
    MakeFolder(mixed + "/sub folder");
    MakeFile(mixed + "/sub folder/inner file.txt", "");
}

class ListingTest : public ServerSuite<Populate> {};

TEST_P(ListingTest, ListsFoldersOfEverySize) {
    for (const int count : {0, 1, 255, 256, 5000}) {
        SCOPED_TRACE(count);
        const std::string folder = "/n" + std::to_string(count);
        const Listing listing = ListBoth(*m_session, folder.c_str());
        ASSERT_TRUE(listing.listed);
        EXPECT_EQ(Numbered(count), NamesOf(listing));
        for (const FtpDirEntry& entry : listing.entries) {
            ASSERT_EQ(0, entry.bIsFolder);
            ASSERT_STREQ(folder.c_str(), entry.szFolder);
        }
        EXPECT_EQ(nullptr, m_session->m_pDirList) << "the second phase frees the buffer";
    }
    EXPECT_FALSE(m_record.bError) << m_record.szText;
}

TEST_P(ListingTest, RecordsTellFilesFromFoldersAndCarryTheirData) {
    Listing listing;
    {
        const TimeZoneGuard threeHoursEast("XYZ-3");
        listing = ListBoth(*m_session, "/mixed");
    }
    ASSERT_TRUE(listing.listed);
    // Names beginning with "." never appear.
    EXPECT_EQ(Names({"plain.txt", "with space.txt", kUmlautName, "readonly.txt", "huge.bin", "sub folder"}),
              NamesOf(listing));
    for (const FtpDirEntry& entry : listing.entries) EXPECT_STREQ("/mixed", entry.szFolder);

    const FtpDirEntry* folder = listing.Find("sub folder");
    ASSERT_NE(nullptr, folder);
    EXPECT_EQ(1, folder->bIsFolder);
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, folder->FindData.dwFileAttributes);
    EXPECT_EQ(0u, folder->FindData.nFileSizeHigh);
    EXPECT_EQ(0u, folder->FindData.nFileSizeLow);

    const FtpDirEntry* plain = listing.Find("plain.txt");
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(0, plain->bIsFolder);
    EXPECT_EQ(FILE_ATTRIBUTE_NORMAL, plain->FindData.dwFileAttributes);
    EXPECT_EQ(0u, plain->FindData.nFileSizeHigh);
    EXPECT_EQ(5u, plain->FindData.nFileSizeLow);
    // Local time of the zone in force: three hours past midnight UTC.
    const uint64_t local = Ticks(kNewYear2020 + 3 * 3600);
    EXPECT_EQ(local, Ticks(plain->FindData.ftLastWriteTime));
    EXPECT_EQ(local, Ticks(plain->FindData.ftCreationTime));
    EXPECT_EQ(local, Ticks(plain->FindData.ftLastAccessTime));

    const FtpDirEntry* readOnly = listing.Find("readonly.txt");
    ASSERT_NE(nullptr, readOnly);
    EXPECT_EQ(FILE_ATTRIBUTE_READONLY, readOnly->FindData.dwFileAttributes);

    const FtpDirEntry* huge = listing.Find("huge.bin");
    ASSERT_NE(nullptr, huge);
    EXPECT_EQ(1u, huge->FindData.nFileSizeHigh);
    EXPECT_EQ(0x40000007u, huge->FindData.nFileSizeLow);

    // Every file, and no folder, was announced with its record.
    const Names notified(m_session->notified.begin(), m_session->notified.end());
    EXPECT_EQ(Names({"plain.txt", "with space.txt", kUmlautName, "readonly.txt", "huge.bin"}), notified);
    // The second phase hands over each record byte for byte as it was
    // announced, the bytes no field fills included.
    for (const FtpDirEntry& announced : m_session->notifiedRecords) {
        const FtpDirEntry* handed = listing.Find(announced.FindData.cFileName);
        ASSERT_NE(nullptr, handed) << announced.FindData.cFileName;
        EXPECT_EQ(0, std::memcmp(&announced, handed, sizeof(FtpDirEntry))) << announced.FindData.cFileName;
    }
}

// Between the phases the listing is the session's buffer m_pDirList: the
// records a host may read there (as many as the first phase counted), whose
// files it was shown by OnNotify and may have changed. The second phase hands
// over those records, changes included, and frees the buffer.
TEST_P(ListingTest, BufferHoldsTheRecordsBetweenThePhases) {
    constexpr DWORD kMark = 0x5EE17;
    m_session->notifyMark = kMark;
    const struct {
        const char* folder;
        Names names;
    } cases[] = {
        {"/mixed", {"plain.txt", "with space.txt", kUmlautName, "readonly.txt", "huge.bin", "sub folder"}},
        {"/n256", Numbered(256)},  // past the buffer's first room
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        DWORD count = 0;
        ASSERT_TRUE(m_session->FTPGetDirectory(c.folder, nullptr, &count, "*.*", 0)) << m_record.szText;
        ASSERT_EQ(c.names.size(), count);
        const FtpDirEntry* held = m_session->m_pDirList;
        ASSERT_NE(nullptr, held);
        Names heldNames;
        for (DWORD i = 0; i < count; ++i) {
            heldNames.insert(held[i].FindData.cFileName);
            EXPECT_STREQ(c.folder, held[i].szFolder);
            EXPECT_EQ(held[i].bIsFolder != 0 ? 0u : kMark, held[i].FindData.dwReserved0) << held[i].FindData.cFileName;
        }
        EXPECT_EQ(c.names, heldNames);

        std::vector<FtpDirEntry> entries(count + 1);
        ASSERT_TRUE(m_session->FTPGetDirectory(c.folder, entries.data(), &count, "*.*", 0)) << m_record.szText;
        EXPECT_EQ(nullptr, m_session->m_pDirList);
        for (DWORD i = 0; i < count; ++i) {
            EXPECT_EQ(entries[i].bIsFolder != 0 ? 0u : kMark, entries[i].FindData.dwReserved0)
                << entries[i].FindData.cFileName;
        }
    }
}

TEST_P(ListingTest, RootAndPathForms) {
    const Listing root = ListBoth(*m_session, "/");
    ASSERT_TRUE(root.listed);
    EXPECT_EQ(Names({"n0", "n1", "n255", "n256", "n5000", "mixed", "top.txt"}), NamesOf(root));
    EXPECT_STREQ("/", root.entries.front().szFolder);

    // Backslashes and a trailing separator name the same folder.
    const Listing backslashed = ListBoth(*m_session, "\\mixed\\");
    ASSERT_TRUE(backslashed.listed);
    EXPECT_EQ(6u, backslashed.entries.size());
    EXPECT_STREQ("/mixed", backslashed.entries.front().szFolder);

    const Listing spaced = ListBoth(*m_session, "/mixed/sub folder");
    ASSERT_TRUE(spaced.listed);
    EXPECT_EQ(Names({"inner file.txt"}), NamesOf(spaced));
}

TEST_P(ListingTest, PatternSelectsNames) {
    const Listing texts = ListBoth(*m_session, "/mixed", "*.txt");
    ASSERT_TRUE(texts.listed);
    EXPECT_EQ(Names({"plain.txt", "with space.txt", kUmlautName, "readonly.txt"}), NamesOf(texts));
}

TEST_P(ListingTest, FindAsGivenSearchesThePatternAlone) {
    SpyPtr asGiven(new SpySession(&m_record, TRUE));
    UseServer(*asGiven, m_server->port());
    // The search names no folder: the server's current one (its root) is listed.
    const Listing listing = ListBoth(*asGiven, "/mixed", "*.txt");
    ASSERT_TRUE(listing.listed);
    EXPECT_EQ(Names({"top.txt"}), NamesOf(listing));
    EXPECT_STREQ("/mixed", listing.entries.front().szFolder);
}

TEST_P(ListingTest, CountsFilesAndFolders) {
    struct Case {
        const char* path;
        DWORD files;
        DWORD folders;
        BYTE hasSubDir;
    };
    const Case cases[] = {
        {"/mixed", 5, 1, TRUE}, {"/n5000", 5000, 0, FALSE}, {"/", 1, 6, TRUE},
        {"/n0", 0, 0, FALSE},   {"/missing", 0, 0, FALSE},  // a folder that is not there lists as empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        DWORD files = 99, folders = 99;
        m_session->listingCalls = 0;
        EXPECT_TRUE(m_session->FTPCountFolderItems(c.path, &files, &folders, 0));
        EXPECT_EQ(c.files, files);
        EXPECT_EQ(c.folders, folders);
        EXPECT_EQ(2, m_session->listingCalls) << "both phases go through the interface";
        EXPECT_EQ(c.hasSubDir, m_session->FTPHasSubDir(c.path, 0));
    }
    DWORD folders = 0;
    EXPECT_TRUE(m_session->FTPCountFolderItems("/mixed", nullptr, &folders, 0));
    EXPECT_EQ(1u, folders);
    EXPECT_FALSE(m_record.bError) << m_record.szText;
}

INSTANTIATE_TEST_SUITE_P(Servers, ListingTest, testing::Values(ServerKind::Pyftpdlib, ServerKind::Vsftpd),
                         [](const testing::TestParamInfo<ServerKind>& info) { return KindName(info.param); });

// ---- Limits and failures (one server is enough) ----

class ListingLimitsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string why;
        s_server = TestFtpServer::Start(ServerKind::Pyftpdlib, &why);
        MakeFolder(s_server->Local("n5"));
        MakeFiles(s_server->Local("n5"), 5);
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        m_session.reset(new SpySession(&m_record));
        UseServer(*m_session, s_server->port());
    }

    DWORD FirstPhase(const char* path) {
        DWORD count = 0;
        EXPECT_TRUE(m_session->FTPGetDirectory(path, nullptr, &count, "*.*", 0));
        return count;
    }

    static std::unique_ptr<TestFtpServer> s_server;
    TErrorInfo m_record{};
    SpyPtr m_session;
};

std::unique_ptr<TestFtpServer> ListingLimitsTest::s_server;

bool Untouched(const FtpDirEntry& entry) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&entry);
    return std::all_of(bytes, bytes + sizeof(entry), [](unsigned char b) { return b == 0xAB; });
}

TEST_F(ListingLimitsTest, SecondPhaseCopiesOnlyTheCountGiven) {
    ASSERT_EQ(5u, FirstPhase("/n5"));
    std::vector<FtpDirEntry> entries(5);
    std::memset(entries.data(), 0xAB, entries.size() * sizeof(FtpDirEntry));
    DWORD count = 2;
    ASSERT_TRUE(m_session->FTPGetDirectory("/n5", entries.data(), &count, "*.*", 0));
    EXPECT_EQ(2u, count);
    const Names all = Numbered(5);
    EXPECT_EQ(1u, all.count(entries[0].FindData.cFileName));
    EXPECT_EQ(1u, all.count(entries[1].FindData.cFileName));
    EXPECT_STRNE(entries[0].FindData.cFileName, entries[1].FindData.cFileName);
    EXPECT_TRUE(Untouched(entries[2]) && Untouched(entries[4]));
    EXPECT_EQ(nullptr, m_session->m_pDirList);
}

TEST_F(ListingLimitsTest, SecondPhaseNeverReadsPastTheRecordsStored) {
    ASSERT_EQ(5u, FirstPhase("/n5"));
    std::vector<FtpDirEntry> entries(7);
    std::memset(entries.data(), 0xAB, entries.size() * sizeof(FtpDirEntry));
    DWORD count = 6;
    EXPECT_FALSE(m_session->FTPGetDirectory("/n5", entries.data(), &count, "*.*", 0));
    EXPECT_EQ(0u, count);
    EXPECT_TRUE(std::all_of(entries.begin(), entries.end(), Untouched));
    ASSERT_EQ(1u, m_session->ipErrors.size());
    EXPECT_EQ(ERROR_INVALID_PARAMETER, DWORD(m_session->ipErrors[0].code));
    EXPECT_EQ("FTP-Error!", m_session->ipErrors[0].text);
    EXPECT_TRUE(m_record.bError);

    // The records are still there for a second phase that asks for no more.
    count = 5;
    ASSERT_TRUE(m_session->FTPGetDirectory("/n5", entries.data(), &count, "*.*", 0));
    EXPECT_EQ(Numbered(5),
              Names({entries[0].FindData.cFileName, entries[1].FindData.cFileName, entries[2].FindData.cFileName,
                     entries[3].FindData.cFileName, entries[4].FindData.cFileName}));

    // And without a buffer there is nothing to hand over.
    count = 1;
    EXPECT_FALSE(m_session->FTPGetDirectory("/n5", entries.data(), &count, "*.*", 0));
    EXPECT_EQ(0u, count);
}

TEST_F(ListingLimitsTest, NewFirstPhaseReplacesAnUnconsumedBuffer) {
    ASSERT_EQ(5u, FirstPhase("/n5"));
    ASSERT_EQ(1u, FirstPhase("/"));  // the root holds only the folder n5
    FtpDirEntry entry;
    DWORD count = 1;
    ASSERT_TRUE(m_session->FTPGetDirectory("/", &entry, &count, "*.*", 0));
    EXPECT_STREQ("n5", entry.FindData.cFileName);
    EXPECT_STREQ("/", entry.szFolder);
    EXPECT_EQ(1, entry.bIsFolder);
}

TEST_F(ListingLimitsTest, RefusedArgumentsReachNoServerAndAreNotRepeated) {
    const sessiontest::RefusingPort refusing;
    UseServer(*m_session, refusing.port());                      // any attempt would fail and call OnIPError
    const std::string longPath = "/" + std::string(255, 'p');    // 256 characters
    const std::string nearlyLong = "/" + std::string(250, 'p');  // fits; the search text does not
    struct Case {
        const char* path;
        bool withCount;
        const char* pattern;
        DWORD code;
    };
    const Case cases[] = {
        {nullptr, true, "*.*", ERROR_INVALID_PARAMETER},
        {"", true, "*.*", ERROR_INVALID_PARAMETER},
        {"/n5", false, "*.*", ERROR_INVALID_PARAMETER},
        {"/n5", true, nullptr, ERROR_INVALID_PARAMETER},
        {longPath.c_str(), true, "*.*", ERROR_FILENAME_EXCED_RANGE},
        {nearlyLong.c_str(), true, "*.whatever", ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path != nullptr ? std::to_string(std::strlen(c.path)) + " characters" : "null path");
        m_record = TErrorInfo{};
        m_session->listingCalls = 0;
        DWORD count = 77;
        EXPECT_FALSE(m_session->FTPGetDirectory(c.path, nullptr, c.withCount ? &count : nullptr, c.pattern, 3));
        EXPECT_EQ(1, m_session->listingCalls);
        EXPECT_TRUE(m_session->ipErrors.empty());
        if (c.withCount) {
            EXPECT_EQ(0u, count);
        }
        EXPECT_STREQ("TQVIP::FTPGetDirectory - IN: 'Failed'", m_session->m_szLastMessage);
        ASSERT_TRUE(m_record.bError);
        EXPECT_EQ(1000u, m_record.nCategory);
        EXPECT_EQ(c.code, m_record.nCode);
        const std::string failed = "TQVIP::FTPGetDirectory '" + std::string(c.path ? c.path : "NULL") + "' failed! ";
        EXPECT_EQ(0, std::strncmp(failed.c_str(), m_record.szText, failed.size())) << m_record.szText;
    }

    // The counting operations refuse such paths the same way, without listing.
    for (const char* path : {static_cast<const char*>(nullptr), "", longPath.c_str()}) {
        m_record = TErrorInfo{};
        m_session->listingCalls = 0;
        DWORD files = 99;
        EXPECT_FALSE(m_session->FTPCountFolderItems(path, &files, nullptr, 3));
        EXPECT_FALSE(m_session->FTPHasSubDir(path, 3));
        EXPECT_EQ(0, m_session->listingCalls);
        EXPECT_EQ(99u, files);
        EXPECT_TRUE(m_record.bError);
        EXPECT_EQ(path == longPath.c_str() ? ERROR_FILENAME_EXCED_RANGE : ERROR_INVALID_PARAMETER, m_record.nCode);
    }
    EXPECT_TRUE(m_session->ipErrors.empty());
}

// Repeats run inside the one call, in a loop: a retry count of 2 makes three
// attempts, and every call of the chain they stand for reports, the last
// attempt's first (the first report stays in the record).
TEST_F(ListingLimitsTest, FailedConnectIsRepeatedWhileRetriesLast) {
    const sessiontest::RefusingPort refusing;
    UseServer(*m_session, refusing.port());
    DWORD count = 77;
    EXPECT_FALSE(m_session->FTPGetDirectory("/n5", nullptr, &count, "*.*", 2));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(1, m_session->listingCalls) << "a repeat is no nested call";
    // Each attempt's connect failure, and nothing more, reached OnIPError.
    ASSERT_EQ(3u, m_session->ipErrors.size());
    for (const IPErrorCall& call : m_session->ipErrors) {
        EXPECT_GT(call.code, 12000);
        EXPECT_FALSE(call.withRetryCount);
    }
    EXPECT_TRUE(m_record.bError);
    EXPECT_STREQ("TQVIP::FTPGetDirectory - IN: 'Failed'", m_session->m_szLastMessage);

    // The counting operations answer the failure too.
    m_session->ipErrors.clear();
    DWORD files = 99;
    EXPECT_FALSE(m_session->FTPCountFolderItems("/n5", &files, nullptr, 1));
    EXPECT_EQ(99u, files);
    EXPECT_FALSE(m_session->FTPHasSubDir("/", 0));
}

// A retry count of 0xFFFFFFFF against a server that refuses every
// connection ends after the session's bound on attempts, on one stack frame.
TEST_F(ListingLimitsTest, EndlessRetryCountEndsAgainstARefusingServer) {
    const sessiontest::RefusingPort refusing;
    UseServer(*m_session, refusing.port());
    const auto start = std::chrono::steady_clock::now();
    DWORD count = 77;
    EXPECT_FALSE(m_session->FTPGetDirectory("/n5", nullptr, &count, "*.*", 0xFFFFFFFFu));
    EXPECT_EQ(1, m_session->listingCalls);
    EXPECT_EQ(10u, m_session->ipErrors.size()) << "attempts of one listing";
    m_session->ipErrors.clear();
    EXPECT_FALSE(m_session->FTPHasSubDir("/n5", 0xFFFFFFFFu));
    // Its own attempt and its listing's attempts share the bound of 10: the
    // listing makes the other 9, and nothing repeats after them.
    EXPECT_EQ(9u, m_session->ipErrors.size()) << "the listings it ran share its bound";
    m_session->ipErrors.clear();
    EXPECT_FALSE(m_session->FTPCountFolderItems("/n5", nullptr, nullptr, 0xFFFFFFFFu));
    EXPECT_EQ(9u, m_session->ipErrors.size());
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0);
}

// A refused first phase ends the listing held before, so a second phase
// that follows cannot hand out an older folder's records.
TEST_F(ListingLimitsTest, RefusedFirstPhaseDiscardsTheEarlierListing) {
    DWORD count = 0;
    ASSERT_TRUE(m_session->FTPGetDirectory("/", nullptr, &count, "*.*", 0)) << m_record.szText;
    ASSERT_NE(nullptr, m_session->m_pDirList);
    EXPECT_FALSE(m_session->FTPGetDirectory("/", nullptr, &count, nullptr, 0));
    EXPECT_EQ(nullptr, m_session->m_pDirList);
    std::vector<FtpDirEntry> entries(4);
    DWORD one = 1;
    EXPECT_FALSE(m_session->FTPGetDirectory("/", entries.data(), &one, "*.*", 0));
}

TEST_F(ListingLimitsTest, NameTooLongForItsRecordFailsTheListing) {
    const auto server = TestFtpServer::Scripted("long-name");
    UseServer(*m_session, server->port());
    DWORD count = 77;
    EXPECT_FALSE(m_session->FTPGetDirectory("/", nullptr, &count, "*.*", 0));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(nullptr, m_session->m_pDirList) << "a failed first phase keeps no records";
    ASSERT_EQ(1u, m_session->ipErrors.size());
    EXPECT_EQ(ERROR_FILENAME_EXCED_RANGE, DWORD(m_session->ipErrors[0].code));
    EXPECT_TRUE(m_session->ipErrors[0].withRetryCount);
    EXPECT_TRUE(m_record.bError);
    EXPECT_EQ(ERROR_FILENAME_EXCED_RANGE, m_record.nCode);
}

}  // namespace
}  // namespace listingtest
