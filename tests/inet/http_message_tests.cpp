// HTTP messages as bytes: request building with the header add modes, and
// response heads and bodies read from plain text delivered in small pieces.
#include "inet/http_message.h"

#include <win/afxinet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using namespace inet::http;

// Serves a fixed text the way a socket does: lines as BufferedReader cuts
// them, bytes in pieces of at most `piece`.
class TextSource : public ByteSource {
public:
    // The default piece of 3 bytes makes every ReadSome return at most three bytes, so readers
    // must put bodies together from many short reads.
    explicit TextSource(std::string text, size_t piece = 3) : m_text(std::move(text)), m_piece(piece) {}

    // Returns the next line without its LF and without one CR before it. When no LF remains, more
    // than maxLen + 1 bytes left can only be a line that is too long (maxLen bytes plus a CR could
    // still be waiting for its LF), so that is an invalid response; otherwise the text simply
    // ended and this reports a lost connection.
    std::string ReadLine(size_t maxLen) override {
        const size_t lf = m_text.find('\n', m_pos);
        if (lf == std::string::npos) {
            if (m_text.size() - m_pos > maxLen + 1) throw inet::NetError(ERROR_HTTP_INVALID_SERVER_RESPONSE, "long");
            throw inet::NetError(ERROR_INTERNET_CONNECTION_ABORTED, "end");
        }
        size_t end = lf;
        // The end > m_pos test keeps an empty line ("\n" right at the cursor) from looking back
        // into the line before it.
        if (end > m_pos && m_text[end - 1] == '\r') --end;
        std::string line = m_text.substr(m_pos, end - m_pos);
        // The length is checked after the CR is removed, so a line of exactly maxLen bytes plus
        // CRLF still passes.
        if (line.size() > maxLen) throw inet::NetError(ERROR_HTTP_INVALID_SERVER_RESPONSE, "long");
        // The cursor moves past the LF only when a line is returned; a throw leaves it where it
        // was.
        m_pos = lf + 1;
        return line;
    }

    // Shares one cursor with ReadLine, so body bytes follow right after the last line read. For
    // example, with n = 5, piece = 3 and 10 bytes left, take is 3; at the end it returns 0, which
    // readers take as the connection being closed.
    size_t ReadSome(void* buf, size_t n) override {
        const size_t take = std::min({n, m_piece, m_text.size() - m_pos});
        std::memcpy(buf, m_text.data() + m_pos, take);
        m_pos += take;
        return take;
    }

    // Bytes not yet consumed, used to show how far a reader got.
    size_t Left() const { return m_text.size() - m_pos; }

private:
    std::string m_text;
    size_t m_piece;
    size_t m_pos = 0;
};

// Only inet::NetError is caught; any other exception goes on to the test, and an action that
// throws nothing gives 0.
DWORD ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const inet::NetError& e) {
        return e.code();
    }
    return 0;
}

// The whole body of a response text, decoded; reads with a small buffer.
std::string ReadBody(const std::string& response, bool head = false, size_t bufSize = 5) {
    // The source keeps its default piece of 3, so a 5-byte buffer never gets more than 3 bytes
    // from a single read.
    TextSource source(response);
    const ResponseHead parsed = ReadFinalResponseHead(source);
    // The head flag makes FramingOf report no body even when the head gives a length.
    BodyReader body(FramingOf(parsed, head));
    std::string out;
    std::vector<char> buf(bufSize);
    // Reads until Read returns 0, which ends the body under every framing.
    for (size_t got; (got = body.Read(source, buf.data(), buf.size())) > 0;) out.append(buf.data(), got);
    // After the last 0 the reader must say it is finished; a throw skips this check.
    EXPECT_TRUE(body.Done());
    return out;
}

// ---- Requests ----

