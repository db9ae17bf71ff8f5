// What each query and folder change sends, command by command, on a
// connected session against servers with and without MLST: the lost or
// added round trip that no answer-only test sees. A change still logs in on
// a private connection of its own, so its log-in is part of its sequence.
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

// QUIT goes out without a wait for its reply, so the server may log it a
// moment after the operation returned: the log is read until it holds what
// is expected, or has had ample time to.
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

// The log-in of a private connection: FEAT once (before the log-in, where
// it tells whether TLS is offered), no TYPE and no OPTS MLST until a
// transfer, a listing or SIZE needs them.
const Commands kPyftpdlibLogIn = {"FEAT", "USER tester", "PASS ****", "OPTS UTF8 ON"};
const Commands kVsftpdLogIn = {"FEAT", "USER tester", "PASS ****"};

TEST(RoundTrips, EachOperationSendsItsFewestCommands) {
    const Commands& in = kPyftpdlibLogIn;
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
             {Operation::CreateDir, "/t/new", "TRUE", with(with({"MLST /t/new"}, in), {"MKD /t/new", "QUIT"})},
             {Operation::CreateDir, "/t/a/b/c", "TRUE",
              with(with({"MLST /t/a/b/c"}, in), {"MKD /t/a/b/c", "MLST /t/a/b", "MLST /t/a", "MLST /t", "MKD /t/a",
                                                 "MKD /t/a/b", "MKD /t/a/b/c", "QUIT"})},
             {Operation::CreateDir, "/t/sub", "TRUE", {"MLST /t/sub"}},
             {Operation::CreateDir, "/t/file.txt/x", "FALSE",
              with(with({"MLST /t/file.txt/x"}, in), {"MKD /t/file.txt/x", "MLST /t/file.txt", "QUIT"})},
             {Operation::CreateNewDir, "/t", "/t/sub (1)",
              with({"MLST /t", "MLST /t/sub", "MLST /t/sub (1)"}, with(in, {"MKD /t/sub (1)", "QUIT"}))},
             {Operation::RmvDir, "/t/gone", "TRUE",
              with(with({"MLST /t/gone"}, in), {"RMD /t/gone", "MLST /t/gone", "QUIT"})},
             {Operation::RmvDir, "/t/full", "FALSE",
              with(with({"MLST /t/full"}, in), {"RMD /t/full", "MLST /t/full", "QUIT"})},
         }},
        {Features::WithoutMlst,
         {
             // The first CWD of a connection that may not stay learns its
             // folder (PWD); a refused CWD needs no way back.
             {Operation::DirExist, "/t/sub", "TRUE", {"PWD", "CWD /t/sub", "CWD /"}},
             {Operation::DirExist, "/t/none", "FALSE", {"CWD /t/none"}},
             {Operation::DirExist, "/t/file.txt", "FALSE", {"CWD /t/file.txt"}},
             {Operation::FileExists, "/t/file.txt", "TRUE", {"TYPE I", "SIZE /t/file.txt"}},
             {Operation::FileSize, "/t/file.txt", "5", {"SIZE /t/file.txt"}},
             // pyftpdlib takes "-a /t" for a name: asked plainly from then on.
             {Operation::FileExists,
              "/t/none.txt",
              "FALSE",
              {"SIZE /t/none.txt", "EPSV", "LIST -a /t", "EPSV", "LIST /t"}},
             {Operation::CreateDir, "/t/new", "TRUE", with(with({"CWD /t/new"}, in), {"MKD /t/new", "QUIT"})},
             // The worker's own connection names every folder absolutely, so
             // its CWDs need no way back.
             {Operation::CreateDir, "/t/a/b/c", "TRUE",
              with(with({"CWD /t/a/b/c"}, in), {"MKD /t/a/b/c", "CWD /t/a/b", "CWD /t/a", "CWD /t", "MKD /t/a",
                                                "MKD /t/a/b", "MKD /t/a/b/c", "QUIT"})},
             {Operation::CreateDir, "/t/sub", "TRUE", {"CWD /t/sub", "CWD /"}},
             // A refused CWD cannot tell a file from nothing: the last MKD decides.
             {Operation::CreateDir, "/t/file.txt/x", "FALSE",
              with(with({"CWD /t/file.txt/x"}, in),
                   {"MKD /t/file.txt/x", "CWD /t/file.txt", "CWD /t", "MKD /t/file.txt", "MKD /t/file.txt/x", "QUIT"})},
             {Operation::CreateNewDir, "/t", "/t/sub (1)",
              with({"CWD /t", "CWD /", "CWD /t/sub", "CWD /", "CWD /t/sub (1)"}, with(in, {"MKD /t/sub (1)", "QUIT"}))},
             {Operation::RmvDir, "/t/gone", "TRUE",
              with(with({"CWD /t/gone", "CWD /"}, in), {"RMD /t/gone", "CWD /t/gone", "QUIT"})},
             {Operation::RmvDir, "/t/full", "FALSE",
              with(with({"CWD /t/full", "CWD /"}, in), {"RMD /t/full", "CWD /t/full", "CWD /", "QUIT"})},
         }},
        {Features::Vsftpd,
         {
             // The first CWD of a connection that may not stay learns its
             // folder (PWD); a refused CWD needs no way back.
             {Operation::DirExist, "/t/sub", "TRUE", {"PWD", "CWD /t/sub", "CWD /"}},
             {Operation::DirExist, "/t/none", "FALSE", {"CWD /t/none"}},
             {Operation::DirExist, "/t/file.txt", "FALSE", {"CWD /t/file.txt"}},
             {Operation::FileExists, "/t/file.txt", "TRUE", {"TYPE I", "SIZE /t/file.txt"}},
             {Operation::FileSize, "/t/file.txt", "5", {"SIZE /t/file.txt"}},
             {Operation::FileExists, "/t/none.txt", "FALSE", {"SIZE /t/none.txt", "EPSV", "LIST -a /t"}},
             {Operation::CreateDir, "/t/new", "TRUE", with(with({"CWD /t/new"}, kVsftpdLogIn), {"MKD /t/new", "QUIT"})},
             // The worker's own connection names every folder absolutely, so
             // its CWDs need no way back.
             {Operation::CreateDir, "/t/a/b/c", "TRUE",
              with(with({"CWD /t/a/b/c"}, kVsftpdLogIn), {"MKD /t/a/b/c", "CWD /t/a/b", "CWD /t/a", "CWD /t",
                                                          "MKD /t/a", "MKD /t/a/b", "MKD /t/a/b/c", "QUIT"})},
             {Operation::CreateDir, "/t/sub", "TRUE", {"CWD /t/sub", "CWD /"}},
             // A refused CWD cannot tell a file from nothing: the last MKD decides.
             {Operation::CreateDir, "/t/file.txt/x", "FALSE",
              with(with({"CWD /t/file.txt/x"}, kVsftpdLogIn),
                   {"MKD /t/file.txt/x", "CWD /t/file.txt", "CWD /t", "MKD /t/file.txt", "MKD /t/file.txt/x", "QUIT"})},
             {Operation::CreateNewDir, "/t", "/t/sub (1)",
              with({"CWD /t", "CWD /", "CWD /t/sub", "CWD /", "CWD /t/sub (1)"},
                   with(kVsftpdLogIn, {"MKD /t/sub (1)", "QUIT"}))},
             {Operation::RmvDir, "/t/gone", "TRUE",
              with(with({"CWD /t/gone", "CWD /"}, kVsftpdLogIn), {"RMD /t/gone", "CWD /t/gone", "QUIT"})},
             {Operation::RmvDir, "/t/full", "FALSE",
              with(with({"CWD /t/full", "CWD /"}, kVsftpdLogIn), {"RMD /t/full", "CWD /t/full", "CWD /", "QUIT"})},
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
