// bench_resume - a download and an upload that break three times and go on:
// the scripted server (mode resume) drops both connections when a transfer
// passes 30%, 60% and 90% of the file, and the session's repeats continue
// where the file stands. Prints the time, the data bytes the server moved
// (the goal: under 1.1 times the file) and whether the file arrived
// identical.
//
// Usage: bench_resume [size in MiB, default 256]
#include "bench_support.h"
#include "ftp_test_server.h"

#include <doz_ariv32.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace benchsupport;
using testsupport::FtpServer;

// Whether two files hold the same bytes, read a chunk at a time.
bool SameFiles(const std::string& a, const std::string& b) {
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    if (!left || !right) return false;
    std::vector<char> x(1 << 20), y(1 << 20);
    for (;;) {
        left.read(x.data(), static_cast<std::streamsize>(x.size()));
        right.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (left.gcount() != right.gcount()) return false;
        if (left.gcount() == 0) return true;
        if (!std::equal(x.begin(), x.begin() + left.gcount(), y.begin())) return false;
    }
}

void Show(const char* what, bool ok, double seconds, uint64_t moved, uint64_t size, bool same) {
    std::printf("%-9s %s  %7.2f s  moved %llu bytes = %.3f x the file  %s\n", what, ok ? "ok    " : "FAILED", seconds,
                static_cast<unsigned long long>(moved), static_cast<double>(moved) / static_cast<double>(size),
                same ? "identical" : "NOT IDENTICAL");
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 256;
    const uint64_t size = mib << 20;
    // The server's break points, for the file of this size.
    const std::string cuts =
        std::to_string(size * 3 / 10) + "," + std::to_string(size * 6 / 10) + "," + std::to_string(size * 9 / 10);
    ::setenv("DOZ_SCRIPTED_RESUME_CUTS", cuts.c_str(), 1);
    const std::unique_ptr<FtpServer> server = FtpServer::Scripted("resume");
    testsupport::TempDir local{"doz-bench-resume"};
    WriteRandomFile(server->Local("big.bin"), size);
    std::printf("file %llu MiB, breaks at %s bytes, scripted server (REST STREAM, MDTM)\n",
                static_cast<unsigned long long>(mib), cuts.c_str());

    TErrorInfo record{};
    TQVIPIFInt* session = CreateQVIPIFInstance(&record);
    if (session == nullptr || !session->FTPSetServer("127.0.0.1", testsupport::kUser, testsupport::kPassword,
                                                     server->port(), TRUE, 0)) {
        std::printf("no session\n");
        return 1;
    }
    constexpr DWORD kRetries = 5;

    const std::string downloaded = local / "big.bin";
    bool ok = false;
    double seconds = Time([&] { ok = session->FTPDownloadFile("big.bin", downloaded.c_str(), kRetries) != FALSE; });
    const uint64_t movedDown = server->MovedBytes();
    const bool sameDown = SameFiles(downloaded, server->Local("big.bin"));
    Show("download", ok, seconds, movedDown, size, sameDown);

    bool okUp = false;
    const double secondsUp =
        Time([&] { okUp = session->FTPUploadFile("up.bin", downloaded.c_str(), kRetries) != FALSE; });
    const uint64_t movedUp = server->MovedBytes() - movedDown;
    const bool sameUp = SameFiles(downloaded, server->Local("up.bin"));
    Show("upload", okUp, secondsUp, movedUp, size, sameUp);

    session->Release();
    const bool goal = ok && okUp && sameDown && sameUp && movedDown * 10 < size * 11 && movedUp * 10 < size * 11;
    std::printf("goal (both whole and identical, each under 1.1 x moved): %s\n", goal ? "met" : "NOT MET");
    return goal ? 0 : 1;
}
