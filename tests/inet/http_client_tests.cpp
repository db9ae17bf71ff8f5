// The HTTP client against a scripted server of our own: request form,
// bodies, redirects, and each misbehaviour ending in its error number with no
// socket left open.
#include "http_test_client.h"
#include "server_process.h"
#include "test_resolvers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <thread>

namespace {

using namespace httptest;
using testsupport::ServerProcess;
using testsupport::TempDir;

const std::string kScript = std::string(DOZ_TEST_FIXTURES) + "/http_script_server.py";

// Builds the byte sequence 0, 1, …, 255, 0, 1, … of length n. It holds NUL bytes, so it is only
// compared as a std::string with its size. For example, Pattern(300001) is 1171 full cycles of 256
// bytes plus 225 more. The tests expect /chunked-big and /until-close to send this same sequence.
std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 256);
    return s;
}

// One script server is started per suite and shared by every test in it. Each test gets its own
// session, so recorded statuses never carry over between tests.
class HttpScripted : public NoDescriptorLeak {
protected:
    // The temporary folder is made first because the port file's path inside it goes both to the
    // script as its argument and to ServerProcess.
    static void SetUpTestSuite() {
        s_dir = new TempDir("http-script");
        s_server = new ServerProcess({testsupport::kSystemPython, kScript, *s_dir / "port"}, *s_dir / "port");
    }
    // The server is deleted before the folder that holds its port file, which reverses the order
    // of creation.
    static void TearDownTestSuite() {
        delete s_server;
        delete s_dir;
    }
    static INTERNET_PORT Port() { return s_server->port(); }
    // The host:port form that the tests expect to see in the echoed Host header and in redirect
    // targets.
    static std::string Here() { return "127.0.0.1:" + std::to_string(Port()); }

    Exchange Get(const char* object) { return httptest::Get(session, "127.0.0.1", Port(), object); }
    // Runs Get and also reads the whole body, so a failure in the head and one that only shows
    // while reading the body (such as /short-body) are both caught. Returns whatever
    // InternetErrorOf reports for the lambda.
    DWORD ErrorOfGet(const char* object) {
        return InternetErrorOf([&] {
            Exchange x = Get(object);
            x.Body();
        });
    }

    RecordingSession session;

private:
    static TempDir* s_dir;
    static ServerProcess* s_server;
};

TempDir* HttpScripted::s_dir = nullptr;
ServerProcess* HttpScripted::s_server = nullptr;

