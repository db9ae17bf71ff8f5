// The code a failure leaves in the host's record tells what happened: a
// folder or file that is not there, a refusal by the server (with its reply,
// once), a server that does not answer in time, a connection that was lost,
// a stop by the host, a local file that cannot be read or written. Operation
// x failure over real servers (pyftpdlib; vsftpd and pure-ftpd where they run
// here) and the scripted server's faults at each point of the exchange.
//
// The outcomes and their codes are the rows of the README's "Error codes"
// table, in its order: kTable below is that table, and each case names its
// row, so the README says what this test saw.
#include "bounded_queries.h"
#include "ftp_test_server.h"
#include "listing_servers.h"
#include "record_replies.h"
#include "scoped_tls.h"
#include "suite_servers.h"
#include "temp_dir.h"
#include "test_ca.h"
#include "vizi.h"

#include <doz_ariv32.h>
#include <win/winbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using boundedtest::Clock;
using boundedtest::SecondsSince;
using testsupport::Count;
using testsupport::FtpServer;
using testsupport::RepliesIn;

// ---- The README's "Error codes", row by row ----

enum class Outcome {
    FolderNotThere,
    FileNotThere,
    Refused,
    TimedOut,
    ConnectionLost,
    StoppedByHost,
    LocalMissingFolder,
    LocalMissingFile,
    LocalAccessDenied,
    LocalNameTaken,
    LocalNameTooLong,
};

struct Row {
    Outcome outcome;
    DWORD code;
    bool bReply;  // the record holds the server's reply, once
};

constexpr Row kTable[] = {
    {Outcome::FolderNotThere, ERROR_PATH_NOT_FOUND, false},
    {Outcome::FileNotThere, ERROR_FILE_NOT_FOUND, false},
    {Outcome::Refused, ERROR_INTERNET_EXTENDED_ERROR, true},
    {Outcome::TimedOut, ERROR_INTERNET_TIMEOUT, false},
    {Outcome::ConnectionLost, ERROR_INTERNET_CONNECTION_ABORTED, false},
    {Outcome::StoppedByHost, ERROR_CANCELLED, false},
    {Outcome::LocalMissingFolder, ERROR_PATH_NOT_FOUND, false},
    {Outcome::LocalMissingFile, ERROR_FILE_NOT_FOUND, false},
    {Outcome::LocalAccessDenied, ERROR_ACCESS_DENIED, false},
    {Outcome::LocalNameTaken, ERROR_FILE_EXISTS, false},
    {Outcome::LocalNameTooLong, ERROR_FILENAME_EXCED_RANGE, false},
};

const Row& RowOf(Outcome outcome) {
    for (const Row& row : kTable) {
        if (row.outcome == outcome) return row;
    }
    ADD_FAILURE() << "no row for the outcome";
    return kTable[0];
}

// ---- The host ----

// A host that may stop whatever asks it for progress.
class Host : public TQVIP {
public:
    explicit Host(TErrorInfo* pErrorInfo) : TQVIP(pErrorInfo, FALSE) {}

    BYTE OnProgress(DWORD dwValue1, DWORD dwValue2, void* pWorkArea, BYTE* pbReissue) override {
        if (bStop) return TRUE;
        return TQVIP::OnProgress(dwValue1, dwValue2, pWorkArea, pbReissue);
    }

    bool bStop = false;
};

struct ReleaseHost {
    void operator()(Host* p) const { p->Release(); }
};
using HostPtr = std::unique_ptr<Host, ReleaseHost>;

BYTE StopAtOnce(const char*, DWORD, DWORD) { return TRUE; }

// Local paths a case may use: up.txt (a file with content), a folder "dir",
// and names that do not exist yet.
struct Local {
    std::string dir;
    std::string File(const std::string& name) const { return dir + "/" + name; }
    std::string Drive(const std::string& name) const { return "C:" + File(name); }
};

struct Case {
    const char* name;
    Outcome outcome;
    std::function<bool(Host&, const Local&)> call;  // true: the call answered success
    // The record's text begins with this: the operation the host called
    // (its name is the start of its worker's too); null for a report of
    // OnIPError, which replaces the record and begins with the failure's
    // own text.
    const char* pszNames;
};

