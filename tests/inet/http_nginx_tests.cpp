// The HTTP client against nginx: files of every size streamed and compared,
// a 404, lengths beyond 4 GiB, escaped names, and a real server's redirects.
#include "http_test_client.h"
#include "server_process.h"

#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <fstream>
#include <random>

namespace {

using namespace httptest;
using testsupport::ServerProcess;
using testsupport::TempDir;

// 24 MiB is a whole number of 4096-byte reads, so the extra 123 bytes make the last read a short
// one.
constexpr size_t kLargeSize = 24 * 1024 * 1024 + 123;
// The size is larger than 32 bits can hold, so the length must be carried in 64 bits all the way
// through.
constexpr uint64_t kHugeSize = 5ull * 1024 * 1024 * 1024;  // sparse: takes no space

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// A fixed seed gives the same bytes on every call; each draw fills 8 bytes, and the last copy is
// cut short when n is not a multiple of 8.
std::string RandomBytes(size_t n) {
    std::mt19937_64 random(20261213);
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t v = random();
        std::memcpy(&s[i], &v, std::min<size_t>(8, n - i));
    }
    return s;
}

class HttpNginx : public NoDescriptorLeak {
protected:
    // The files and the server are set up once for the whole suite, and the same random bytes are
    // kept in memory to compare against.
    static void SetUpTestSuite() {
        s_root = new TempDir("http-nginx-root");
        s_work = new TempDir("http-nginx-work");
        s_large = new std::string(RandomBytes(kLargeSize));
        WriteFile(*s_root / "small.txt", "hello from the web server\n");
        WriteFile(*s_root / "empty.txt", "");
        WriteFile(*s_root / "exact.bin", RandomBytes(4096));
        WriteFile(*s_root / "large.bin", *s_large);
        WriteFile(*s_root / "my file.txt", "spaced\n");
        WriteFile(*s_root / "caf\xe9.txt", "8-bit name\n");
        // ftruncate sets a 5 GiB length without writing data. A failed ASSERT returns from
        // SetUpTestSuite before the server is started.
        const int fd = ::open((*s_root / "huge.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kHugeSize)), 0);
        ::close(fd);
        const std::string script = std::string(DOZ_TEST_FIXTURES) + "/nginx_server.py";
        s_server = new ServerProcess(
            {testsupport::kSystemPython, script, s_root->path(), s_work->path(), *s_work / "port"}, *s_work / "port");
    }
    // Frees in the reverse order of creation, so the server stops before its directories are
    // removed.
    static void TearDownTestSuite() {
        delete s_server;
        delete s_large;
        delete s_work;
        delete s_root;
    }

    Exchange Get(const char* object) { return httptest::Get(session, "127.0.0.1", s_server->port(), object); }
    // The host and port in the form a Location header from this server is expected to use.
    static std::string Here() { return "127.0.0.1:" + std::to_string(s_server->port()); }
    static const std::string& Large() { return *s_large; }

    // Each test gets a new session as a fixture member, which its NoDescriptorLeak base then
    // checks.
    RecordingSession session;

private:
    static TempDir* s_root;
    static TempDir* s_work;
    static ServerProcess* s_server;
    static std::string* s_large;
};

TempDir* HttpNginx::s_root = nullptr;
TempDir* HttpNginx::s_work = nullptr;
ServerProcess* HttpNginx::s_server = nullptr;
std::string* HttpNginx::s_large = nullptr;

TEST_F(HttpNginx, SmallFile) {
    Exchange x = Get("/small.txt");
    EXPECT_EQ(x.Status(), 200u);
    EXPECT_EQ(x.file->GetLength(), 26u);
    EXPECT_EQ(x.Body(), "hello from the web server\n");
    const std::string raw = x.RawHeaders();
    // An rfind starting at position 0 tests only whether the text starts with the status line.
    EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE(raw.find("\r\nContent-Length: 26\r\n"), std::string::npos);
    // The head's one empty line is at its very end.
    EXPECT_EQ(raw.find("\r\n\r\n"), raw.size() - 4);
}

TEST_F(HttpNginx, LargeFileStreamsIntact) {
    Exchange x = Get("/large.bin");
    EXPECT_EQ(x.file->GetLength(), kLargeSize);
    char chunk[4096];
    size_t offset = 0;
    bool same = true;
    for (UINT got; (got = x.file->Read(chunk, sizeof chunk)) > 0; offset += got) {
        // Each read must stay within the file's size and match the stored bytes at the same
        // offset.
        same = same && offset + got <= kLargeSize && std::memcmp(chunk, Large().data() + offset, got) == 0;
        // Every read but the last fills the whole chunk.
        if (offset + got < kLargeSize) same = same && got == sizeof chunk;
    }
    EXPECT_EQ(offset, kLargeSize);
    EXPECT_TRUE(same);
}

TEST_F(HttpNginx, EmptyAndExactlyOneChunk) {
    {
        Exchange x = Get("/empty.txt");
        EXPECT_EQ(x.Status(), 200u);
        EXPECT_EQ(x.file->GetLength(), 0u);
        char chunk[4096];
        EXPECT_EQ(x.file->Read(chunk, sizeof chunk), 0u);
    }
    {
        Exchange x = Get("/exact.bin");
        char chunk[4096];
        EXPECT_EQ(x.file->Read(chunk, sizeof chunk), 4096u);
        // After exactly 4096 bytes the next read returns 0, with no extra empty read in between.
        EXPECT_EQ(x.file->Read(chunk, sizeof chunk), 0u);
    }
}

TEST_F(HttpNginx, LengthBeyondFourGigabytes) {
    Exchange x = Get("/huge.bin");
    EXPECT_EQ(x.Status(), 200u);
    EXPECT_EQ(x.file->GetLength(), kHugeSize);
    char chunk[4096];
    // Destroying the exchange with most of the body unread must still close the socket, which the
    // descriptor count checks at teardown.
    EXPECT_EQ(x.file->Read(chunk, sizeof chunk), 4096u);  // then closed unread
}

TEST_F(HttpNginx, MissingFileIs404) {
    Exchange x = Get("/missing.txt");
    EXPECT_EQ(x.Status(), 404u);
    EXPECT_FALSE(x.Body().empty());
}

TEST_F(HttpNginx, NamesWithBlanksAndEightBitBytes) {
    // The blank and the 0xE9 byte reach the server only through the client's percent-encoding.
    EXPECT_EQ(Get("/my file.txt").Body(), "spaced\n");
    EXPECT_EQ(Get("/caf\xe9.txt").Body(), "8-bit name\n");
}

TEST_F(HttpNginx, RedirectLocationsLeadToTheFile) {
    for (const char* object : {"/moved-permanently", "/found", "/see-other"}) {
        SCOPED_TRACE(object);
        Exchange first = Get(object);
        const DWORD status = first.Status();
        EXPECT_TRUE(status == 301 || status == 302 || status == 303) << status;
        const std::string target = LocationOf(first.RawHeaders());
        // LocationOf keeps the CR at the end of the line, so the target ends in "\r", and the
        // server gives an absolute URL to this same host and port.
        EXPECT_EQ(target, "http://" + Here() + "/small.txt\r");
        // AfxParseURL must accept the target with its trailing CR for the second request to reach
        // the file.
        Exchange second = Follow(session, target);
        EXPECT_EQ(second.Status(), 200u);
        EXPECT_EQ(second.Body(), "hello from the web server\n");
    }
}

}  // namespace
