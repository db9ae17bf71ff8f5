// bench_runner_wait - what a runner command's wait costs the calling thread,
// and how soon it serves a message posted to it.
//
// Against a pyftpdlib server on loopback that answers every listing only
// after a delay (2 s by default), a connected session runs FTPDirExist,
// whose worker waits for that listing while the calling thread waits for
// the worker:
//   (a) the processor time the calling thread spends in that wait
//       (CLOCK_THREAD_CPUTIME_ID), beside the wall time; goal: under 1% of
//       one core. For scale, the same measurement of a wait that polls the
//       queue without pause.
//   (b) the latency from a message posted by another thread during the
//       wait (every 10 ms) to its dispatch on the waiting thread; goal:
//       median under 1 ms.
//
// Usage: bench_runner_wait [delay in seconds, default 2] [rounds, default 3]
#include "bench_support.h"
#include "server_process.h"

#include <doz_ariv32.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace benchsupport;

constexpr UINT kStampMessage = WM_USER + 7;
constexpr auto kPostInterval = std::chrono::milliseconds(10);

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Latencies (ns) of the stamped messages the window received.
std::vector<int64_t> g_latencies;

LRESULT StampWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kStampMessage) {
        g_latencies.push_back(NowNs() - static_cast<int64_t>(wParam));
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

struct CpuFigure {
    double wall;
    double cpu;
};

CpuFigure MeasureCommandWait(TQVIPIFInt& session) {
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuSeconds();
    if (!session.FTPDirExist("/sub", 0, 0, 0)) {
        std::fprintf(stderr, "FTPDirExist failed: %s\n", session.m_pErrorInfo->szText);
        std::exit(1);
    }
    return {std::chrono::duration<double>(Clock::now() - start).count(), ThreadCpuSeconds() - cpuStart};
}

// For scale: a wait that polls the queue without pause for the same time.
CpuFigure MeasureSpinningWait(double seconds) {
    const auto start = Clock::now();
    const double cpuStart = ThreadCpuSeconds();
    MSG msg;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    return {std::chrono::duration<double>(Clock::now() - start).count(), ThreadCpuSeconds() - cpuStart};
}

double Percentile(std::vector<int64_t> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())));
    return static_cast<double>(values[index]) / 1e6;  // ms
}

}  // namespace

int main(int argc, char** argv) {
    const double delay = argc > 1 ? std::atof(argv[1]) : 2.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    testsupport::TempDir root("doz-bench-root");
    testsupport::TempDir work("doz-bench-run");
    std::filesystem::create_directories(root / "sub");
    testsupport::ServerProcess server(
        {testsupport::kSystemPython, FixturePath("runner_ftp_server.py"), "--root", root.path(), "--user", kUser,
         "--password", kPassword, "--port-file", work / "port", "--delay", std::to_string(delay), "--delayed", "MLSD"},
        work / "port");

    TErrorInfo record{};
    TQVIPIFInt* session = CreateQVIPIFInstance(&record);
    if (session == nullptr || !session->FTPConnect("127.0.0.1", kUser, kPassword, server.port(), 1, 0, nullptr)) {
        std::fprintf(stderr, "cannot connect: %s\n", record.szText);
        return 1;
    }

    std::printf("runner wait, listing delayed %.1f s, %d rounds\n", delay, rounds);
    double totalWall = 0, totalCpu = 0;
    for (int round = 1; round <= rounds; ++round) {
        const CpuFigure f = MeasureCommandWait(*session);
        totalWall += f.wall;
        totalCpu += f.cpu;
        std::printf("  (a) round %d: wall %.3f s, calling thread cpu %.3f ms = %.4f%% of one core\n", round, f.wall,
                    f.cpu * 1e3, 100.0 * f.cpu / f.wall);
    }
    std::printf("  (a) all rounds: %.4f%% of one core (goal < 1%%)\n", 100.0 * totalCpu / totalWall);
    const CpuFigure spin = MeasureSpinningWait(delay);
    std::printf("  (a) for scale, a polling wait: wall %.3f s, cpu %.3f s = %.1f%% of one core\n", spin.wall, spin.cpu,
                100.0 * spin.cpu / spin.wall);

    WNDCLASSA wc{};
    wc.lpfnWndProc = StampWindow;
    wc.lpszClassName = "DozBenchStamp";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, "DozBenchStamp", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    for (int round = 1; round <= rounds; ++round) {
        std::atomic<bool> waiting{true};
        std::thread poster([&] {
            while (waiting.load()) {
                PostMessageA(window, kStampMessage, static_cast<WPARAM>(NowNs()), 0);
                std::this_thread::sleep_for(kPostInterval);
            }
        });
        session->FTPDirExist("/sub", 0, 0, 0);
        waiting = false;
        poster.join();
        // Messages still queued after the command are not the wait's.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {}
    }
    std::printf(
        "  (b) posted-to-dispatched latency over %zu messages: median %.3f ms, p90 %.3f ms, p99 %.3f ms, "
        "max %.3f ms (goal: median < 1 ms)\n",
        g_latencies.size(), Percentile(g_latencies, 0.5), Percentile(g_latencies, 0.9), Percentile(g_latencies, 0.99),
        Percentile(g_latencies, 1.0));
    DestroyWindow(window);
    session->Release();
    return 0;
}
