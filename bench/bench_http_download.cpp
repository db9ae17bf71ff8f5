// bench_http_download - HTTPDownloadFile beside curl on the same nginx and
// the same file, in one run: throughput, the chunks the host sees through
// OnProgress, and the peak memory, which must not grow with the file's size.
//
// Usage: bench_http_download [size in MiB, default 1024] [rounds, default 3]
// Needs nginx and curl. Each figure is the best of its rounds, the session's
// and curl's interleaved.
#include "bench_support.h"
#include "server_process.h"
#include "vizi.h"

#include <doz_ariv32.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace benchsupport;
using testsupport::ServerProcess;
using testsupport::TempDir;

// The progress calls are checked against this chunk size: a 1 MiB file expects 1048576 / 4096 =
// 256 calls.
constexpr uint64_t kChunk = 4096;

// A session that counts the progress calls, one per chunk written.
class CountingSession : public TQVIP {
public:
    CountingSession() : TQVIP(nullptr, FALSE) {}
    // Only counts; the arguments are ignored and the answer is FALSE on every call.
    BYTE OnProgress(DWORD, DWORD, void*, BYTE*) override {
        ++calls;
        return FALSE;
    }
    uint64_t calls = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const uint64_t mib = argc > 1 ? std::stoull(argv[1]) : 1024;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    const uint64_t size = mib << 20;
    // The small file is 1 MiB (1 << 20) for any size of 1 MiB or more, and 0 bytes when the size
    // given is 0.
    const uint64_t smallSize = std::min<uint64_t>(1, mib) << 20;
    if (!Run({"curl", "--version"}, true)) {
        std::printf("skipped: curl is missing\n");
        return 0;
    }

    TempDir root("doz-bench-http-root"), work("doz-bench-http-work"), local("doz-bench-http-local");
    WriteRandomFile(root / "big.bin", size);
    WriteRandomFile(root / "small.bin", smallSize);
    ::chmod((root / "big.bin").c_str(), 0644);
    ::chmod((root / "small.bin").c_str(), 0644);
    ServerProcess nginx(
        {testsupport::kSystemPython, FixturePath("nginx_server.py"), root.path(), work.path(), work / "port"},
        work / "port");
    const std::string url = "http://127.0.0.1:" + std::to_string(nginx.port()) + "/big.bin";

    // Made with new and ended with Release() rather than delete. It must live until the memory
    // figures below are taken.
    CountingSession* session = new CountingSession;
    const std::string ours = local / "ours.bin", theirs = local / "curl.bin";
    Figure download, curl;
    bool ok = true;
    uint64_t callsPerDownload = 0;
    for (int round = 0; round < rounds; ++round) {
        ::unlink(ours.c_str());
        ::unlink(theirs.c_str());
        // Reset each round, so callsPerDownload keeps the count of the last round's download
        // alone.
        session->calls = 0;
        // Only the HTTPDownloadFile call is inside the lambda; unlinking the old files happens
        // before it.
        download.Add([&] {
            ok &=
                session->HTTPDownloadFile("127.0.0.1", "/big.bin", nginx.port(), ours.c_str(), nullptr, 0, 0) != FALSE;
        });
        callsPerDownload = session->calls;
        curl.Add([&] { ok &= Run({"curl", "-s", "-S", "-o", theirs, url}); });
    }
    // The content is checked once, after all rounds, on the files the last round left.
    ok = ok && SameContent(root / "big.bin", ours) && SameContent(root / "big.bin", theirs);
    // Each call writes to the same local file, so the large download overwrites the small one.
    const auto get = [&](const char* object) {
        ok &= session->HTTPDownloadFile("127.0.0.1", object, nginx.port(), ours.c_str(), nullptr, 0, 0) != FALSE;
    };
    // Small first, then large: if the two growths differ much, memory follows the file's size.
    const long smallPeak = PeakGrowth([&] { get("/small.bin"); });
    const long largePeak = PeakGrowth([&] { get("/big.bin"); });
    session->Release();

    // Rounded up, so a last partial chunk counts as a call: 1024 MiB gives 1073741824 / 4096 =
    // 262144.
    const uint64_t expectedCalls = (size + kChunk - 1) / kChunk;
    std::printf("file: %llu MiB, best of %d rounds, nginx on 127.0.0.1\n", static_cast<unsigned long long>(mib),
                rounds);
    std::printf("%-22s %8.1f MiB/s   curl %8.1f MiB/s   ratio %.3f\n", "HTTPDownloadFile", download.MiBps(size),
                curl.MiBps(size), download.MiBps(size) / curl.MiBps(size));
    std::printf("progress calls per download: %llu (%llu chunks of %llu bytes expected)\n",
                static_cast<unsigned long long>(callsPerDownload), static_cast<unsigned long long>(expectedCalls),
                static_cast<unsigned long long>(kChunk));
    std::printf("peak memory growth %llu MiB: +%ld KiB   %llu MiB: +%ld KiB\n",
                static_cast<unsigned long long>(smallSize >> 20), smallPeak, static_cast<unsigned long long>(mib),
                largePeak);
    // RUSAGE_SELF covers this process only, not the curl children; on Linux ru_maxrss is in KiB.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("max RSS of the whole run (getrusage): %ld KiB\n", usage.ru_maxrss);
    // A wrong count of progress calls fails the run even when every file is identical.
    std::printf("content check: %s\n", ok && callsPerDownload == expectedCalls ? "identical" : "FAILED");
    return ok && callsPerDownload == expectedCalls ? 0 : 1;
}
