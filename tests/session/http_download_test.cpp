// The session's HTTP download against a scripted server and nginx: the
// request as sent, the one redirect (to https too, verified), the length
// query, abandoning from OnProgress, internet errors in a message box, and
// names refused unsent.
#include "https_nginx.h"
#include "scoped_tls.h"
#include "server_process.h"
#include "test_ca.h"
#include "vizi.h"

#include "inet/tls_settings.h"

#include <doz_ariv32.h>
#include <gtest/gtest.h>
#include <win/afx.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testsupport::ServerProcess;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

constexpr auto kCallBound = std::chrono::seconds(60);
constexpr uint64_t kHugeSize = uint64_t{256} << 20;
constexpr char kAccept[] =
    "Accept: audio/x-aiff, audio/basic, audio/midi, audio/mpeg, audio/wav, image/jpeg, image/gif, image/jpg, "
    "image/png, image/mng, image/bmp, text/plain, text/html, text/htm, image/imk, image/img\r\n";

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

constexpr char kPrecious[] = "precious local content";

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The names in a local folder.
std::set<std::string> NamesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.insert(entry.path().filename().string());
    return names;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 256);
    return s;
}

std::string Escaped(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) != 0) {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// A session whose progress query records its calls and may abandon.
class ProgressSession : public TQVIP {
public:
    ProgressSession() : TQVIP(nullptr, FALSE) {}
    BYTE OnProgress(DWORD dwValue1, DWORD dwValue2, void* pWorkArea, BYTE* pbReissue) override {
        ++calls;
        valuesSeen = dwValue1 == 11 && dwValue2 == 22 && pWorkArea == nullptr && pbReissue == nullptr;
        return abandonAt != 0 && calls >= abandonAt;
    }
    int calls = 0;
    int abandonAt = 0;  // 0: never
    bool valuesSeen = false;
};

struct ReleaseSession {
    void operator()(TQVIPIFInt* p) const { p->Release(); }
};

struct Box {
    std::string text;
    std::string caption;
    UINT style;
};

int RecordBox(HWND, const char* text, const char* caption, UINT style, void* context) {
    static_cast<std::vector<Box>*>(context)->push_back({text ? text : "", caption ? caption : "", style});
    return 1;
}

class HttpDownloadBase : public ::testing::Test {
protected:
    void SetUp() override { DozSetMessageBoxSink(RecordBox, &boxes); }
    void TearDown() override { DozSetMessageBoxSink(nullptr, nullptr); }

    // One bounded download into "out" (or a length query when pnLength is given).
    BOOL Download(const char* host, const char* object, uint16_t port, uint64_t* pnLength = nullptr) {
        const auto start = Clock::now();
        const BOOL result = session->HTTPDownloadFile(host, object, port, Out().c_str(), pnLength, 11, 22);
        EXPECT_LT(Clock::now() - start, kCallBound);
        return result;
    }
    std::string Out() const { return work / "out"; }

    TempDir work{"http-download"};
    std::unique_ptr<ProgressSession, ReleaseSession> session{new ProgressSession};
    std::vector<Box> boxes;
};

// ---- A scripted server ----

class HttpDownloadScripted : public HttpDownloadBase {
protected:
    static void SetUpTestSuite() {
        s_dir = new TempDir("http-download-script");
        const std::string script = std::string(DOZ_TEST_FIXTURES) + "/http_script_server.py";
        s_server = new ServerProcess({testsupport::kSystemPython, script, *s_dir / "port"}, *s_dir / "port");
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_dir;
    }
    static uint16_t Port() { return s_server->port(); }
    static std::string Here() { return "127.0.0.1:" + std::to_string(Port()); }
    BOOL Get(const std::string& object) { return Download("127.0.0.1", object.c_str(), Port()); }

private:
    static TempDir* s_dir;
    static ServerProcess* s_server;
};

TempDir* HttpDownloadScripted::s_dir = nullptr;
ServerProcess* HttpDownloadScripted::s_server = nullptr;

TEST_F(HttpDownloadScripted, FirstRequestCarriesTheFixedHeaders) {
    ASSERT_TRUE(Get("/echo"));
    const std::string request = ReadAll(Out());
    EXPECT_EQ(request.rfind("GET /echo HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find(std::string("\r\n") + kAccept), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nUser-Agent: zevovu WEB/1.0\r\n"), std::string::npos) << request;
    EXPECT_TRUE(session->valuesSeen);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(HttpDownloadScripted, OneRedirectIsFollowed) {
    struct Case {
        std::string object;
        BOOL result;
    };
    const std::string here = Here();
    const std::vector<Case> cases = {
        {"/redirect/301", TRUE},
        {"/redirect/302", TRUE},
        {"/redirect/303", TRUE},
        {"/redirect/307", FALSE},
        {"/redirect/308", FALSE},
        {"/redirect-to/302?u=" + Escaped("/echo"), TRUE},
        {"/redirect-to/302?u=" + Escaped("//" + here + "/echo"), TRUE},
        // A fragment stays with the client, whatever the target's form.
        {"/redirect-to/302?u=" + Escaped("/echo#part"), TRUE},
        {"/redirect-to/302?u=" + Escaped("http://" + here + "/echo#part"), TRUE},
        {"/redirect-to/302?u=" + Escaped("http://" + here + "/redirect/302"), FALSE},
        {"/redirect-to/302?u=" + Escaped("http://" + here + "/status/404"), FALSE},
        {"/redirect-to/302?u=" + Escaped("ftp://" + here + "/echo"), FALSE},
        {"/redirect-to/302?u=" + Escaped("file:///etc/hostname"), FALSE},
        {"/redirect-to/302?u=" + Escaped("not a url"), FALSE},
        {"/redirect-to/302?u=" + Escaped("/echo\tx"), FALSE},
        {"/redirect-to/302?u=" + Escaped("/" + std::string(255, 'e')), FALSE},
        {"/no-location/302", FALSE},
        {"/redirect-lower/302", FALSE},
        {"/unauthorized", FALSE},
        {"/status/404", FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        ::unlink(Out().c_str());
        EXPECT_EQ(Get(c.object), c.result);
        EXPECT_EQ(Exists(Out()), c.result == TRUE);
        if (c.result) {
            // The second request: its own accept list and no User-Agent.
            const std::string request = ReadAll(Out());
            EXPECT_EQ(request.rfind("GET /echo HTTP/1.1\r\n", 0), 0u) << request;
            EXPECT_NE(request.find("\r\nHost: " + here + "\r\n"), std::string::npos) << request;
            // Its one accept type is the whole Accept header text: the list goes
            // out once, and the add-if-new Accept header finds it there.
            EXPECT_NE(request.find(std::string("\r\n") + kAccept), std::string::npos) << request;
            EXPECT_EQ(request.find("Accept:"), request.rfind("Accept:")) << request;
            EXPECT_EQ(request.find("User-Agent"), std::string::npos) << request;
        }
    }
    for (const Box& box : boxes) ADD_FAILURE() << box.text;
}

TEST_F(HttpDownloadScripted, RedirectToAnotherPortUsesThatPort) {
    TempDir dir("http-download-other");
    const std::string script = std::string(DOZ_TEST_FIXTURES) + "/http_script_server.py";
    ServerProcess other({testsupport::kSystemPython, script, dir / "port"}, dir / "port");
    const std::string there = "127.0.0.1:" + std::to_string(other.port());
    ASSERT_TRUE(Get("/redirect-to/302?u=" + Escaped("http://" + there + "/echo")));
    EXPECT_NE(ReadAll(Out()).find("\r\nHost: " + there + "\r\n"), std::string::npos) << ReadAll(Out());
}

TEST_F(HttpDownloadScripted, RedirectCredentialsAreNotSent) {
    ASSERT_TRUE(Get("/redirect-to/302?u=" + Escaped("http://someone:s3cret@" + Here() + "/echo")));
    const std::string request = ReadAll(Out());
    EXPECT_EQ(request.rfind("GET /echo HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_EQ(request.find("s3cret"), std::string::npos) << request;
    EXPECT_EQ(request.find("someone"), std::string::npos) << request;
    EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
}

TEST_F(HttpDownloadScripted, StreamsABodyOfUnknownLength) {
    ASSERT_TRUE(Get("/chunked-big?n=100000"));
    EXPECT_EQ(ReadAll(Out()), Pattern(100000));
    EXPECT_GE(session->calls, 100000 / 4096 + 1);
    ASSERT_TRUE(Get("/until-close"));
    EXPECT_EQ(ReadAll(Out()), Pattern(10000));
}

// Counts the messages the download dispatches between chunks.
LRESULT CountingProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_USER) ++*reinterpret_cast<int*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    return DefWindowProcA(hWnd, msg, wParam, lParam);
}

TEST_F(HttpDownloadScripted, OneChunkMeansOneProgressCallAndOnePump) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = "HttpDownloadCounter";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    int dispatched = 0;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&dispatched));

    struct Case {
        size_t size;
        int progressCalls;
    };
    for (const Case c : {Case{4096, 1}, Case{0, 0}, Case{4097, 2}}) {
        SCOPED_TRACE(c.size);
        session->calls = 0;
        dispatched = 0;
        // Two messages wait; each pump after a chunk serves what is waiting.
        PostMessageA(window, WM_USER, 0, 0);
        ASSERT_TRUE(Get("/bytes?n=" + std::to_string(c.size)));
        EXPECT_EQ(ReadAll(Out()), Pattern(c.size));
        EXPECT_EQ(session->calls, c.progressCalls);
        EXPECT_EQ(dispatched, c.progressCalls > 0 ? 1 : 0);
        MSG msg;
        while (PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    DestroyWindow(window);
}

// The body goes to the disk in blocks: whatever arrived before the server
// cut it is on the disk when the call returns, a part of one block, one
// block whole, and a block and a part.
TEST_F(HttpDownloadScripted, BodyCutShortKeepsThePartAndShowsTheError) {
    struct Case {
        std::string object;
        std::string arrived;
    };
    for (const Case& c : {Case{"/short-body", "0123456789"}, Case{"/cut-body?n=262144", Pattern(262144)},
                          Case{"/cut-body?n=300000", Pattern(300000)}}) {
        SCOPED_TRACE(c.object);
        boxes.clear();
        ::unlink(Out().c_str());
        EXPECT_FALSE(Get(c.object));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "ERROR");
        EXPECT_TRUE(Exists(Out()));
        EXPECT_TRUE(ReadAll(Out()) == c.arrived) << ReadAll(Out()).size() << " bytes on the disk";
    }
}

TEST_F(HttpDownloadScripted, LengthQueryCreatesNoFile) {
    uint64_t length = 7;
    ASSERT_TRUE(Download("127.0.0.1", "/echo", Port(), &length));
    EXPECT_GT(length, 20u);
    EXPECT_FALSE(Exists(Out()));
    EXPECT_EQ(session->calls, 0);
    // A redirect answered with anything but 200 stores nothing.
    length = 7;
    EXPECT_FALSE(Download("127.0.0.1", "/redirect/307", Port(), &length));
    EXPECT_EQ(length, 7u);
}

// Abandoned within the first block (nothing written yet) and after blocks
// went to the disk. The download writes no report; the thread's last error
// says it was stopped.
TEST_F(HttpDownloadScripted, AbandonDeletesThePartialFile) {
    for (const int abandonAt : {3, 100}) {
        SCOPED_TRACE(abandonAt);
        session->calls = 0;
        session->abandonAt = abandonAt;
        EXPECT_FALSE(Get("/chunked-big?n=1000000"));
        EXPECT_EQ(static_cast<DWORD>(ERROR_CANCELLED), GetLastError());
        EXPECT_EQ(session->calls, abandonAt);
        EXPECT_FALSE(Exists(Out()));
        EXPECT_TRUE(boxes.empty());
        EXPECT_TRUE(NamesIn(work.path()).empty());
    }
}

// A body that does not arrive whole, or is abandoned, never costs the file
// that was there: it stays as it was, and nothing is left beside it.
TEST_F(HttpDownloadScripted, FailuresAndAbandonsLeaveAnExistingFileAsItWas) {
    struct Case {
        const char* object;
        int abandonAt;
    };
    for (const Case c : {Case{"/short-body", 0}, Case{"/chunked-cut", 0}, Case{"/cut-body?n=300000", 0},
                         Case{"/chunked-big?n=1000000", 3}, Case{"/chunked-big?n=1000000", 100}}) {
        SCOPED_TRACE(c.object);
        std::ofstream(Out(), std::ios::binary) << kPrecious;
        ASSERT_EQ(0, ::chmod(Out().c_str(), 0640));
        session->abandonAt = c.abandonAt;
        EXPECT_FALSE(Get(c.object));
        EXPECT_EQ(ReadAll(Out()), kPrecious);
        EXPECT_EQ(ModeOf(Out()), 0640u);
        EXPECT_EQ(NamesIn(work.path()), std::set<std::string>{"out"});
    }
}

// The local name is written as a file of its own, never through a link:
// one there (pointing anywhere or nowhere) is refused as a local file error.
TEST_F(HttpDownloadScripted, LocalNameThatIsALinkIsRefused) {
    const std::string pointedAt = work / "authorized_keys";
    ASSERT_EQ(0, ::symlink(pointedAt.c_str(), Out().c_str()));
    try {
        Get("/echo");
        ADD_FAILURE() << "the download went through the link";
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_lOsError, static_cast<LONG>(ERROR_ACCESS_DENIED));
    }
    struct stat st {};
    ASSERT_EQ(0, ::lstat(Out().c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_NE(0, ::lstat(pointedAt.c_str(), &st)) << "the link's target was created";
}

TEST_F(HttpDownloadScripted, InternetErrorsGoToAMessageBox) {
    for (const char* object : {"/garbage", "/reset", "/chunked-cut"}) {
        SCOPED_TRACE(object);
        boxes.clear();
        EXPECT_FALSE(Get(object));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "ERROR");
        EXPECT_EQ(boxes[0].style, MB_TOPMOST);
        EXPECT_FALSE(boxes[0].text.empty());
        EXPECT_LT(boxes[0].text.size(), 1024u);
    }
}

TEST_F(HttpDownloadScripted, NamesOfAtMost255CharactersAreSent) {
    const std::string object = "/echo?" + std::string(255 - 6, 'q');
    ASSERT_TRUE(Get(object));
    EXPECT_NE(ReadAll(Out()).find(object), std::string::npos);
}

TEST_F(HttpDownloadScripted, LocalFileErrorLeavesTheCall) {
    const std::string missing = work / "no-such-folder/out";
    EXPECT_THROW(session->HTTPDownloadFile("127.0.0.1", "/echo", Port(), missing.c_str(), nullptr, 0, 0),
                 CFileException);
    EXPECT_TRUE(boxes.empty());
}

// A write to the local file that fails (here: past the process's file size
// limit, which the first block crosses) leaves the call as the file error it
// is, though the disk is written in blocks; a file that was there stays.
TEST_F(HttpDownloadScripted, LocalWriteErrorLeavesTheCall) {
    constexpr rlim_t kLimit = 100000;
    for (const bool bFileThere : {false, true}) {
        SCOPED_TRACE(bFileThere);
        ::unlink(Out().c_str());
        if (bFileThere) std::ofstream(Out(), std::ios::binary) << kPrecious;
        struct rlimit saved {};
        ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
        struct rlimit limited = saved;
        limited.rlim_cur = kLimit;
        // The write past the limit fails with EFBIG instead of a signal.
        const sighandler_t previous = ::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &limited));
        bool bThrown = false;
        try {
            Get("/bytes?n=300000");
        } catch (const CFileException& e) {
            bThrown = true;
            EXPECT_EQ(e.m_cause, CFileException::diskFull) << e.m_lOsError;
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previous);
        EXPECT_TRUE(bThrown);
        EXPECT_TRUE(boxes.empty());
        if (bFileThere) {
            EXPECT_EQ(ReadAll(Out()), kPrecious);
            EXPECT_EQ(NamesIn(work.path()), std::set<std::string>{"out"});
        }
    }
}

