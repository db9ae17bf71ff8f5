// download_progress.cpp - a host with its own message loop and a timer that
// downloads one file, shows its progress and lets the user cancel it.
//
//   FTP_PASSWORD=secret download_progress [--port N] [--cancel-after N] HOST USER REMOTE_FILE LOCAL_FILE
//
// What it shows a host developer:
//   - the message loop of the library's platform layer (GetMessageA and
//     DispatchMessageA over windows with procedures and timers) drives the
//     whole program: the download starts from a posted message and the loop
//     ends with PostQuitMessage;
//   - FTPCpyFile runs its server work on a worker thread while the calling
//     thread waits inside the call, and that wait keeps dispatching the
//     host's messages: the timer's WM_TIMER still reaches the window
//     procedure, which shows the bytes moved so far from the session's work
//     area (m_WorkArea);
//   - the copy's progress procedure (called on the worker after every 4096
//     bytes) is the host's way to stop it: it answers non-zero once the user
//     asked to cancel. Here Ctrl+C is the user's cancel; --cancel-after N
//     stands for a user who cancels after N progress calls.
//
// A cancelled copy answers FALSE with error 1223 (ERROR_CANCELLED) and keeps a file that was
// there under the local name as it was; the part that arrived stays only
// under a name that held nothing before, and this host removes it, so a
// cancel leaves no partial file. Exit status: 0 downloaded, 1 failed,
// 2 usage, 3 cancelled.
#include <doz_ariv32.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr UINT kStartMessage = WM_APP + 1;  // posted once: start the download
constexpr UINT_PTR kProgressTimer = 1;
constexpr UINT kProgressPeriodMs = 100;
constexpr DWORD kRetries = 2;
constexpr int kExitDone = 0, kExitFailed = 1, kExitUsage = 2, kExitCancelled = 3;

struct Options {
    std::string host, user, remote, local;
    DWORD port = 21;
    long cancelAfter = -1;  // -1: only Ctrl+C cancels
};

// Set by Ctrl+C or by the counted progress calls; read by the progress
// procedure on the copy's worker thread.
std::atomic<bool> g_cancelAsked{false};
std::atomic<long> g_progressCalls{0};
long g_cancelAfter = -1;

// The program's state, reached from the window procedure.
struct Download {
    Options options;
    TErrorInfo errors{};
    TQVIPIFInt* session = nullptr;
    uint64_t lastShown = UINT64_MAX;
};

void OnInterrupt(int) { g_cancelAsked.store(true); }

// Called by the library on the copy's worker thread after every block:
// non-zero stops the copy.
BYTE CopyProgress(const char* /*path*/, DWORD /*percent*/, DWORD /*reserved*/) {
    const long calls = g_progressCalls.fetch_add(1) + 1;
    if (g_cancelAfter >= 0 && calls >= g_cancelAfter) g_cancelAsked.store(true);
    return g_cancelAsked.load() ? 1 : 0;
}