TEST(HttpRequestHeaders, AddModes) {
    RequestHeaders h;
    EXPECT_TRUE(h.Apply("Accept: text/plain\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    // Add-if-new refuses a second field of the same name, in any case of letters.
    EXPECT_FALSE(h.Apply("accept: image/png\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    // Find compares names without regard to case and returns a pointer to the first stored value,
    // so the refused field changed nothing.
    EXPECT_EQ(*h.Find("ACCEPT"), "text/plain");
    // Add keeps both.
    EXPECT_TRUE(h.Apply("X-Tag: a", HTTP_ADDREQ_FLAG_ADD));
    // Flags of 0 behave like HTTP_ADDREQ_FLAG_ADD here.
    EXPECT_TRUE(h.Apply("X-Tag: b", 0));
    // Fields keep each name as it was written, so an exact comparison counts both added fields.
    EXPECT_EQ(std::count_if(h.Fields().begin(), h.Fields().end(), [](auto& f) { return f.first == "X-Tag"; }), 2);
    // Replace changes the value; an empty value removes every field of that name.
    EXPECT_TRUE(h.Apply("Accept: */*", HTTP_ADDREQ_FLAG_REPLACE));
    EXPECT_EQ(*h.Find("Accept"), "*/*");
    // The empty value after the colon makes replace remove both X-Tag fields, not only the first.
    EXPECT_TRUE(h.Apply("X-Tag:", HTTP_ADDREQ_FLAG_REPLACE));
    EXPECT_EQ(h.Find("X-Tag"), nullptr);
    // Replace of a missing field fails unless Add is asked for as well.
    EXPECT_FALSE(h.Apply("X-New: 1", HTTP_ADDREQ_FLAG_REPLACE));
    EXPECT_TRUE(h.Apply("X-New: 1", HTTP_ADDREQ_FLAG_REPLACE | HTTP_ADDREQ_FLAG_ADD));
    EXPECT_EQ(*h.Find("x-new"), "1");
}

TEST(HttpRequestHeaders, SeveralLinesAtOnceAndMalformedLines) {
    RequestHeaders h;
    // One call takes several lines ended by CRLF or a bare LF, trims the blanks around each value
    // ("   3  " becomes "3") and ignores the final empty line.
    EXPECT_TRUE(h.Apply("A: 1\r\nB:2\nC:   3  \r\n\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW));
    ASSERT_EQ(h.Fields().size(), 3u);
    EXPECT_EQ(*h.Find("C"), "3");
    // No colon, an empty name, a blank in a name, a CR or control byte in a value and DEL in a
    // name must each be refused. Each case uses a new object, so the test also shows a refused
    // line adds nothing.
    for (const char* bad : {"NoColon", ": empty name", "Bad Name: x", "X: a\rb", "X: a\x01", "X\x7f: y"}) {
        RequestHeaders fresh;
        EXPECT_FALSE(fresh.Apply(bad, HTTP_ADDREQ_FLAG_ADD)) << bad;
        EXPECT_TRUE(fresh.Fields().empty()) << bad;
    }
    // A NUL inside a counted text is a control byte, not an end.
    RequestHeaders counted;
    // The explicit length of 6 keeps the NUL and "b" in the text instead of ending it at the NUL.
    EXPECT_FALSE(counted.Apply(std::string_view("X: a\0b", 6), HTTP_ADDREQ_FLAG_ADD));
}

TEST(HttpRequest, BuildsRequestLineHostAndFields) {
    RequestHeaders h;
    // The port is left out when it equals the default given as the third argument.
    h.Set("Host", HostFieldValue("example.com", 80, 80));
    h.Apply("Accept: */*\r\n", HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    // The request line comes first, then the fields in the order they were added, then the empty
    // line.
    EXPECT_EQ(BuildRequest("GET", "/a.txt", "HTTP/1.1", h),
              "GET /a.txt HTTP/1.1\r\nHost: example.com\r\nAccept: */*\r\n\r\n");
    EXPECT_EQ(HostFieldValue("example.com", 8080, 80), "example.com:8080");
    // An IPv6 literal is put in brackets, with or without a port after it.
    EXPECT_EQ(HostFieldValue("::1", 80, 80), "[::1]");
    EXPECT_EQ(HostFieldValue("::1", 81, 80), "[::1]:81");
}

TEST(HttpRequest, TargetFromObjectName) {
    // An empty name becomes "/", a missing leading slash is added and a query is kept as it is.
    EXPECT_EQ(RequestTarget(""), "/");
    EXPECT_EQ(RequestTarget("/a/b.txt?x=1"), "/a/b.txt?x=1");
    EXPECT_EQ(RequestTarget("a.txt"), "/a.txt");
    // Blanks and 8-bit bytes are percent-encoded with uppercase hex: 0xE9 becomes %E9.
    EXPECT_EQ(RequestTarget("/my file.txt"), "/my%20file.txt");
    EXPECT_EQ(RequestTarget("/caf\xe9"), "/caf%E9");
    // CR, LF, tab or DEL anywhere gives no target at all rather than an escaped one.
    for (const char* bad : {"/a\r\nHost: evil", "/a\n", "/a\tb", "/\x7f"}) EXPECT_EQ(RequestTarget(bad), std::nullopt);
}

// ---- Response heads ----

TEST(HttpResponseHead, KeepsRawHeadersWithTheFinalBlankLine) {
    // The folded line "  b" ends with a bare LF, and the expected raw text shows it stored with
    // CRLF, its leading blanks kept.
    TextSource source("HTTP/1.1 302 Found\r\nLocation: http://h/x\r\nX-Folded: a\r\n  b\nServer: t\r\n\r\nbody");
    const ResponseHead head = ReadFinalResponseHead(source);
    EXPECT_EQ(head.status, 302u);
    EXPECT_EQ(head.version, "HTTP/1.1");
    EXPECT_EQ(head.raw, "HTTP/1.1 302 Found\r\nLocation: http://h/x\r\nX-Folded: a\r\n  b\r\nServer: t\r\n\r\n");
    EXPECT_EQ(*head.Find("location"), "http://h/x");
    // Find gives the folded value joined into one line.
    EXPECT_EQ(*head.Find("X-Folded"), "a b");
    // "body" is 4 bytes, so the head reader stops exactly after the empty line.
    EXPECT_EQ(source.Left(), 4u);  // the body is left unread
}

TEST(HttpResponseHead, FoldedValuesAreJoinedByOneBlank) {
    const struct {
        const char* fields;
        const char* value;
    } cases[] = {
        {"X: a\r\n  b\r\n", "a b"},
        {"X: a\r\n\t b \t\r\n c\r\n", "a b c"},
        // A fold of blanks only adds nothing: no blank at either end.
        {"X: a\r\n   \r\n", "a"},
        {"X: a  \r\n \t\r\n", "a"},
        {"X:\r\n b\r\n", "b"},
        {"X:\r\n \r\n", ""},
    };
    for (const auto& c : cases) {
        // Each case is placed between a status line and the empty line that ends the head.
        TextSource source(std::string("HTTP/1.1 200 OK\r\n") + c.fields + "\r\n");
        const ResponseHead head = ReadFinalResponseHead(source);
        ASSERT_NE(head.Find("X"), nullptr) << c.fields;
        EXPECT_EQ(*head.Find("X"), c.value) << c.fields;
    }
}

TEST(HttpResponseHead, SkipsInterimResponses) {
    // The 100 and 103 heads are read and dropped together with their fields; a final status line
    // with no reason phrase is still accepted.
    TextSource source(
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.0 200\r\n\r\n");
    const ResponseHead head = ReadFinalResponseHead(source);
    EXPECT_EQ(head.status, 200u);
    // Only the final response shows up in raw.
    EXPECT_EQ(head.raw, "HTTP/1.0 200\r\n\r\n");
}

TEST(HttpResponseHead, MalformedHeadsAreInvalidServerResponses) {
    // One field line longer than the head limit.
    const std::string tooLong = "HTTP/1.1 200 OK\r\nX: " + std::string(kMaxHeadBytes, 'a') + "\r\n\r\n";
    std::string manyFields = "HTTP/1.1 200 OK\r\n";
    while (manyFields.size() <= kMaxHeadBytes) manyFields += "X-Field: 0123456789\r\n";
    manyFields += "\r\n";
    std::string endlessInterim;
    // One interim response more than kMaxInterimResponses allows, before a valid final one.
    for (int i = 0; i <= kMaxInterimResponses; ++i) endlessInterim += "HTTP/1.1 100 Continue\r\n\r\n";
    endlessInterim += "HTTP/1.1 200 OK\r\n\r\n";

    // The empty text and the heads cut off before their empty line are expected as invalid
    // responses, not as lost connections, so a source that ends while a head is being read gives
    // that error. Status codes need exactly three digits from 100 up, and the version must have
    // the form HTTP/ digit dot digit.
    for (const std::string& text :
         {std::string(""), std::string("garbage\r\n\r\n"), std::string("HTTP/1.1 200 OK"),
          std::string("HTTP/1.1 2000 OK\r\n\r\n"), std::string("HTTP/1.1 20 OK\r\n\r\n"),
          std::string("HTTP/1.1 099 Low\r\n\r\n"), std::string("HTTP/11 200 OK\r\n\r\n"),
          std::string("ICY 200 OK\r\n\r\n"), std::string("HTTP/1.1 200 OK\r\nNo colon\r\n\r\n"),
          std::string("HTTP/1.1 200 OK\r\nBad Name: x\r\n\r\n"),
          std::string("HTTP/1.1 200 OK\r\n folded first\r\n\r\n"), std::string("HTTP/1.1 200 OK\r\nX: a\x01\r\n\r\n"),
          std::string("HTTP/1.1 200 OK\r\nX: 1\r\n"), tooLong, manyFields, endlessInterim}) {
        TextSource source(text);
        EXPECT_EQ(ErrorOf([&] { ReadFinalResponseHead(source); }), ERROR_HTTP_INVALID_SERVER_RESPONSE)
            << text.substr(0, 60);
    }
}

// ---- Framing and bodies ----

TEST(HttpBody, FramingFollowsTheHeaders) {
    struct Case {
        const char* head;
        bool headRequest;
        BodyFraming::Kind kind;
        uint64_t length;
    };
    // Lengths up to the 64-bit maximum are accepted, and repeated equal values merge, also in
    // comma lists. Chunked wins over Content-Length and is found in any case of letters as the
    // last coding. Any other coding, or no length at all, means the body lasts until the
    // connection closes. A HEAD request, 204 and 304 have no body, whatever the length says.
    // Framings other than Length have length 0.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", false, BodyFraming::Length, 12},
        {"HTTP/1.1 200 OK\r\nContent-Length: 18446744073709551615\r\n\r\n", false, BodyFraming::Length,
         18446744073709551615ull},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5, 5\r\nContent-Length: 5\r\n\r\n", false, BodyFraming::Length, 5},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 9\r\n\r\n", false, BodyFraming::Chunked, 0},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n", false, BodyFraming::Chunked, 0},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", false, BodyFraming::UntilClose, 0},
        {"HTTP/1.1 200 OK\r\n\r\n", false, BodyFraming::UntilClose, 0},
        {"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n", true, BodyFraming::None, 0},
        {"HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n", false, BodyFraming::None, 0},
        {"HTTP/1.1 304 Not Modified\r\n\r\n", false, BodyFraming::None, 0},
    };
    for (const Case& c : cases) {
        TextSource source(c.head);
        const BodyFraming framing = FramingOf(ReadFinalResponseHead(source), c.headRequest);
        EXPECT_EQ(framing.kind, c.kind) << c.head;
        EXPECT_EQ(framing.length, c.length) << c.head;
    }
    // One past the 64-bit maximum, a sign, trailing junk, an empty value, values that differ
    // within one field or across two, and hex.
    for (const char* bad : {"Content-Length: 18446744073709551616", "Content-Length: -1", "Content-Length: 1x",
                            "Content-Length:", "Content-Length: 5, 6", "Content-Length: 5\r\nContent-Length: 6",
                            "Content-Length: 0x10"}) {
        TextSource source(std::string("HTTP/1.1 200 OK\r\n") + bad + "\r\n\r\n");
        // Reading the head works for all of these; only FramingOf refuses them.
        const ResponseHead head = ReadFinalResponseHead(source);
        EXPECT_EQ(ErrorOf([&] { FramingOf(head, false); }), ERROR_HTTP_INVALID_SERVER_RESPONSE) << bad;
    }
}

TEST(HttpBody, ContentLengthStopsAtTheLength) {
    // Framing by length stops after 11 bytes and leaves "EXTRA" in the source.
    EXPECT_EQ(ReadBody("HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello worldEXTRA"), "hello world");
    EXPECT_EQ(ReadBody("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nEXTRA"), "");
    // Cut short: the connection was lost.
    EXPECT_EQ(ErrorOf([] { ReadBody("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\nshort"); }),
              ERROR_INTERNET_CONNECTION_ABORTED);
}

TEST(HttpBody, UntilCloseAndNoBody) {
    // With no length and no chunking the body is every byte up to the end of the text, CRLFs
    // included.
    EXPECT_EQ(ReadBody("HTTP/1.0 200 OK\r\n\r\nall of it\r\nuntil the end"), "all of it\r\nuntil the end");
    EXPECT_EQ(ReadBody("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody", true), "");
}

TEST(HttpBody, ChunkedDecoding) {
    // Extensions after ';' are ignored, a chunk of size 1 holds a blank, blanks after the size "A"
    // are allowed, as are leading zeros well beyond 16 digits. The trailer after the 0 chunk is
    // read and dropped, and "NEXT" is left unread.
    EXPECT_EQ(ReadBody("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "5\r\nhello\r\n1;ext=\"x\"\r\n \r\nA  \r\n0123456789\r\n"
                       "00000000000000000000000000003\r\nabc\r\n0\r\nX-Trailer: t\r\n\r\nNEXT"),
              "hello 0123456789abc");
    // Bare LFs end the size lines and the chunks. The first chunk holds 0xc = 12 bytes,
    // "line\r\nline\r\n", and the "\n" after it ends the chunk.
    EXPECT_EQ(ReadBody("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nc\nline\r\nline\r\n\n0\n\n"),
              "line\r\nline\r\n");
    EXPECT_EQ(ReadBody("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"), "");
    // A large buffer takes at most one chunk per read; everything still arrives.
    EXPECT_EQ(
        ReadBody("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n", false, 4096),
        "abcdef");
}

TEST(HttpBody, MalformedChunksAreRefused) {
    const std::string head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    struct Case {
        std::string body;
        DWORD error;
    };
    const Case cases[] = {
        {"zz\r\nabc\r\n0\r\n\r\n", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"\r\nabc\r\n0\r\n\r\n", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"-3\r\nabc\r\n0\r\n\r\n", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"3x\r\nabc\r\n0\r\n\r\n", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"0x3\r\nabc\r\n0\r\n\r\n", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        // 17 hex digits: more than 64 bits.
        {"10000000000000000\r\nabc\r\n0\r\n\r\n", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"FFFFFFFFFFFFFFFFF\r\n", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        // A size line longer than the bound, even with a valid size in front.
        {"3;" + std::string(kMaxChunkSizeLine, 'e') + "\r\nabc\r\n0\r\n\r\n", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {std::string(kMaxChunkSizeLine * 4, '0'), ERROR_HTTP_INVALID_SERVER_RESPONSE},
        // The chunk holds more than its size says.
        {"3\r\nabcdef\r\n0\r\n\r\n", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        // Endless trailers.
        {"0\r\n" + std::string(kMaxTrailerBytes, 'T') + "\r\n\r\n", ERROR_HTTP_INVALID_SERVER_RESPONSE},
        // Cut off: inside a chunk, before the size line ends, before the trailers end.
        {"a\r\nabc", ERROR_INTERNET_CONNECTION_ABORTED},
        {"3\r\nabc\r\n1", ERROR_INTERNET_CONNECTION_ABORTED},
        {"3\r\nabc\r\n0\r\n", ERROR_INTERNET_CONNECTION_ABORTED},
        {"", ERROR_INTERNET_CONNECTION_ABORTED},
    };
    for (const Case& c : cases) {
        // A throw from either the head or the body comes out of ReadBody; ErrorOf takes its code.
        EXPECT_EQ(ErrorOf([&] { ReadBody(head + c.body); }), c.error) << c.body.substr(0, 40);
    }
}

TEST(HttpBody, ChunkSizes) {
    // Hex digits in either case, up to 16 of them (the 64-bit maximum); the size stops at blanks
    // or a ';' extension, as "1a ; name=value" gives 0x1a = 26.
    EXPECT_EQ(ParseChunkSize("0"), 0u);
    EXPECT_EQ(ParseChunkSize("fF"), 255u);
    EXPECT_EQ(ParseChunkSize("FFFFFFFFFFFFFFFF"), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(ParseChunkSize("1a ; name=value"), 26u);
}

}  // namespace