// ---- Names refused before anything is sent ----

TEST_F(HttpDownloadBase, UnsafeNamesAreRefusedUnsent) {
    // A listener that never answers: any connection would show in its queue.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const uint16_t port = ntohs(address.sin_port);

    struct Case {
        std::string host;
        std::string object;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1\r\nX: y", "/a"},
        {"127.0.0.1\n", "/a"},
        {"127.0.0.1", "/a\r\nX-Injected: 1"},
        {"127.0.0.1", "/a\nb"},
        {"127.0.0.1", std::string("/a\x01") + "b"},
        {"127.0.0.1", "/a\tb"},
        {"127.0.0.1", "/a\x7f"},
        {"127.0.0.1", "/" + std::string(255, 'a')},
        {std::string(256, 'h'), "/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.host) + " " + testing::PrintToString(c.object));
        uint64_t length = 7;
        EXPECT_FALSE(Download(c.host.c_str(), c.object.c_str(), port));
        EXPECT_FALSE(Download(c.host.c_str(), c.object.c_str(), port, &length));
        EXPECT_EQ(length, 7u);
        EXPECT_FALSE(Exists(Out()));
    }
    pollfd waiting{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&waiting, 1, 200), 0) << "a refused name reached the network";
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(session->calls, 0);
    ::close(listener);
}

