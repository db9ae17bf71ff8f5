// bench_session_transfer - the session's whole-file operations beside curl
// on the same server and the same file, in one run: FTPDownloadFile,
// FTPUploadFile, and FTPCpyFile from the server to the local disk and back;
// and the peak memory of each, which must not grow with the file's size.
//
// Usage: bench_session_transfer [size in MiB, default 1024] [rounds, default 3]
// vsftpd when root, else pyftpdlib (said in the output); needs curl. Each
// figure is the best of its rounds, the session's and curl's interleaved.
#include "bench_support.h"
#include "ftp_test_server.h"

#include <doz_ariv32.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace benchsupport;
using testsupport::FtpServer;

// The copy's local side: a path with a drive letter is local.
std::string Drive(const std::string& posixPath) { return "C:" + posixPath; }

}  // namespace

// Every session transfer is timed beside the curl command for the same direction, then measured
// for peak memory on a small and a large file, and the run fails unless every transfer returned
// success and every copy matches its source byte for byte.
int main(int argc, char** argv) {
    const uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    const uint64_t size = mib << 20;
    // The small file is capped at 64 MiB: with the default 1024 MiB it is 64 MiB, but with 16 MiB
    // both files are 16 MiB, and the two memory figures then measure the same size.
    const uint64_t smallSize = std::min<uint64_t>(64, mib) << 20;
    // A missing curl counts as a skip with exit status 0, not as a failure, since no comparison
    // figure could be made.
    if (!Run({"curl", "--version"}, true)) {
        std::printf("skipped: curl is missing\n");
        return 0;
    }

    std::string why;
    std::unique_ptr<FtpServer> server = FtpServer::Vsftpd(&why);
    std::string serverName = "vsftpd";
    if (!server) {
        std::printf("vsftpd unavailable (%s): pyftpdlib instead\n", why.c_str());
        server = FtpServer::Pyftpdlib();
        serverName = "pyftpdlib";
    }
    testsupport::TempDir local("doz-bench-session");
    // The URL carries no credentials; curl gets them through --user instead.
    const std::string base = "ftp://127.0.0.1:" + std::to_string(server->port()) + "/";
    const std::string credentials = std::string(testsupport::kUser) + ":" + testsupport::kPassword;

    const std::string source = server->Local("big.bin");
    WriteRandomFile(source, size);
    WriteRandomFile(server->Local("small.bin"), smallSize);
    const std::string upload = local / "upload.bin";
    WriteRandomFile(upload, size);
    // The local upload sources are written with the same seeded generator as the server's files.
    WriteRandomFile(local / "upload-small.bin", smallSize);
    // The server's own user must be able to read what was written here.
    ::chmod(source.c_str(), 0644);
    ::chmod(server->Local("small.bin").c_str(), 0644);

    TErrorInfo record{};
    TQVIPIFInt* session = CreateQVIPIFInstance(&record);
    if (session == nullptr ||
        !session->FTPSetServer("127.0.0.1", testsupport::kUser, testsupport::kPassword, server->port(), TRUE, 0)) {
        std::printf("cannot make a session\n");
        return 1;
    }

    const std::string ours = local / "ours.bin", copied = local / "copied.bin", theirs = local / "curl.bin";
    Figure download, copyDown, curlDown, upPut, copyUp, curlUp;
    bool ok = true;
    // Rounds interleave the session and curl so that changes in disk or cache state spread over
    // both; Figure::Add syncs before each timing and keeps only the fastest.
    for (int round = 0; round < rounds; ++round) {
        ::unlink(ours.c_str());
        ::unlink(copied.c_str());
        ::unlink(theirs.c_str());
        // A failed transfer clears ok but the loop still runs to the end, so every figure still
        // gets its rounds.
        download.Add([&] { ok &= session->FTPDownloadFile("/big.bin", ours.c_str(), 0) != FALSE; });
        curlDown.Add([&] { ok &= Run({"curl", "-s", "-S", "--user", credentials, "-o", theirs, base + "big.bin"}); });
        // The "C:" prefix from Drive marks the local side of FTPCpyFile, so here the copy goes
        // from the server to disk; swapping the arguments on the upload below reverses the
        // direction.
        copyDown.Add([&] { ok &= session->FTPCpyFile("/big.bin", Drive(copied).c_str(), nullptr, 0, 0, 0) != FALSE; });
        upPut.Add([&] { ok &= session->FTPUploadFile("/up-ours.bin", upload.c_str(), 0) != FALSE; });
        curlUp.Add([&] { ok &= Run({"curl", "-s", "-S", "--user", credentials, "-T", upload, base + "up-curl.bin"}); });
        copyUp.Add(
            [&] { ok &= session->FTPCpyFile(Drive(upload).c_str(), "/up-copy.bin", nullptr, 0, 0, 0) != FALSE; });
    }
    // Only the files left by the last round are compared; the && chain stops at the first mismatch
    // or failure.
    ok = ok && SameContent(source, ours) && SameContent(source, copied) && SameContent(source, theirs) &&
         SameContent(upload, server->Local("up-ours.bin")) && SameContent(upload, server->Local("up-copy.bin")) &&
         SameContent(upload, server->Local("up-curl.bin"));

    // Peak memory of each operation on the small and the large file.
    struct Peak {
        const char* what;
        long small;
        long large;
    };
    const auto down = [&](const char* remote) {
        ::unlink(ours.c_str());
        ok &= session->FTPDownloadFile(remote, ours.c_str(), 0) != FALSE;
    };
    const auto copyToLocal = [&](const char* remote) {
        ok &= session->FTPCpyFile(remote, Drive(copied).c_str(), nullptr, 0, 0, 0) != FALSE;
    };
    // PeakGrowth resets the peak before each operation, so a large figure that exceeds the small
    // one shows memory rising with file size.
    const Peak peaks[] = {
        {"FTPDownloadFile", PeakGrowth([&] { down("/small.bin"); }), PeakGrowth([&] { down("/big.bin"); })},
        {"FTPUploadFile",
         PeakGrowth([&] { ok &= session->FTPUploadFile("/p.bin", (local / "upload-small.bin").c_str(), 0) != FALSE; }),
         PeakGrowth([&] { ok &= session->FTPUploadFile("/p.bin", upload.c_str(), 0) != FALSE; })},
        {"FTPCpyFile to local", PeakGrowth([&] { copyToLocal("/small.bin"); }),
         PeakGrowth([&] { copyToLocal("/big.bin"); })},
        {"FTPCpyFile to server", PeakGrowth([&] {
             // All the memory uploads reuse the remote name /p.bin, each replacing the last.
             ok &= session->FTPCpyFile(Drive(local / "upload-small.bin").c_str(), "/p.bin", nullptr, 0, 0, 0) != FALSE;
         }),
         PeakGrowth([&] { ok &= session->FTPCpyFile(Drive(upload).c_str(), "/p.bin", nullptr, 0, 0, 0) != FALSE; })},
    };
    // The session is released before printing; nothing after this uses it.
    session->Release();

    std::printf("file: %llu MiB, best of %d rounds, %s on 127.0.0.1, passive\n", static_cast<unsigned long long>(mib),
                rounds, serverName.c_str());
    const auto line = [&](const char* what, const Figure& ours, const Figure& curl) {
        // Every rate divides the large file's size by the best time: 1024 MiB in 2 s gives 512
        // MiB/s, and a ratio above 1 means the session beat curl.
        std::printf("%-22s %8.1f MiB/s   curl %8.1f MiB/s   ratio %.3f\n", what, ours.MiBps(size), curl.MiBps(size),
                    ours.MiBps(size) / curl.MiBps(size));
    };
    line("FTPDownloadFile", download, curlDown);
    // Both session directions share the one curl figure of their direction, since curl has no
    // separate copy operation.
    line("FTPCpyFile to local", copyDown, curlDown);
    line("FTPUploadFile", upPut, curlUp);
    line("FTPCpyFile to server", copyUp, curlUp);
    for (const Peak& peak : peaks) {
        // The small size is shifted back to MiB for display, 64 with the defaults.
        std::printf("peak memory growth %-22s %llu MiB: +%ld KiB   %llu MiB: +%ld KiB\n", peak.what,
                    static_cast<unsigned long long>(smallSize >> 20), peak.small, static_cast<unsigned long long>(mib),
                    peak.large);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // RUSAGE_SELF excludes the curl child processes, so this peak is the session's side of the
    // run.
    std::printf("max RSS of the whole run (getrusage): %ld KiB\n", usage.ru_maxrss);
    std::printf("content check: %s\n", ok ? "all transfers identical" : "FAILED");
    return ok ? 0 : 1;
}
