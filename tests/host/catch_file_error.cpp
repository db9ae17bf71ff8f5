// A host that knows only the public header and the shared library catches the
// local file error an HTTP download leaves with, by its type.
//
// It serves one 200 answer itself on loopback, then asks for a download into
// a folder that does not exist.
#include <doz_ariv32.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

namespace {

constexpr int kServeTimeoutMs = 20000;

// Answers the first request on the listener with a short 200, then closes.
void AnswerOnce(int listener) {
    pollfd ready{listener, POLLIN, 0};
    if (::poll(&ready, 1, kServeTimeoutMs) != 1) return;
    const int conn = ::accept(listener, nullptr, nullptr);
    if (conn < 0) return;
    std::string head;
    char buf[4096];
    pollfd readable{conn, POLLIN, 0};
    while (head.find("\r\n\r\n") == std::string::npos && ::poll(&readable, 1, kServeTimeoutMs) == 1) {
        const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
    }
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello";
    (void)::send(conn, reply, sizeof reply - 1, MSG_NOSIGNAL);
    ::close(conn);
}

int Fail(const char* what) {
    std::fprintf(stderr, "catch_file_error: %s\n", what);
    return 1;
}

}  // namespace

int main() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return Fail("no listener");
    std::thread server(AnswerOnce, listener);

    TErrorInfo errors{};
    TQVIPIFInt* session = CreateQVIPIFInstance(&errors);
    if (session == nullptr) return Fail("no session");
    const std::string target = "/nonexistent-folder-of-the-host-test/out.bin";
    int status = Fail("the download did not leave with a CFileException");
    try {
        session->HTTPDownloadFile("127.0.0.1", "/file", ntohs(addr.sin_port), target.c_str(), nullptr, 0, 0);
    } catch (const CFileException& e) {
        char text[256] = "";
        const bool described = e.GetErrorMessage(text, sizeof text) != 0 && text[0] != '\0';
        if (e.m_cause == CFileException::none)
            status = Fail("the exception carries no cause");
        else if (!described)
            status = Fail("the exception has no text");
        else if (e.m_strFileName.find("out.bin") == std::string::npos)
            status = Fail("the file name is missing");
        else
            status = 0;
        if (status == 0) std::printf("caught CFileException: cause %d, \"%s\"\n", e.m_cause, text);
    } catch (...) {
        status = Fail("the download left with another exception");
    }
    server.join();
    ::close(listener);
    FreeQVIPIFInstance(session);
    return status;
}