// ---- nginx ----

std::string RandomBytes(size_t n) {
    std::mt19937 random(1213);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

class HttpDownloadNginx : public HttpDownloadBase {
protected:
    static void SetUpTestSuite() {
        s_root = new TempDir("http-download-root");
        s_work = new TempDir("http-download-nginx");
        s_large = new std::string(RandomBytes(3 * 1024 * 1024 + 17));
        std::ofstream(*s_root / "small.txt", std::ios::binary) << "hello from the web server\n";
        std::ofstream(*s_root / "empty.txt", std::ios::binary);
        std::ofstream(*s_root / "exact.bin", std::ios::binary) << std::string(4096, 'x');
        std::ofstream(*s_root / "large.bin", std::ios::binary) << *s_large;
        // Sparse: long enough that a download is still running when a
        // handler the download dispatches acts.
        std::ofstream(*s_root / "huge.bin", std::ios::binary);
        std::filesystem::resize_file(*s_root / "huge.bin", kHugeSize);
        const std::string script = std::string(DOZ_TEST_FIXTURES) + "/nginx_server.py";
        s_server = new ServerProcess(
            {testsupport::kSystemPython, script, s_root->path(), s_work->path(), *s_work / "port"}, *s_work / "port");
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_large;
        delete s_work;
        delete s_root;
    }
    BOOL Get(const char* object, uint64_t* pnLength = nullptr) {
        return Download("127.0.0.1", object, s_server->port(), pnLength);
    }
    static uint16_t Port() { return s_server->port(); }

    static std::string* s_large;

private:
    static TempDir* s_root;
    static TempDir* s_work;
    static ServerProcess* s_server;
};

TempDir* HttpDownloadNginx::s_root = nullptr;
TempDir* HttpDownloadNginx::s_work = nullptr;
std::string* HttpDownloadNginx::s_large = nullptr;
ServerProcess* HttpDownloadNginx::s_server = nullptr;

TEST_F(HttpDownloadNginx, PlainFiles) {
    ASSERT_TRUE(Get("/small.txt"));
    EXPECT_EQ(ReadAll(Out()), "hello from the web server\n");
    ASSERT_TRUE(Get("/large.bin"));
    EXPECT_TRUE(ReadAll(Out()) == *s_large);
    // An existing file is replaced; exactly one chunk means one progress call.
    session->calls = 0;
    ASSERT_TRUE(Get("/exact.bin"));
    EXPECT_EQ(ReadAll(Out()), std::string(4096, 'x'));
    EXPECT_EQ(session->calls, 1);
    session->calls = 0;
    ASSERT_TRUE(Get("/empty.txt"));
    EXPECT_TRUE(Exists(Out()));
    EXPECT_EQ(ReadAll(Out()), "");
    EXPECT_EQ(session->calls, 0);
}

// A session that reads the local file on the first progress call.
class WatchingSession : public ProgressSession {
public:
    explicit WatchingSession(std::string path) : m_path(std::move(path)) {}
    BYTE OnProgress(DWORD dwValue1, DWORD dwValue2, void* pWorkArea, BYTE* pbReissue) override {
        if (!seen) seen = ReadAll(m_path);
        return ProgressSession::OnProgress(dwValue1, dwValue2, pWorkArea, pbReissue);
    }
    std::optional<std::string> seen;

private:
    std::string m_path;
};

TEST_F(HttpDownloadNginx, ExistingFileIsReplacedWholeAtTheEndAndKeepsItsMode) {
    auto* watching = new WatchingSession(Out());
    session.reset(watching);
    std::ofstream(Out(), std::ios::binary) << kPrecious;
    ASSERT_EQ(0, ::chmod(Out().c_str(), 0640));
    ASSERT_TRUE(Get("/large.bin"));
    ASSERT_TRUE(watching->seen);
    EXPECT_EQ(*watching->seen, kPrecious) << "untouched while the body arrived";
    EXPECT_TRUE(ReadAll(Out()) == *s_large);
    EXPECT_EQ(ModeOf(Out()), 0640u);
    EXPECT_EQ(NamesIn(work.path()), std::set<std::string>{"out"});
}

TEST_F(HttpDownloadNginx, RedirectsAndMissingFiles) {
    for (const char* object : {"/found", "/moved-permanently", "/see-other"}) {
        SCOPED_TRACE(object);
        ::unlink(Out().c_str());
        ASSERT_TRUE(Get(object));
        EXPECT_EQ(ReadAll(Out()), "hello from the web server\n");
    }
    // One redirect only: a chain of two, a 401 and a 404 answer 0 and create nothing.
    for (const char* object : {"/missing.txt", "/to-missing", "/chain", "/private/small.txt"}) {
        SCOPED_TRACE(object);
        ::unlink(Out().c_str());
        EXPECT_FALSE(Get(object));
        EXPECT_FALSE(Exists(Out()));
    }
    EXPECT_TRUE(boxes.empty());
}

TEST_F(HttpDownloadNginx, LengthQuery) {
    uint64_t length = 0;
    ASSERT_TRUE(Get("/large.bin", &length));
    EXPECT_EQ(length, s_large->size());
    ASSERT_TRUE(Get("/found", &length));
    EXPECT_EQ(length, 26u);
    EXPECT_FALSE(Exists(Out()));
}

// A session whose progress query, at one chosen call, leaves something for
// a handler of the download's message pump: a timer that releases the
// session, or a quit request. What it sees lands in a probe that outlives it.
struct PumpProbe {
    int calls = 0;
    int callsAfterRelease = 0;
    bool released = false;
    bool destroyed = false;
    DWORD releaseAnswer = 0xFFFFFFFFu;
};

thread_local TQVIPIFInt* t_toRelease = nullptr;
thread_local PumpProbe* t_probe = nullptr;

void ReleaseFromTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    if (t_toRelease == nullptr) return;
    t_probe->released = true;
    t_probe->releaseAnswer = t_toRelease->Release();
    t_toRelease = nullptr;
}