// The echo object sends back the request's exact bytes, so the test can compare header order and
// line ends directly.
TEST_F(HttpScripted, SendsAWellFormedRequestWithAddIfNewHeaders) {
    Exchange x = Get("/echo");
    // The first Accept stays; a second one in add-if-new mode is refused.
    EXPECT_FALSE(x.file->AddRequestHeaders("Accept: image/png\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    EXPECT_EQ(x.Status(), 200u);
    const std::string request = x.Body();
    // The echo response's length is known in advance, unlike the chunked and until-close bodies
    // below, where GetLength gives 0.
    EXPECT_EQ(x.file->GetLength(), request.size());
    // Header order is fixed: Host, Connection: close, Accept, User-Agent, then the blank line that
    // ends the head.
    EXPECT_EQ(request,
              "GET /echo HTTP/1.1\r\n"
              "Host: " +
                  Here() +
                  "\r\n"
                  "Connection: close\r\n"
                  "Accept: text/plain, text/html\r\n"
                  "User-Agent: test client/1.0\r\n\r\n");
}

TEST_F(HttpScripted, AcceptTypesAndEscapedObjectNames) {
    // An accept type carrying its own line end must not end the header early,
    // and one given as a whole Accept line gives its value only.
    const char* types[] = {"text/plain\r\n", "ACCEPT: image/png, image/gif\r\n", nullptr};
    std::unique_ptr<CHttpConnection> c(session.GetHttpConnection("127.0.0.1", Port()));
    // The space in the object name must go out as %20. The null-terminated types array supplies
    // the Accept values.
    std::unique_ptr<CHttpFile> f(c->OpenRequest("GET", "/echo?name=my file", nullptr, 1, types));
    ASSERT_TRUE(f->SendRequest());
    Exchange x{std::move(c), std::move(f)};
    const std::string request = x.Body();
    EXPECT_EQ(request.substr(0, request.find("\r\n")), "GET /echo?name=my%20file HTTP/1.1");
    // The line end is stripped from the first type, and the "ACCEPT:" prefix of the second is
    // dropped despite its case. The values are then joined with ", ".
    EXPECT_NE(request.find("\r\nAccept: text/plain, image/png, image/gif\r\n"), std::string::npos) << request;
    // The head's blank line occurs only at its very end, which shows that the "\r\n" inside a type
    // did not close the head early.
    EXPECT_EQ(request.find("\r\n\r\n"), request.size() - 4) << request;
}

TEST_F(HttpScripted, RawHeadersAndStatusNotifications) {
    {
        Exchange x = Get("/status/200");
        const std::string raw = x.RawHeaders();
        // rfind with position 0 acts as a prefix test: the status line must come first.
        EXPECT_EQ(raw.rfind("HTTP/1.1 200 Scripted\r\n", 0), 0u) << raw;
        EXPECT_EQ(raw.find("\r\n\r\n"), raw.size() - 4) << raw;
        EXPECT_NE(raw.find("Content-Length: 11\r\n"), std::string::npos);
        // The buffer form: too small reports the size needed with its NUL.
        DWORD size = 4;
        char small[4];
        EXPECT_FALSE(x.file->QueryInfo(HTTP_QUERY_RAW_HEADERS_CRLF, small, &size));
        EXPECT_EQ(size, raw.size() + 1);
        std::vector<char> buffer(size);
        EXPECT_TRUE(x.file->QueryInfo(HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &size));
        EXPECT_EQ(std::string(buffer.data(), size), raw);
        EXPECT_EQ(x.Body(), "status body");
    }
    // Read only after the block has ended, so anything the exchange reports while it is destroyed
    // is in the list as well.
    const std::vector<DWORD> expected = {10, 11, 20, 21, 30, 31, 40, 41, 100, 50, 51};
    EXPECT_EQ(session.Statuses(), expected);
}

TEST_F(HttpScripted, BodiesByLengthChunksAndClose) {
    {
        Exchange x = Get("/chunked");
        EXPECT_EQ(x.Body(), "hello 0123456789");
        EXPECT_EQ(x.file->GetLength(), 0u);  // not known in advance
    }
    {
        // An odd size of 300001 bytes, so the body is more than a single small chunk.
        Exchange x = Get("/chunked-big?n=300001");
        EXPECT_EQ(x.Body(), Pattern(300001));
    }
    {
        Exchange x = Get("/until-close");
        EXPECT_EQ(x.file->GetLength(), 0u);
        EXPECT_EQ(x.Body(), Pattern(10000));
    }
    {
        // A read of 8 bytes returns exactly 8, the start of the echoed request line.
        Exchange x = Get("/echo");
        // A read fills the buffer as far as the body goes.
        char buffer[8];
        EXPECT_EQ(x.file->Read(buffer, sizeof buffer), 8u);
        EXPECT_EQ(std::string(buffer, 8), "GET /ech");
    }
}

TEST_F(HttpScripted, HeadRequestHasALengthButNoBody) {
    // HEAD gets a Content-Length of 11 from the head, but no body follows it.
    Exchange x = httptest::Get(session, "127.0.0.1", Port(), "/status/200", CHttpConnection::HTTP_VERB_HEAD);
    EXPECT_EQ(x.Status(), 200u);
    EXPECT_EQ(x.file->GetLength(), 11u);
    EXPECT_EQ(x.Body(), "");
}

TEST_F(HttpScripted, RedirectsAreLeftToTheCallerWithTheirLocation) {
    // For each code, the client returns the redirect itself. The test then takes Location from the
    // raw headers and follows it by hand.
    for (const char* code : {"301", "302", "303", "307"}) {
        SCOPED_TRACE(code);
        Exchange first = Get((std::string("/redirect/") + code).c_str());
        EXPECT_EQ(first.Status(), static_cast<DWORD>(std::stoi(code)));
        const std::string target = LocationOf(first.RawHeaders());
        EXPECT_EQ(target, "http://" + Here() + "/echo\r");
        Exchange second = Follow(session, target);
        EXPECT_EQ(second.Status(), 200u);
    }
    // A 302 without a Location is still an ordinary answer whose body can be read.
    Exchange nowhere = Get("/no-location/302");
    EXPECT_EQ(nowhere.Status(), 302u);
    EXPECT_EQ(nowhere.RawHeaders().find("Location: "), std::string::npos);
    EXPECT_EQ(nowhere.Body(), "moved, but where?");
}

TEST_F(HttpScripted, UnauthorizedAndErrorStatusesAreAnswers) {
    Exchange x = Get("/unauthorized");
    EXPECT_EQ(x.Status(), 401u);
    EXPECT_NE(x.RawHeaders().find("WWW-Authenticate: Basic realm=\"tests\"\r\n"), std::string::npos);
    EXPECT_EQ(x.Body(), "who are you?");
    EXPECT_EQ(Get("/status/500").Status(), 500u);
}

TEST_F(HttpScripted, MisbehavingServersEndInTheirErrorNumbers) {
    struct Case {
        const char* object;
        DWORD error;
    };
    const Case cases[] = {
        {"/chunked-overflow", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"/chunked-bad", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"/chunked-long-line", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"/long-header", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"/many-headers", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"/garbage", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"/empty", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"/chunked-cut", ERROR_INTERNET_CONNECTION_ABORTED},
        {"/short-body", ERROR_INTERNET_CONNECTION_ABORTED},
        {"/reset", ERROR_HTTP_INVALID_SERVER_RESPONSE},  // lost inside the head, as /empty
    };
    // Each case is a separate request. Streaming the object name makes any failing case identify
    // itself.
    for (const Case& c : cases) EXPECT_EQ(ErrorOfGet(c.object), c.error) << c.object;
}

TEST_F(HttpScripted, BytesReadBeforeAFailureAreHandedOutFirst) {
    // Content-Length 100, ten bytes, then a close: one read gives the ten,
    // the next one the failure, and the one after that finds no response.
    Exchange x = Get("/short-body");
    char buf[4096];
    EXPECT_EQ(x.file->Read(buf, sizeof buf), 10u);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(InternetErrorOf([&] { x.file->Read(buf, sizeof buf); }), ERROR_INTERNET_CONNECTION_ABORTED);
    EXPECT_EQ(InternetErrorOf([&] { x.file->Read(buf, sizeof buf); }), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
}

TEST_F(HttpScripted, SilenceTimesOutWithTheConfiguredTimeOut) {
    // 300 ms for receiving, which covers both silence before the head and silence inside the body.
    session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 300);
    EXPECT_EQ(ErrorOfGet("/silence"), ERROR_INTERNET_TIMEOUT);
    EXPECT_EQ(ErrorOfGet("/silence-body"), ERROR_INTERNET_TIMEOUT);
}

// A byte now and then keeps every read within its time-out, but a body
// must move at least kSlowestDataBytes per time-out of waiting, and one line
// of it (a chunk size) must be whole within two time-outs: each ends with
// the time-out's error near its bound instead of after the whole body.
TEST_F(HttpScripted, ATricklingBodyTimesOutWithinItsBound) {
    // With a 1000 ms time-out, the plain body must end after about one time-out and the chunked
    // one after about two. For example, /trickle-chunked passes only if it takes between 1.8 and
    // 4.0 seconds.
    session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 1000);
    struct Case {
        const char* object;
        double bound;  // seconds
    };
    for (const Case& c : {Case{"/trickle-body", 1.0}, Case{"/trickle-chunked", 2.0}}) {
        SCOPED_TRACE(c.object);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(ErrorOfGet(c.object), ERROR_INTERNET_TIMEOUT);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(seconds, c.bound * 0.9);
        EXPECT_LE(seconds, c.bound + 2.0);
    }
}

TEST_F(HttpScripted, ClosingTheSessionEndsABlockedRead) {
    // A long time-out: only the session's Close can end this read in time.
    session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 20000);
    // Only the session's Close can end this read in time.
    Exchange x = Get("/silence-body");
    // The 200 ms sleep lets the main thread block inside Body before Close is called.
    std::thread closer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        session.Close();
    });
    const auto start = std::chrono::steady_clock::now();
    const DWORD error = InternetErrorOf([&] { x.Body(); });
    // The thread is joined before the checks, so it never outlives the session it captures by
    // reference.
    closer.join();
    EXPECT_EQ(ERROR_INTERNET_CONNECTION_ABORTED, error);
    // The 10 second limit is far below the 20 second time-out, so only Close can have ended the
    // read.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // A closed session opens nothing new.
    EXPECT_EQ(InternetErrorOf([&] { Get("/echo"); }), ERROR_INVALID_HANDLE);
}

