// bench_ftp_transfer - download and upload throughput of the FTP client
// against vsftpd on loopback, beside curl moving the same file in the same
// run, and the peak memory of a download (which must not grow with the
// file's size).
//
// Usage: bench_ftp_transfer [size in MiB, default 1024] [rounds, default 3]
// Needs root (vsftpd) and curl; prints one line per figure. Each figure is
// the best of its rounds, with the client's and curl's rounds interleaved.
#include "bench_support.h"
#include "server_process.h"

#include <win/afxinet.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace benchsupport;

struct Figures {
    double best = 1e9;
    void Add(double seconds) { best = std::min(best, seconds); }
    double MiBps(uint64_t bytes) const { return bytes / 1048576.0 / best; }
};

}  // namespace

int main(int argc, char** argv) {
    const uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    const uint64_t size = mib << 20;
    if (::geteuid() != 0) {
        std::printf("skipped: vsftpd runs only as root\n");
        return 0;
    }
    if (!Run({"curl", "--version"}, true)) {
        std::printf("skipped: curl is missing\n");
        return 0;
    }

    testsupport::TempDir root("doz-bench-root"), local("doz-bench-local"), run("doz-bench-run");
    testsupport::ServerProcess vsftpd(
        {testsupport::kSystemPython, FixturePath("vsftpd_server.py"), "--root", root.path(), "--user", kUser,
         "--password", kPassword, "--port-file", run / "port"},
        run / "port");
    const std::string base = "ftp://127.0.0.1:" + std::to_string(vsftpd.port()) + "/";
    const std::string credentials = std::string(kUser) + ":" + kPassword;

    const std::string source = root / "big.bin";
    WriteRandomFile(source, size);
    WriteRandomFile(root / "small.bin", 64ull << 20);
    const std::string upload = local / "upload.bin";
    WriteRandomFile(upload, size);
    // vsftpd's guest user must be able to read what was written here.
    ::chmod(source.c_str(), 0644);
    ::chmod((root / "small.bin").c_str(), 0644);

    CInternetSession session;
    std::unique_ptr<CFtpConnection> connection(
        session.GetFtpConnection("127.0.0.1", kUser, kPassword, vsftpd.port(), TRUE));

    Figures oursDown, curlDown, oursUp, curlUp;
    const std::string ours = local / "ours.bin", theirs = local / "curl.bin";
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        ::unlink(ours.c_str());
        ::unlink(theirs.c_str());
        oursDown.Add(Time([&] { ok &= connection->GetFile("/big.bin", ours.c_str(), TRUE) != FALSE; }));
        curlDown.Add(Time([&] {
            ok &= Run({"curl", "-s", "-S", "--user", credentials, "-o", theirs, base + "big.bin"});
        }));
        oursUp.Add(Time([&] { ok &= connection->PutFile(upload.c_str(), "/up-ours.bin") != FALSE; }));
        curlUp.Add(Time([&] {
            ok &= Run({"curl", "-s", "-S", "--user", credentials, "-T", upload, base + "up-curl.bin"});
        }));
    }
    ok = ok && SameContent(source, ours) && SameContent(source, theirs) && SameContent(upload, root / "up-ours.bin") &&
         SameContent(upload, root / "up-curl.bin");

    // Peak memory of a download, small and large: the growth must not follow the size.
    ::unlink(ours.c_str());
    ResetPeak();
    const long before = PeakKiB();
    ok &= connection->GetFile("/small.bin", ours.c_str(), FALSE) != FALSE;
    const long afterSmall = PeakKiB();
    ResetPeak();
    const long beforeLarge = PeakKiB();
    ok &= connection->GetFile("/big.bin", ours.c_str(), FALSE) != FALSE;
    const long afterLarge = PeakKiB();

    std::printf("file: %llu MiB, best of %d rounds, vsftpd on 127.0.0.1, passive\n",
                static_cast<unsigned long long>(mib), rounds);
    std::printf("download  client %8.1f MiB/s   curl %8.1f MiB/s   ratio %.3f\n", oursDown.MiBps(size),
                curlDown.MiBps(size), oursDown.MiBps(size) / curlDown.MiBps(size));
    std::printf("upload    client %8.1f MiB/s   curl %8.1f MiB/s   ratio %.3f\n", oursUp.MiBps(size),
                curlUp.MiBps(size), oursUp.MiBps(size) / curlUp.MiBps(size));
    std::printf("peak memory (VmHWM): 64 MiB download %ld KiB (+%ld), %llu MiB download %ld KiB (+%ld)\n", afterSmall,
                afterSmall - before, static_cast<unsigned long long>(mib), afterLarge, afterLarge - beforeLarge);
    std::printf("content check: %s\n", ok ? "all transfers identical" : "FAILED");
    return ok ? 0 : 1;
}
