// An HTTP response as a server sends it and hangs up: interim responses,
// the final status line and header fields, then the body in its framing.
// A head taken has token names, values without control bytes or outer
// blanks, a raw text within the bound that is a CR LF copy of lines the
// server sent; the body comes out as its framing says; every failure is
// 12152 (malformed) or 12030 (cut short).
//
// Input: one byte (bit 0: the request was HEAD; the rest: the size of the
// reads of the body), then the response.
#include "fuzz_support.h"
#include "inet/http_message.h"

#include <string>

namespace {

using namespace inet::http;

void CheckHead(const ResponseHead& head, const std::string& sentLines) {
    FUZZ_CHECK(head.status >= 200 || head.status == 101, head.raw);
    FUZZ_CHECK(head.version.starts_with("HTTP/") && head.version.size() == 8, head.raw);
    FUZZ_CHECK(head.raw.size() <= kMaxHeadBytes, std::to_string(head.raw.size()));
    FUZZ_CHECK(head.raw.ends_with("\r\n\r\n"), head.raw);
    FUZZ_CHECK(sentLines.find(head.raw) != std::string::npos, head.raw);
    for (const HeaderField& field : head.fields) {
        FUZZ_CHECK(IsToken(field.first), field.first);
        FUZZ_CHECK(!HasControlChars(field.second), field.second);
        FUZZ_CHECK(field.second.empty() || (field.second.front() != ' ' && field.second.front() != '\t'), field.second);
        FUZZ_CHECK(field.second.empty() || (field.second.back() != ' ' && field.second.back() != '\t'), field.second);
        // The first field of a name is the one found.
        FUZZ_CHECK(head.Find(field.first) != nullptr, field.first);
    }
    for (size_t i = 0; i < head.fields.size(); ++i) {
        const std::string* found = head.Find(head.fields[i].first);
        for (size_t j = 0; j < i; ++j) {
            if (EqualsNoCase(head.fields[j].first, head.fields[i].first)) {
                FUZZ_CHECK(found == &head.fields[j].second, head.fields[i].first);
                break;
            }
        }
    }
}

// Reads the body to its end in reads of readSize bytes.
std::string ReadBody(BodyReader& body, ByteSource& source, size_t readSize) {
    std::string out;
    std::string buffer(readSize, '\0');
    for (;;) {
        const size_t got = body.Read(source, buffer.data(), buffer.size());
        FUZZ_CHECK(got <= readSize, std::to_string(got));
        if (got == 0) return out;
        out.append(buffer.data(), got);
    }
}

void CheckError(const inet::NetError& e) {
    FUZZ_CHECK(e.code() == ERROR_HTTP_INVALID_SERVER_RESPONSE || e.code() == ERROR_INTERNET_CONNECTION_ABORTED,
               e.what());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return -1;
    const bool wasHead = (data[0] & 1) != 0;
    const size_t readSize = 1 + (data[0] >> 1);
    const std::string_view response(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::optional<inet::Socket> socket = fuzz::ServedSocket(response);
    if (!socket) return -1;
    inet::BufferedReader reader(*socket);
    SocketSource source(reader, inet::Millis(1000));

    ResponseHead head;
    BodyFraming framing;
    try {
        head = ReadFinalResponseHead(source);
        CheckHead(head, fuzz::CrlfLines(response));
        framing = FramingOf(head, wasHead);
    } catch (const inet::NetError& e) {
        CheckError(e);
        return 0;
    }
    if (wasHead || head.status == 204 || head.status == 304 || head.status < 200) {
        FUZZ_CHECK(framing.kind == BodyFraming::None, head.raw);
    }

    // What the server sent after the head.
    const std::string rest(response.substr(response.size() - fuzz::Unread(*socket, reader)));
    BodyReader body(framing);
    std::string got;
    try {
        got = ReadBody(body, source, readSize);
    } catch (const inet::NetError& e) {
        CheckError(e);
        // A length that was not there is an aborted body.
        if (framing.kind == BodyFraming::Length) {
            FUZZ_CHECK(rest.size() < framing.length, head.raw);
        }
        FUZZ_CHECK(framing.kind != BodyFraming::UntilClose, e.what());
        return 0;
    }
    FUZZ_CHECK(body.Done(), head.raw);
    switch (framing.kind) {
        case BodyFraming::None:
            FUZZ_CHECK(got.empty(), head.raw);
            break;
        case BodyFraming::Length:
            FUZZ_CHECK(got == rest.substr(0, framing.length), head.raw);
            break;
        case BodyFraming::UntilClose:
            FUZZ_CHECK(got == rest, head.raw);
            break;
        case BodyFraming::Chunked:
            FUZZ_CHECK(got.size() <= rest.size(), head.raw);
            break;
    }
    return 0;
}