TEST_F(HttpScripted, ARequestOutlivingItsSessionFailsCleanly) {
    auto owner = std::make_unique<RecordingSession>();
    Exchange x = httptest::Get(*owner, "127.0.0.1", Port(), "/silence-body");
    // Counted before the session goes away; a count above zero shows callbacks had been arriving
    // until then.
    const size_t seen = owner->Statuses().size();
    owner.reset();  // closes the request's socket; no callback reaches the deleted session
    const DWORD error = InternetErrorOf([&] { x.Body(); });
    EXPECT_EQ(ERROR_INTERNET_CONNECTION_ABORTED, error);
    EXPECT_GT(seen, 0u);
    // The connection that outlived its session opens nothing new.
    EXPECT_EQ(InternetErrorOf([&] { delete x.connection->OpenRequest(CHttpConnection::HTTP_VERB_GET, "/echo"); }),
              ERROR_INVALID_HANDLE);
}

TEST_F(HttpScripted, ControlCharactersInHostObjectOrHeadersAreRefused) {
    // A CR/LF in the host, and a space in it, are both refused before any connection is made.
    EXPECT_EQ(InternetErrorOf([&] { delete session.GetHttpConnection("127.0.0.1\r\nX-Evil: 1", Port()); }),
              ERROR_INTERNET_INVALID_URL);
    EXPECT_EQ(InternetErrorOf([&] { httptest::Get(session, "127.0.0.1 evil", Port(), "/echo"); }),
              ERROR_INTERNET_INVALID_URL);
    std::unique_ptr<CHttpConnection> c(session.GetHttpConnection("127.0.0.1", Port()));
    // CR/LF, a lone LF, the control byte 0x01 and a tab in the object name are each refused as an
    // invalid URL.
    for (const char* object : {"/echo\r\nX-Evil: 1", "/echo\n", "/e\x01", "/e\tcho"}) {
        EXPECT_EQ(InternetErrorOf([&] { delete c->OpenRequest(CHttpConnection::HTTP_VERB_GET, object); }),
                  ERROR_INTERNET_INVALID_URL)
            << object;
    }
    std::unique_ptr<CHttpFile> f(c->OpenRequest(CHttpConnection::HTTP_VERB_GET, "/echo"));
    // A bare CR is refused in add-if-new mode, and a line without a colon is refused in add mode.
    // The request still goes out, and the echo below shows that neither call added anything.
    EXPECT_FALSE(f->AddRequestHeaders("X-A: 1\rX-Evil: 1", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    EXPECT_FALSE(f->AddRequestHeaders("X-A: 1\r\nnot a header\r\n", HTTP_ADDREQ_FLAG_ADD));
    EXPECT_TRUE(f->SendRequest());
    Exchange x{std::move(c), std::move(f)};
    EXPECT_EQ(x.Body().find("X-Evil"), std::string::npos);
    EXPECT_TRUE(session.Statuses().size() > 0);
}

TEST_F(HttpScripted, RequestsBeforeSendingOrAfterClosingFailCleanly) {
    std::unique_ptr<CHttpConnection> c(session.GetHttpConnection("127.0.0.1", Port()));
    // The request is opened but not yet sent.
    std::unique_ptr<CHttpFile> f(c->OpenRequest(CHttpConnection::HTTP_VERB_GET, "/echo"));
    DWORD status = 123;
    EXPECT_FALSE(f->QueryInfoStatusCode(status));
    EXPECT_EQ(status, 123u);  // left alone when there is no status
    std::string raw;
    EXPECT_FALSE(f->QueryInfo(HTTP_QUERY_RAW_HEADERS_CRLF, raw));
    char b[4];
    // Reading before sending is a state error, while writing on this handle is an invalid handle.
    EXPECT_EQ(InternetErrorOf([&] { f->Read(b, sizeof b); }), ERROR_INTERNET_INCORRECT_HANDLE_STATE);
    EXPECT_EQ(InternetErrorOf([&] { f->Write(b, sizeof b); }), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(f->SendRequest());
    f->Close();
    // After Close, every call on the request reports an invalid handle, and after the connection
    // is closed it opens no new requests.
    EXPECT_EQ(InternetErrorOf([&] { f->Read(b, sizeof b); }), ERROR_INVALID_HANDLE);
    EXPECT_EQ(InternetErrorOf([&] { f->SendRequest(); }), ERROR_INVALID_HANDLE);
    c->Close();
    EXPECT_EQ(InternetErrorOf([&] { delete c->OpenRequest(CHttpConnection::HTTP_VERB_GET, "/echo"); }),
              ERROR_INVALID_HANDLE);
}

// ---- Connecting ----

class HttpConnecting : public NoDescriptorLeak {
protected:
    // No server is needed here; each test makes its own sockets or uses an unknown name.
    RecordingSession session;
};

// A TCP socket bound to a free loopback port; its address in `address`.
int BoundLoopbackSocket(sockaddr_in& address) {
    // The address is zeroed, so sin_port is 0 and bind lets the system choose a free port.
    // getsockname then writes the chosen port back into address.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len);
    return fd;
}

// A loopback port nobody listens on.
INTERNET_PORT ClosedPort() {
    sockaddr_in a{};
    ::close(BoundLoopbackSocket(a));
    return ntohs(a.sin_port);
}

TEST_F(HttpConnecting, RefusedConnectionsAreRetriedAsConfigured) {
    // Two retries with a 150 ms back-off give three attempts and two pauses, hence the 300 ms
    // minimum below.
    session.SetOption(INTERNET_OPTION_CONNECT_RETRIES, 2);
    session.SetOption(INTERNET_OPTION_CONNECT_BACKOFF, 150);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(InternetErrorOf([&] { httptest::Get(session, "127.0.0.1", ClosedPort(), "/"); }),
              ERROR_INTERNET_CANNOT_CONNECT);
    // Two pauses between three attempts.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(session.Count(INTERNET_STATUS_CONNECTING_TO_SERVER), 3u);
    EXPECT_EQ(session.Count(INTERNET_STATUS_CONNECTED_TO_SERVER), 0u);
}

TEST_F(HttpConnecting, ConnectTimeOutApplies) {
    // A listener whose backlog is full drops further handshakes, so the
    // connect can only end by its time-out.
    sockaddr_in a{};
    const int listener = BoundLoopbackSocket(a);
    // With a backlog of 0, the three non-blocking fillers occupy the queue. The 100 ms sleep gives
    // their handshakes time to settle before the real connect.
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    session.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 300);
    // One retry means two attempts, each ended by the 300 ms time-out, so the whole call stays far
    // below 5 seconds.
    session.SetOption(INTERNET_OPTION_CONNECT_RETRIES, 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(InternetErrorOf([&] { httptest::Get(session, "127.0.0.1", ntohs(a.sin_port), "/"); }),
              ERROR_INTERNET_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(session.Count(INTERNET_STATUS_CONNECTING_TO_SERVER), 2u);
    for (int fd : fillers) ::close(fd);
    ::close(listener);
}

TEST_F(HttpConnecting, UnknownHost) {
    // Held for the whole test; the name is looked up once and never reported as resolved.
    const testresolvers::UnknownNames unknown;
    EXPECT_EQ(InternetErrorOf([&] { httptest::Get(session, "no-such-host.invalid", 80, "/"); }),
              ERROR_INTERNET_NAME_NOT_RESOLVED);
    EXPECT_EQ(session.Count(INTERNET_STATUS_RESOLVING_NAME), 1u);
    EXPECT_EQ(session.Count(INTERNET_STATUS_NAME_RESOLVED), 0u);
}

TEST_F(HttpConnecting, Ipv6Loopback) {
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    // IPv6 counts as available only if a socket can be bound to ::1. The probe is closed either
    // way.
    const bool available = probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (probe >= 0) ::close(probe);
    if (!available) GTEST_SKIP() << "no IPv6 loopback here";

    TempDir dir("http-script6");
    // The extra "::1" argument makes the script listen on the IPv6 loopback.
    ServerProcess server({testsupport::kSystemPython, kScript, dir / "port", "::1"}, dir / "port");
    // The bare and the bracketed host must both produce the bracketed form in the Host header.
    for (const char* host : {"::1", "[::1]"}) {
        Exchange x = httptest::Get(session, host, server.port(), "/echo");
        EXPECT_NE(x.Body().find("\r\nHost: [::1]:" + std::to_string(server.port()) + "\r\n"), std::string::npos);
    }
}

}  // namespace