class PumpingSession : public TQVIP {
public:
    enum class Act { ReleaseByTimer, Quit };
    PumpingSession(PumpProbe& probe, Act act, int atCall)
        : TQVIP(nullptr, FALSE), m_probe(probe), m_act(act), m_atCall(atCall) {}
    ~PumpingSession() override { m_probe.destroyed = true; }
    BYTE OnProgress(DWORD, DWORD, void*, BYTE*) override {
        if (m_probe.released) ++m_probe.callsAfterRelease;
        if (++m_probe.calls == m_atCall) {
            if (m_act == Act::Quit) {
                PostQuitMessage(7);
            } else {
                t_toRelease = this;
                t_probe = &m_probe;
                SetTimer(nullptr, 0, 0, ReleaseFromTimer);
            }
        }
        return FALSE;
    }

private:
    PumpProbe& m_probe;
    Act m_act;
    int m_atCall;
};

// The host releases the session from a timer the download dispatches: the
// download ends after that handler (no progress query after it, the partial
// file removed as for an abandoned one), answers 0, and the session is
// destroyed as the call leaves, not before (the sanitizer build checks that).
TEST_F(HttpDownloadNginx, ReleaseFromAHandlerEndsTheDownload) {
    PumpProbe probe;
    auto* pumping = new PumpingSession(probe, PumpingSession::Act::ReleaseByTimer, 100);
    TQVIPIFInt* host = pumping;
    const auto start = Clock::now();
    const BOOL result = host->HTTPDownloadFile("127.0.0.1", "/huge.bin", Port(), Out().c_str(), nullptr, 0, 0);
    EXPECT_LT(Clock::now() - start, kCallBound);
    EXPECT_FALSE(result);
    EXPECT_TRUE(probe.released);
    EXPECT_EQ(probe.releaseAnswer, 0u);
    // The timer is due a few milliseconds after it was set, well before the end.
    EXPECT_GE(probe.calls, 100);
    EXPECT_LT(probe.calls, static_cast<int>(kHugeSize / 4096));
    EXPECT_EQ(probe.callsAfterRelease, 0) << "the progress query was asked after the release";
    EXPECT_TRUE(probe.destroyed) << "the session outlived the call";
    EXPECT_FALSE(Exists(Out()));
    EXPECT_TRUE(boxes.empty());
}