void CheckRecord(const Case& c, const TErrorInfo& record) {
    const Row& row = RowOf(c.outcome);
    const std::string text = record.szText;
    std::printf("[   RECORD ] %s: %s\n", c.name, text.c_str());  // the README's examples come from here
    EXPECT_TRUE(record.bError) << text;
    EXPECT_EQ(row.code, record.nCode) << text;
    if (c.pszNames != nullptr) {
        EXPECT_EQ(0u, text.rfind(c.pszNames, 0)) << text;
    }
    // "%s [%d vizi.cpp %d]": the code in the text is the record's.
    EXPECT_NE(std::string::npos, text.find(" [" + std::to_string(row.code) + " vizi.cpp ")) << text;
    const std::vector<std::string> replies = RepliesIn(text);
    if (row.bReply) {
        ASSERT_EQ(1u, replies.size()) << text;
        EXPECT_EQ(1u, Count(text, replies[0])) << text;
    } else {
        EXPECT_TRUE(replies.empty()) << text;
    }
}

// ---- Real servers ----

enum class Real { Pyftpdlib, Vsftpd, PureFtpd };

const char* RealName(Real real) {
    switch (real) {
        case Real::Pyftpdlib:
            return "pyftpdlib";
        case Real::Vsftpd:
            return "vsftpd";
        case Real::PureFtpd:
            return "pure_ftpd";
    }
    return "unknown";
}

// The folder "ro" the server may not change, holding kept.txt and the
// folder sub; the files free.txt and empty.txt (0 bytes) beside it.
std::unique_ptr<FtpServer> StartReal(Real real, std::string* why) {
    FtpServer::Options options;
    FtpServer::Kind kind = FtpServer::Kind::Pyftpdlib;
    switch (real) {
        case Real::Pyftpdlib:
            options.readOnlyFolder = "ro";
            break;
        case Real::Vsftpd:
            if (*why = testsupport::VsftpdUnavailable(); !why->empty()) return nullptr;
            kind = FtpServer::Kind::Vsftpd;
            break;
        case Real::PureFtpd:
            if (*why = testsupport::PureFtpdUnavailable(); !why->empty()) return nullptr;
            kind = FtpServer::Kind::PureFtpd;
            options.tlsCertificate = testsupport::Certificates().serverCert;
            options.tlsKey = testsupport::Certificates().serverKey;
            break;
    }
    auto server = FtpServer::Make(kind, options);
    server->MakeFolder("ro/sub");
    server->MakeFile("ro/kept.txt", "kept as it is\n");
    server->MakeFile("free.txt", "free to copy\n");
    server->MakeFile("empty.txt", "");
    if (kind != FtpServer::Kind::Pyftpdlib) {
        for (const char* name : {"ro/sub", "ro/kept.txt", "ro"}) server->LockFromServer(name);
    }
    return server;
}

