// What each query and folder change sends, command by command, on a
// connected session against servers with and without MLST: the lost or
// added round trip that no answer-only test sees. A change rides the
// session's own connection while nobody else uses it: no log-in of its own.
#include "listing_servers.h"
#include "listing_spy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace listingtest {
namespace {

using Commands = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

enum class Features { Mlst, WithoutMlst, Vsftpd };

const char* FeaturesName(Features features) {
    switch (features) {
        case Features::Mlst:
            return "pyftpdlib";
        case Features::WithoutMlst:
            return "pyftpdlib_without_mlst";
        case Features::Vsftpd:
            return "vsftpd";
    }
    return "unknown";
}

enum class Operation { DirExist, FileExists, FileSize, CreateDir, CreateNewDir, RmvDir };

struct Step {
    Operation operation;
    const char* path;
    const char* answer;  // "TRUE", "FALSE", a size, or the created folder
    Commands commands;
};

std::string Perform(SpySession& session, const Step& step) {
    switch (step.operation) {
        case Operation::DirExist:
            return session.FTPDirExist(step.path, 0, 0, 0) ? "TRUE" : "FALSE";
        case Operation::FileExists:
            return session.FTPFileExists(step.path, 0, 0, 0) ? "TRUE" : "FALSE";
        case Operation::FileSize:
            return std::to_string(session.FTPFileSize(step.path, 0, 0, 0));
        case Operation::CreateDir:
            return session.FTPCreateDir(step.path, 0, 0, 0) ? "TRUE" : "FALSE";
        case Operation::CreateNewDir: {
            char created[256] = "";
            return session.FTPCreateNewDir(step.path, created, "sub", 0) ? created : "FALSE";
        }
        case Operation::RmvDir:
            return session.FTPRmvDir(step.path, 0, 0, 0) ? "TRUE" : "FALSE";
    }
    return "?";
}

// The server may log a command a moment after the operation returned: the
// log is read until it holds what is expected, or has had ample time to.
Commands Settled(const TestFtpServer& server, const Commands& expected) {
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    Commands seen = server.Commands();
    while (seen != expected && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen = server.Commands();
    }
    return seen;
}

void Populate(const TestFtpServer& server) {
    server.MakeFolder("t/sub");
    server.MakeFile("t/file.txt", "12345");
    server.MakeFolder("t/gone");
    server.MakeFolder("t/full");
    server.MakeFile("t/full/kept.txt", "x");
}

std::unique_ptr<TestFtpServer> Start(Features features, std::string* why) {
    if (features == Features::Vsftpd) {
        if (*why = testsupport::VsftpdUnavailable(); !why->empty()) return nullptr;
        return TestFtpServer::Make(ServerKind::Vsftpd, {});
    }
    TestFtpServer::Options options;
    options.withoutMlst = features == Features::WithoutMlst;
    return TestFtpServer::Make(ServerKind::Pyftpdlib, options);
}


TEST(RoundTrips, EachOperationSendsItsFewestCommands) {
    const auto with = [](Commands first, const Commands& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    const struct {
        Features features;
        std::vector<Step> steps;
    } tables[] = {
        {Features::Mlst,
         {
             {Operation::DirExist, "/t/sub", "TRUE", {"MLST /t/sub"}},
             {Operation::DirExist, "/t/none", "FALSE", {"MLST /t/none"}},
             {Operation::DirExist, "/t/file.txt", "FALSE", {"MLST /t/file.txt"}},
             {Operation::DirExist, "/", "TRUE", {}},
             {Operation::FileExists, "/t/file.txt", "TRUE", {"MLST /t/file.txt"}},
             {Operation::FileSize, "/t/file.txt", "5", {"MLST /t/file.txt"}},
             // A "no" is told by the parent's listing, whose first on a
             // connection asks for the facts it reads and sets the type.
             {Operation::FileExists,
              "/t/none.txt",
              "FALSE",
              {"MLST /t/none.txt", "OPTS MLST type;size;modify;perm;unix.mode;", "TYPE I", "EPSV", "MLSD /t"}},
             {Operation::CreateDir, "/t/new", "TRUE", with({"MLST /t/new"}, {"MKD /t/new"})},
             {Operation::CreateDir, "/t/a/b/c", "TRUE",
              with({"MLST /t/a/b/c"}, {"MKD /t/a/b/c", "MLST /t/a/b", "MLST /t/a", "MLST /t", "MKD /t/a",
                                                 "MKD /t/a/b", "MKD /t/a/b/c"})},
             {Operation::CreateDir, "/t/sub", "TRUE", {"MLST /t/sub"}},
             {Operation::CreateDir, "/t/file.txt/x", "FALSE",
              with({"MLST /t/file.txt/x"}, {"MKD /t/file.txt/x", "MLST /t/file.txt"})},
             {Operation::CreateNewDir, "/t", "/t/sub (1)",
              with({"MLST /t", "MLST /t/sub", "MLST /t/sub (1)"}, {"MKD /t/sub (1)"})},
             {Operation::RmvDir, "/t/gone", "TRUE",
              with({"MLST /t/gone"}, {"RMD /t/gone", "MLST /t/gone"})},
             {Operation::RmvDir, "/t/full", "FALSE",
              with({"MLST /t/full"}, {"RMD /t/full", "MLST /t/full"})},
         }},
        {Features::WithoutMlst,
         {
             // The first CWD of a connection learns where names resolve
             // (PWD); the connection stays in the folder it found until a
             // command that depends on the current folder (a relative name)
             // takes it back first.
             {Operation::DirExist, "/t/sub", "TRUE", {"PWD", "CWD /t/sub"}},
             {Operation::DirExist, "/t/none", "FALSE", {"CWD /t/none"}},
             {Operation::DirExist, "/t/file.txt", "FALSE", {"CWD /t/file.txt"}},
             {Operation::FileExists, "/t/file.txt", "TRUE", {"TYPE I", "SIZE /t/file.txt"}},
             {Operation::FileSize, "/t/file.txt", "5", {"SIZE /t/file.txt"}},
             // A relative name after a visit: back to where names resolve first.
             {Operation::DirExist, "/t/sub", "TRUE", {"CWD /t/sub"}},
             {Operation::FileSize, "t/file.txt", "5", {"CWD /", "SIZE t/file.txt"}},
             // pyftpdlib takes "-a /t" for a name: asked plainly from then on.
             {Operation::FileExists,
              "/t/none.txt",
              "FALSE",
              {"SIZE /t/none.txt", "EPSV", "LIST -a /t", "EPSV", "LIST /t"}},
             {Operation::CreateDir, "/t/new", "TRUE", with({"CWD /t/new"}, {"MKD /t/new"})},
             // The walk rides the session's own connection; a CWD that got
             // there stays (no command here needs the way back).
             {Operation::CreateDir, "/t/a/b/c", "TRUE",
              with({"CWD /t/a/b/c"}, {"MKD /t/a/b/c", "CWD /t/a/b", "CWD /t/a", "CWD /t", "MKD /t/a",
                                                "MKD /t/a/b", "MKD /t/a/b/c"})},
             {Operation::CreateDir, "/t/sub", "TRUE", {"CWD /t/sub"}},
             // A refused CWD cannot tell a file from nothing: the last MKD decides.
             {Operation::CreateDir, "/t/file.txt/x", "FALSE",
              with({"CWD /t/file.txt/x"},
                   {"MKD /t/file.txt/x", "CWD /t/file.txt", "CWD /t", "MKD /t/file.txt", "MKD /t/file.txt/x"})},
             {Operation::CreateNewDir, "/t", "/t/sub (1)",
              with({"CWD /t", "CWD /t/sub", "CWD /t/sub (1)"}, {"MKD /t/sub (1)"})},
             {Operation::RmvDir, "/t/gone", "TRUE",
              with({"CWD /t/gone"}, {"RMD /t/gone", "CWD /t/gone"})},
             {Operation::RmvDir, "/t/full", "FALSE",
              with({"CWD /t/full"}, {"RMD /t/full", "CWD /t/full"})},
         }},
        {Features::Vsftpd,
         {
             // The first CWD of a connection learns where names resolve
             // (PWD); the connection stays in the folder it found until a
             // command that depends on the current folder (a relative name)
             // takes it back first.
             {Operation::DirExist, "/t/sub", "TRUE", {"PWD", "CWD /t/sub"}},
             {Operation::DirExist, "/t/none", "FALSE", {"CWD /t/none"}},
             {Operation::DirExist, "/t/file.txt", "FALSE", {"CWD /t/file.txt"}},
             {Operation::FileExists, "/t/file.txt", "TRUE", {"TYPE I", "SIZE /t/file.txt"}},
             {Operation::FileSize, "/t/file.txt", "5", {"SIZE /t/file.txt"}},
             // A relative name after a visit: back to where names resolve first.
             {Operation::DirExist, "/t/sub", "TRUE", {"CWD /t/sub"}},
             {Operation::FileSize, "t/file.txt", "5", {"CWD /", "SIZE t/file.txt"}},
             {Operation::FileExists, "/t/none.txt", "FALSE", {"SIZE /t/none.txt", "EPSV", "LIST -a /t"}},
             {Operation::CreateDir, "/t/new", "TRUE", with({"CWD /t/new"}, {"MKD /t/new"})},
             // The walk rides the session's own connection; a CWD that got
             // there stays (no command here needs the way back).
             {Operation::CreateDir, "/t/a/b/c", "TRUE",
              with({"CWD /t/a/b/c"}, {"MKD /t/a/b/c", "CWD /t/a/b", "CWD /t/a", "CWD /t",
                                                          "MKD /t/a", "MKD /t/a/b", "MKD /t/a/b/c"})},
             {Operation::CreateDir, "/t/sub", "TRUE", {"CWD /t/sub"}},
             // A refused CWD cannot tell a file from nothing: the last MKD decides.
             {Operation::CreateDir, "/t/file.txt/x", "FALSE",
              with({"CWD /t/file.txt/x"},
                   {"MKD /t/file.txt/x", "CWD /t/file.txt", "CWD /t", "MKD /t/file.txt", "MKD /t/file.txt/x"})},
             {Operation::CreateNewDir, "/t", "/t/sub (1)",
              with({"CWD /t", "CWD /t/sub", "CWD /t/sub (1)"}, {"MKD /t/sub (1)"})},
             {Operation::RmvDir, "/t/gone", "TRUE",
              with({"CWD /t/gone"}, {"RMD /t/gone", "CWD /t/gone"})},
             {Operation::RmvDir, "/t/full", "FALSE",
              with({"CWD /t/full"}, {"RMD /t/full", "CWD /t/full"})},
         }},
    };
    for (const auto& table : tables) {
        SCOPED_TRACE(FeaturesName(table.features));
        std::string why;
        const auto server = Start(table.features, &why);
        if (!server) {
            ADD_FAILURE() << why;
            continue;
        }
        Populate(*server);
        TErrorInfo record{};
        SpyPtr session(new SpySession(&record));
        ASSERT_TRUE(session->FTPConnect("127.0.0.1", kUser, kPassword, server->port(), TRUE, 0, nullptr))
            << record.szText;
        for (const Step& step : table.steps) {
            SCOPED_TRACE(step.path);
            server->ClearCommands();
            const std::string answer = Perform(*session, step);
            const Commands commands = Settled(*server, step.commands);
            EXPECT_EQ(step.answer, answer);
            EXPECT_EQ(step.commands, commands);
        }
        EXPECT_TRUE(session->FTPDisconnect());
    }
}

}  // namespace
}  // namespace listingtest