// The work area is written by the session's worker while this thread reads
// it: each field is loaded atomically.
template <typename T>
T Load(const T& field) {
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

void ShowProgress(Download& download) {
    const TWorkArea& area = download.session->m_WorkArea;
    if (!Load(area.bProgressActive)) return;
    const uint64_t done = Load(area.qwBytesDone);
    const uint64_t total = Load(area.qwBytesTotal);
    if (done == download.lastShown) return;
    download.lastShown = done;
    std::printf("progress: %llu of %llu bytes\n", static_cast<unsigned long long>(done),
                static_cast<unsigned long long>(total));
    std::fflush(stdout);
}

// The interface tells local from remote paths by their form: a local path
// for FTPCpyFile is in drive form ("Z:\tmp\file"), the drive standing for
// the root of the file tree.
std::string DriveForm(const std::filesystem::path& path) {
    std::string text = "Z:" + std::filesystem::absolute(path).lexically_normal().string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

int RunDownload(Download& download) {
    const Options& o = download.options;
    const char* password = std::getenv("FTP_PASSWORD");
    if (!download.session->FTPConnect(o.host.c_str(), o.user.c_str(), password ? password : "", o.port, TRUE, 0,
                                      nullptr)) {
        std::fprintf(stderr, "cannot connect: %s\n", download.errors.bError ? download.errors.szText : "(no report)");
        return kExitFailed;
    }
    std::error_code error;
    const bool hadFile = std::filesystem::exists(std::filesystem::symlink_status(o.local, error));
    const std::string local = DriveForm(o.local);
    const BYTE copied = download.session->FTPCpyFile(o.remote.c_str(), local.c_str(), CopyProgress, kRetries, 0, 0);
    const DWORD lastError = GetLastError();
    ShowProgress(download);  // the last figures, whatever the timer saw
    download.session->FTPDisconnect();
    if (copied) {
        std::printf("downloaded %s to %s\n", o.remote.c_str(), o.local.c_str());
        return kExitDone;
    }
    if (g_cancelAsked.load()) {
        // The part that arrived under a new name is of no use to this host.
        if (!hadFile) std::filesystem::remove(o.local, error);
        std::printf("cancelled after %ld progress calls (error %u); %s\n", g_progressCalls.load(), lastError,
                    hadFile ? "the local file is as it was" : "no partial file is left");
        return kExitCancelled;
    }
    std::fprintf(stderr, "download failed: %s\n", download.errors.bError ? download.errors.szText : "(no report)");
    return kExitFailed;
}

LRESULT HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* download = reinterpret_cast<Download*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    switch (message) {
        case WM_CREATE: {
            const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
            return 0;
        }
        case kStartMessage: {
            // The timer runs while FTPCpyFile waits: its wait dispatches it.
            SetTimer(window, kProgressTimer, kProgressPeriodMs, nullptr);
            const int status = RunDownload(*download);
            KillTimer(window, kProgressTimer);
            PostQuitMessage(status);
            return 0;
        }
        case WM_TIMER:
            if (wParam == kProgressTimer) ShowProgress(*download);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

bool ParseOptions(int argc, char** argv, Options& o) {
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        if (i + 1 >= argc) return false;
        char* end = nullptr;
        const long value = std::strtol(argv[i + 1], &end, 10);
        if (*end != '\0' || value < 0) return false;
        if (std::strcmp(argv[i], "--port") == 0 && value > 0 && value < 65536) {
            o.port = static_cast<DWORD>(value);
        } else if (std::strcmp(argv[i], "--cancel-after") == 0) {
            o.cancelAfter = value;
        } else {
            return false;
        }
    }
    if (argc - i != 4) return false;
    o.host = argv[i];
    o.user = argv[i + 1];
    o.remote = argv[i + 2];
    o.local = argv[i + 3];
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Download download;
    if (!ParseOptions(argc, argv, download.options)) {
        std::fprintf(stderr,
                     "usage: FTP_PASSWORD=... download_progress [--port N] [--cancel-after N] HOST USER "
                     "REMOTE_FILE LOCAL_FILE\n");
        return kExitUsage;
    }
    g_cancelAfter = download.options.cancelAfter;
    std::signal(SIGINT, OnInterrupt);

    download.session = CreateQVIPIFInstance(&download.errors);
    if (download.session == nullptr) return kExitFailed;

    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = HostWindowProc;
    windowClass.lpszClassName = "download_progress_host";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "download", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                  &download);
    if (window == nullptr) {
        FreeQVIPIFInstance(download.session);
        return kExitFailed;
    }
    PostMessageA(window, kStartMessage, 0, 0);

    // The host's own loop: it ends with the status the download posted.
    MSG message{};
    int status = kExitFailed;
    for (;;) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0) {
            status = static_cast<int>(message.wParam);
            break;
        }
        if (got < 0) break;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    DestroyWindow(window);
    FreeQVIPIFInstance(download.session);
    return status;
}
