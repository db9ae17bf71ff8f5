// A chunked body (RFC 7230 4.1) as a server sends it and hangs up: the
// decoded body and the outcome do not depend on the size of the reads; the
// body is never longer than what was sent; a body taken, sent again as one
// chunk, comes back the same; every failure is 12152 or 12030.
//
// Input: one byte giving the size of the reads, then the body as sent.
#include "fuzz_support.h"
#include "inet/http_message.h"

#include <cstdio>
#include <string>

namespace {

using namespace inet::http;

struct Decoded {
    std::string body;
    DWORD error = 0;
    size_t unread = 0;  // bytes the server sent after the body's end
};

Decoded Decode(std::string_view sent, size_t readSize) {
    Decoded decoded;
    std::optional<inet::Socket> socket = fuzz::ServedSocket(sent);
    FUZZ_CHECK(socket.has_value(), "no socket");
    inet::BufferedReader reader(*socket);
    SocketSource source(reader, inet::Millis(1000));
    BodyReader body({BodyFraming::Chunked, 0});
    std::string buffer(readSize, '\0');
    try {
        for (;;) {
            const size_t got = body.Read(source, buffer.data(), buffer.size());
            FUZZ_CHECK(got <= readSize, std::to_string(got));
            if (got == 0) break;
            decoded.body.append(buffer.data(), got);
        }
        FUZZ_CHECK(body.Done(), "ended without its last chunk");
    } catch (const inet::NetError& e) {
        decoded.error = e.code();
        FUZZ_CHECK(e.code() == ERROR_HTTP_INVALID_SERVER_RESPONSE || e.code() == ERROR_INTERNET_CONNECTION_ABORTED,
                   e.what());
    }
    decoded.unread = fuzz::Unread(*socket, reader);
    return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size - 1 > fuzz::kMaxServed) return -1;
    const size_t readSize = 1 + data[0];
    const std::string_view sent(reinterpret_cast<const char*>(data) + 1, size - 1);

    const Decoded small = Decode(sent, readSize);
    const Decoded large = Decode(sent, 64 * 1024);
    FUZZ_CHECK(small.error == large.error,
               "errors " + std::to_string(small.error) + " / " + std::to_string(large.error));
    FUZZ_CHECK(small.body.size() <= sent.size(), std::to_string(small.body.size()));
    if (small.error != 0) return 0;
    FUZZ_CHECK(small.body == large.body, "the body depends on the size of the reads");
    FUZZ_CHECK(small.unread == large.unread, "the body's end depends on the size of the reads");

    char sizeLine[32];
    std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", small.body.size());
    std::string again = small.body.empty() ? "0\r\n\r\n" : sizeLine + small.body + "\r\n0\r\n\r\n";
    if (again.size() > fuzz::kMaxServed) return 0;
    const Decoded reread = Decode(again, readSize);
    FUZZ_CHECK(reread.error == 0 && reread.body == small.body && reread.unread == 0, again.substr(0, 200));
    return 0;
}