// A quit request the host posts during the download is not the download's
// to take: the download runs to its end and the request waits for the
// host's loop, once, with its code.
TEST_F(HttpDownloadNginx, AQuitRequestDuringTheDownloadStaysForTheHost) {
    PumpProbe probe;
    std::unique_ptr<TQVIPIFInt, ReleaseSession> pumping(new PumpingSession(probe, PumpingSession::Act::Quit, 100));
    const auto start = Clock::now();
    EXPECT_TRUE(pumping->HTTPDownloadFile("127.0.0.1", "/huge.bin", Port(), Out().c_str(), nullptr, 0, 0));
    EXPECT_LT(Clock::now() - start, kCallBound);
    EXPECT_EQ(std::filesystem::file_size(Out()), kHugeSize);
    EXPECT_EQ(probe.calls, static_cast<int>(kHugeSize / 4096));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit request was lost";
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    ::unlink(Out().c_str());
}

// ---- nginx with https ----

// nginx serving the same files over https with a certificate of the test's
// own authority ("trusted"), of another authority ("stranger"), and of the
// right authority for another name ("wrong-name"); the plain server
// redirects /to-NAME there. The test's authority is trusted for the run.
class HttpDownloadHttps : public HttpDownloadBase {
protected:
    static void SetUpTestSuite() {
        s_root = new TempDir("http-download-https-root");
        s_work = new TempDir("http-download-https");
        std::ofstream(*s_root / "small.txt", std::ios::binary) << "hello from the web server\n";
        s_server = new testsupport::HttpsNginx(s_root->path(), s_work->path());
    }
    static void TearDownTestSuite() {
        delete s_server;
        delete s_work;
        delete s_root;
    }
    void SetUp() override {
        HttpDownloadBase::SetUp();
        m_tls.emplace(testsupport::ScopedTlsSettings::TrustingOnly(testsupport::Certificates().ca));
    }
    void TearDown() override {
        m_tls.reset();
        HttpDownloadBase::TearDown();
    }
    static uint16_t Port(const std::string& name = {}) {
        return name.empty() ? s_server->port() : s_server->HttpsPort(name);
    }

private:
    static TempDir* s_root;
    static TempDir* s_work;
    static testsupport::HttpsNginx* s_server;
    std::optional<testsupport::ScopedTlsSettings> m_tls;
};