const std::vector<Case>& RealCases() {
    static const std::vector<Case> cases = {
        // Not there: a "no" is reported like a failure, with what is missing.
        {"dir_exist_of_a_missing_folder", Outcome::FolderNotThere,
         [](Host& s, const Local&) { return s.FTPDirExist("/nowhere", 0, 0, 0) != FALSE; },
         "TQVIP::FTPDirExist '/nowhere' failed! "},
        {"dir_exist_of_a_file", Outcome::FolderNotThere,
         [](Host& s, const Local&) { return s.FTPDirExist("/free.txt", 0, 0, 0) != FALSE; },
         "TQVIP::FTPDirExist '/free.txt' failed! "},
        // FTPIsDirectory asks FTPDirExist through the interface: its report.
        {"is_directory_of_a_file", Outcome::FolderNotThere,
         [](Host& s, const Local&) { return s.FTPIsDirectory("/free.txt", 0, 0, 0) != FALSE; },
         "TQVIP::FTPDirExist '/free.txt' failed! "},
        {"create_new_dir_in_a_missing_folder", Outcome::FolderNotThere,
         [](Host& s, const Local&) {
             char szCreated[256] = "";
             return s.FTPCreateNewDir("/nowhere", szCreated, "Fresh", 0) != FALSE;
         },
         "TQVIP::FTPCreateNewDir '/nowhere' failed! "},
        {"file_exists_of_a_missing_file", Outcome::FileNotThere,
         [](Host& s, const Local&) { return s.FTPFileExists("/missing.txt", 0, 0, 0) != FALSE; },
         "TQVIP::FTPFileExists '/missing.txt' failed! "},
        {"file_exists_of_a_folder", Outcome::FileNotThere,
         [](Host& s, const Local&) { return s.FTPFileExists("/ro", 0, 0, 0) != FALSE; },
         "TQVIP::FTPFileExists '/ro' failed! "},
        // 0, as for an empty file, which leaves no record (below).
        {"file_size_of_a_missing_file", Outcome::FileNotThere,
         [](Host& s, const Local&) { return s.FTPFileSize("/missing.txt", 0, 0, 0) != 0; }, "FTP-Error! "},
        // Refused: the server's reply, once.
        {"create_dir_over_a_file", Outcome::Refused,
         [](Host& s, const Local&) { return s.FTPCreateDir("/free.txt", 0, 0, 0) != FALSE; },
         "TQVIP::FTPCreateDir"},
        {"create_dir_without_permission", Outcome::Refused,
         [](Host& s, const Local&) { return s.FTPCreateDir("/ro/inner", 0, 0, 0) != FALSE; },
         "TQVIP::FTPCreateDir"},
        {"upload_without_permission", Outcome::Refused,
         [](Host& s, const Local& l) { return s.FTPUploadFile("/ro/new.txt", l.File("up.txt").c_str(), 0) != FALSE; },
         "TQVIP::FTPUploadFile from "},
        {"download_of_a_missing_file", Outcome::Refused,
         [](Host& s, const Local& l) {
             return s.FTPDownloadFile("/missing.txt", l.File("fresh.txt").c_str(), 0) != FALSE;
         },
         "TQVIP::FTPDownloadFile from "},
        // Stopped by the host's copy procedure (OnProgress: below).
        {"copy_stopped_by_its_procedure", Outcome::StoppedByHost,
         [](Host& s, const Local& l) {
             return s.FTPCpyFile("/free.txt", l.Drive("copy.txt").c_str(), StopAtOnce, 0, 0, 0) != FALSE;
         },
         "TQVIP::FTPCpyFile"},
        // Local files.
        {"download_into_a_missing_local_folder", Outcome::LocalMissingFolder,
         [](Host& s, const Local& l) {
             return s.FTPDownloadFile("/free.txt", l.File("nowhere/free.txt").c_str(), 0) != FALSE;
         },
         "TQVIP::FTPDownloadFile from "},
        {"copy_into_a_missing_local_folder", Outcome::LocalMissingFolder,
         [](Host& s, const Local& l) {
             return s.FTPCpyFile("/free.txt", l.Drive("nowhere/free.txt").c_str(), nullptr, 0, 0, 0) != FALSE;
         },
         "TQVIP::FTPCpyFile"},
        // sysfs takes no new files, whoever asks (tests run as root here).
        {"download_into_a_folder_that_takes_no_files", Outcome::LocalAccessDenied,
         [](Host& s, const Local&) { return s.FTPDownloadFile("/free.txt", "/sys/doz-free.txt", 0) != FALSE; },
         "TQVIP::FTPDownloadFile from "},
        {"upload_of_a_missing_local_file", Outcome::LocalMissingFile,
         [](Host& s, const Local& l) {
             return s.FTPUploadFile("/new.txt", l.File("missing.txt").c_str(), 0) != FALSE;
         },
         "TQVIP::FTPUploadFile from "},
        {"copy_of_a_missing_local_file", Outcome::LocalMissingFile,
         [](Host& s, const Local& l) {
             return s.FTPCpyFile(l.Drive("missing.txt").c_str(), "/new.txt", nullptr, 0, 0, 0) != FALSE;
         },
         "TQVIP::FTPCpyFile"},
        // A download never overwrites: a folder (or file) of that name stays.
        {"download_onto_a_local_folder", Outcome::LocalNameTaken,
         [](Host& s, const Local& l) { return s.FTPDownloadFile("/free.txt", l.File("dir").c_str(), 0) != FALSE; },
         "TQVIP::FTPDownloadFile from "},
        {"download_to_a_name_too_long", Outcome::LocalNameTooLong,
         [](Host& s, const Local& l) {
             return s.FTPDownloadFile("/free.txt", l.File(std::string(300, 'n')).c_str(), 0) != FALSE;
         },
         "TQVIP::FTPDownloadFile from "},
    };
    return cases;
}

class RealServerCodesTest : public testing::TestWithParam<Real> {
protected:
    static void TearDownTestSuite() { s_servers.Clear(); }

    void SetUp() override {
        std::string why;
        const Real real = GetParam();
        m_server = s_servers.Get(real, [real](std::string* w) { return StartReal(real, w); }, &why);
        if (m_server == nullptr) GTEST_SKIP() << why;
        if (real == Real::PureFtpd) m_tls.emplace(inet::FtpTlsPolicy::Require, testsupport::Certificates().ca);
        std::ofstream(m_local.path() + "/up.txt") << "uploaded content\n";
        std::filesystem::create_directory(m_local.path() + "/dir");
    }

    // A fresh connected session, its record cleared after the log-in.
    HostPtr Connect(TErrorInfo* pRecord) {
        HostPtr session(new Host(pRecord));
        EXPECT_TRUE(session->FTPConnect("127.0.0.1", testsupport::kUser, testsupport::kPassword, m_server->port(),
                                        TRUE, 0, nullptr))
            << pRecord->szText;
        *pRecord = TErrorInfo{};
        return session;
    }

    FtpServer* m_server = nullptr;
    std::optional<testsupport::ScopedTlsSettings> m_tls;
    testsupport::TempDir m_local{"doz-outcomes"};

private:
    static inline testsupport::SuiteServers<Real> s_servers;
};

TEST_P(RealServerCodesTest, RecordCodeTellsTheOutcome) {
    const Local local{m_local.path()};
    for (const Case& c : RealCases()) {
        SCOPED_TRACE(c.name);
        TErrorInfo record{};
        const HostPtr session = Connect(&record);
        const auto start = Clock::now();
        EXPECT_FALSE(c.call(*session, local));
        EXPECT_LT(SecondsSince(start), 30.0);
        CheckRecord(c, record);
    }
}

// FTPFileSize answers 0 for an empty file and for a failure alike; the
// record tells them apart: an empty file leaves none.
TEST_P(RealServerCodesTest, EmptyFileSizeLeavesNoRecord) {
    TErrorInfo record{};
    const HostPtr session = Connect(&record);
    EXPECT_EQ(0u, session->FTPFileSize("/empty.txt", 0, 0, 0));
    EXPECT_FALSE(record.bError) << record.szText;
    EXPECT_EQ(13u, session->FTPFileSize("/free.txt", 0, 0, 0));
    EXPECT_FALSE(record.bError) << record.szText;
}

INSTANTIATE_TEST_SUITE_P(Servers, RealServerCodesTest,
                         testing::Values(Real::Pyftpdlib, Real::Vsftpd, Real::PureFtpd),
                         [](const testing::TestParamInfo<Real>& info) { return RealName(info.param); });

// ---- The scripted server's faults ----

// Short time-outs keep each stalled case well under the bound.
constexpr DWORD kTimeoutMs = 500;
constexpr double kFaultBound = 8.0;

struct Fault {
    const char* name;
    const char* mode;  // the scripted server's
    Outcome outcome;
    std::function<bool(Host&, const Local&, uint16_t port)> call;
    const char* pszNames;
};

bool ConnectTo(Host& s, uint16_t port) {
    return s.FTPConnect("127.0.0.1", testsupport::kUser, testsupport::kPassword, port, TRUE, 0, nullptr) != FALSE;
}

bool Download(Host& s, const Local& l, uint16_t port) {
    listingtest::UseServer(s, port);
    return s.FTPDownloadFile("whole.bin", l.File("dl.bin").c_str(), 0) != FALSE;
}

bool Upload(Host& s, const Local& l, uint16_t port) {
    listingtest::UseServer(s, port);
    return s.FTPUploadFile("up.bin", l.File("big.bin").c_str(), 0) != FALSE;
}

bool Read(Host& s, const Local&, uint16_t port) {
    listingtest::UseServer(s, port);
    void* pBuffer = nullptr;
    DWORD nSize = 0;
    const bool ok = s.FTPReadFile("whole.bin", &pBuffer, &nSize, 0, 0, 0, 0) != FALSE;
    s.FTPFreeFileAPI(pBuffer);
    return ok;
}

bool Write(Host& s, const Local&, uint16_t port) {
    listingtest::UseServer(s, port);
    const std::string data(300 * 1024, 'w');
    return s.FTPWriteFile("written.bin", data.data(), static_cast<DWORD>(data.size()), FALSE, 0, 0, 0, 0) != FALSE;
}

bool List(Host& s, const Local&, uint16_t port) {
    listingtest::UseServer(s, port);
    DWORD count = 0;
    return s.FTPGetDirectory("/", nullptr, &count, "*.*", 0) != FALSE;
}

bool FileExists(Host& s, const Local&, uint16_t port) {
    listingtest::UseServer(s, port);
    return s.FTPFileExists("/real.txt", 0, 0, 0) != FALSE;
}

bool FileSize(Host& s, const Local&, uint16_t port) {
    listingtest::UseServer(s, port);
    return s.FTPFileSize("/real.txt", 0, 0, 0) != 0;
}

bool DirExists(Host& s, const Local&, uint16_t port) {
    listingtest::UseServer(s, port);
    return s.FTPDirExist("/sub", 0, 0, 0) != FALSE;
}