TempDir* HttpDownloadHttps::s_root = nullptr;
TempDir* HttpDownloadHttps::s_work = nullptr;
testsupport::HttpsNginx* HttpDownloadHttps::s_server = nullptr;

// The everyday move of a site to https is followed, the certificate
// verified by name or by address.
TEST_F(HttpDownloadHttps, RedirectToHttpsIsFollowedVerified) {
    for (const char* object : {"/to-trusted", "/to-trusted-by-address"}) {
        SCOPED_TRACE(object);
        ::unlink(Out().c_str());
        EXPECT_TRUE(Download("127.0.0.1", object, Port()));
        EXPECT_EQ(ReadAll(Out()), "hello from the web server\n");
    }
    uint64_t length = 0;
    EXPECT_TRUE(Download("127.0.0.1", "/to-trusted", Port(), &length));
    EXPECT_EQ(length, 26u);
    for (const Box& box : boxes) ADD_FAILURE() << box.text;
}

// A certificate that does not verify fails the call with 0, the reason in
// the message box as every internet error of the download; nothing is
// created. So does a TLS port that speaks plain HTTP.
TEST_F(HttpDownloadHttps, CertificatesThatDoNotVerifyAreRefusedWithTheErrorShown) {
    struct Case {
        const char* object;
        const char* says;
    };
    for (const Case& c :
         {Case{"/to-stranger", "unable to get local issuer certificate"}, Case{"/to-wrong-name", "hostname mismatch"},
          Case{"/to-wrong-name-by-address", "IP address mismatch"}}) {
        SCOPED_TRACE(c.object);
        ::unlink(Out().c_str());
        boxes.clear();
        EXPECT_FALSE(Download("127.0.0.1", c.object, Port()));
        EXPECT_FALSE(Exists(Out()));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "ERROR");
        EXPECT_NE(boxes[0].text.find("certificate could not be verified"), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(c.says), std::string::npos) << boxes[0].text;
    }
}

// An https target whose server speaks plain HTTP fails the handshake, shown
// the same way.
TEST_F(HttpDownloadHttps, HttpsToAPlainServerShowsTheTlsFailure) {
    EXPECT_FALSE(Download("127.0.0.1", "/to-plain-as-https", Port()));
    EXPECT_FALSE(Exists(Out()));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("The encrypted (TLS) channel to the server failed"), std::string::npos)
        << boxes[0].text;
}

// A first request names no scheme: to an https port it goes as plain HTTP,
// which nginx answers with a 400, and no box.
TEST_F(HttpDownloadHttps, FirstRequestToATlsPortStaysPlainHttp) {
    EXPECT_FALSE(Download("localhost", "/small.txt", Port("trusted")));
    EXPECT_FALSE(Exists(Out()));
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