const std::vector<Fault>& Faults() {
    static const std::vector<Fault> faults = {
        // Time-outs, at each point of the exchange.
        {"log_in", "stall-login", Outcome::TimedOut,
         [](Host& s, const Local&, uint16_t port) { return ConnectTo(s, port); }, nullptr},
        {"file_query", "stall-query", Outcome::TimedOut, FileExists, nullptr},
        {"folder_query", "stall-query", Outcome::TimedOut, DirExists, nullptr},
        // FTPFileSize answers 0 here too: the record tells the failure.
        {"size_query", "stall-query", Outcome::TimedOut, FileSize, nullptr},
        {"listing_data_connection", "stall-epsv", Outcome::TimedOut, List, nullptr},
        {"listing_data", "stall-data", Outcome::TimedOut, List, nullptr},
        {"download_data", "stall-data", Outcome::TimedOut, Download, "TQVIP::FTPDownloadFile from "},
        {"upload_data", "stall-data", Outcome::TimedOut, Upload, "TQVIP::FTPUploadFile from "},
        {"reply_after_download", "stall-final", Outcome::TimedOut, Download, "TQVIP::FTPDownloadFile from "},
        {"reply_after_upload", "stall-final", Outcome::TimedOut, Upload, "TQVIP::FTPUploadFile from "},
        {"read_data", "stall-data", Outcome::TimedOut, Read, nullptr},
        {"write_data", "stall-data", Outcome::TimedOut, Write, nullptr},
        // Connections the server closed, at the same points.
        {"log_in", "drop-login", Outcome::ConnectionLost,
         [](Host& s, const Local&, uint16_t port) { return ConnectTo(s, port); }, nullptr},
        {"file_query", "drop-query", Outcome::ConnectionLost, FileExists, nullptr},
        {"folder_query", "drop-query", Outcome::ConnectionLost, DirExists, nullptr},
        {"size_query", "drop-query", Outcome::ConnectionLost, FileSize, nullptr},
        {"listing_data_connection", "drop-epsv", Outcome::ConnectionLost, List, nullptr},
        {"listing_data", "drop-data", Outcome::ConnectionLost, List, nullptr},
        {"download_data", "drop-data", Outcome::ConnectionLost, Download, "TQVIP::FTPDownloadFile from "},
        {"upload_data", "drop-data", Outcome::ConnectionLost, Upload, "TQVIP::FTPUploadFile from "},
        {"reply_after_download", "drop-final", Outcome::ConnectionLost, Download, "TQVIP::FTPDownloadFile from "},
        {"reply_after_upload", "drop-final", Outcome::ConnectionLost, Upload, "TQVIP::FTPUploadFile from "},
        {"read_data", "drop-data", Outcome::ConnectionLost, Read, nullptr},
        {"write_data", "drop-data", Outcome::ConnectionLost, Write, nullptr},
        // Stopped by the host through OnProgress, while the server is slow
        // to send (a byte at a time) or to take the data.
        {"read", "trickle-data", Outcome::StoppedByHost,
         [](Host& s, const Local& l, uint16_t port) {
             s.bStop = true;
             return Read(s, l, port);
         },
         "TQVIP::FTPReadFile"},
        {"write", "stall-data", Outcome::StoppedByHost,
         [](Host& s, const Local& l, uint16_t port) {
             s.bStop = true;
             return Write(s, l, port);
         },
         "TQVIP::FTPWriteFile"},
    };
    return faults;
}

TEST(ScriptedFaultCodesTest, RecordCodeTellsTimeOutsFromLostConnections) {
    const boundedtest::ShortTimeouts timeouts{kTimeoutMs};
    const boundedtest::HangGuard guard("outcome codes of faults", std::chrono::seconds(300));
    const testsupport::TempDir dir("doz-outcome-faults");
    const Local local{dir.path()};
    {
        std::ofstream big(local.File("big.bin"), std::ios::binary);
        big << std::string(256 * 1024, 'u');
    }
    for (const Fault& f : Faults()) {
        SCOPED_TRACE(std::string(f.mode) + " " + f.name);
        const std::unique_ptr<FtpServer> server = FtpServer::Scripted(f.mode);
        TErrorInfo record{};
        const HostPtr session(new Host(&record));
        const auto start = Clock::now();
        EXPECT_FALSE(f.call(*session, local, server->port()));
        EXPECT_LT(SecondsSince(start), kFaultBound);
        CheckRecord({f.name, f.outcome, nullptr, f.pszNames}, record);
    }
}

}  // namespace
