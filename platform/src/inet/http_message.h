// http_message.h - HTTP/1.1 messages as bytes: building a request, reading a
// response's status line and headers, and decoding its body (Content-Length,
// chunked, or until the server closes). Nothing here touches a socket: the
// bytes come from a ByteSource, so the rules can be checked on plain text.
//
// Every malformed or oversized piece of a response throws
// NetError(ERROR_HTTP_INVALID_SERVER_RESPONSE); a response cut short throws
// NetError(ERROR_INTERNET_CONNECTION_ABORTED).
#pragma once

#include "socket.h"
#include "base/text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace inet::http {

// Limits that keep a hostile server from exhausting memory.
constexpr size_t kMaxHeadBytes = 64 * 1024;     // status line and headers of one response
constexpr size_t kMaxChunkSizeLine = 1024;      // "1a2b;ext=..." of one chunk
constexpr size_t kMaxTrailerBytes = 64 * 1024;  // trailer fields after the last chunk
constexpr int kMaxInterimResponses = 16;        // "100 Continue" and the like before the real one

// Where the response's bytes come from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // One line without its ending (CR LF or LF). Throws 12152 when it is longer
    // than maxLen, 12030 when the stream ends first.
    virtual std::string ReadLine(size_t maxLen) = 0;
    // Up to n bytes; 0 at the end of the stream.
    virtual size_t ReadSome(void* buf, size_t n) = 0;
};

// A ByteSource over a socket's buffered reader with a no-progress time-out.
class SocketSource : public ByteSource {
public:
    // Lines must be whole by deadline; bytes have only the time-out.
    SocketSource(BufferedReader& reader, Millis timeout,
                 SteadyClock::time_point deadline = SteadyClock::time_point::max())
        : m_reader(&reader), m_timeout(timeout), m_deadline(deadline) {}
    std::string ReadLine(size_t maxLen) override;
    size_t ReadSome(void* buf, size_t n) override;

private:
    BufferedReader* m_reader;
    Millis m_timeout;
    SteadyClock::time_point m_deadline;
};

// A ByteSource for a response body, which must keep the pace of pace: a
// body that trickles ends with 12002, as an FTP data connection does. Each
// line (chunk sizes, trailers) must also be whole within kWholeReadTimeouts
// time-outs, since one line is read in one go.
class BodySource : public ByteSource {
public:
    BodySource(BufferedReader& reader, Millis timeout, DataPace& pace)
        : m_reader(&reader), m_timeout(timeout), m_pace(&pace) {}
    std::string ReadLine(size_t maxLen) override;
    size_t ReadSome(void* buf, size_t n) override;

private:
    void KeepPace(SteadyClock::time_point began, size_t n);

    BufferedReader* m_reader;
    Millis m_timeout;
    DataPace* m_pace;
};

using HeaderField = std::pair<std::string, std::string>;

// Case-insensitive equality of ASCII names (field names, schemes).
using base::EqualsNoCase;
// True for a blank, CR, LF or another control byte.
bool IsBlankOrControl(char c);
// The text without blanks and control bytes (line ends too) at either end.
std::string_view TrimBlanksAndControls(std::string_view s);
// True for a field name made of token characters only.
bool IsToken(std::string_view s);
// True when the text holds CR, LF, NUL or another control byte (HTAB excepted).
bool HasControlChars(std::string_view s);

// The header fields of a request, in order, with the add modes of
// AddRequestHeaders.
class RequestHeaders {
public:
    // Applies "Name: value" lines (separated by CR LF or LF) in one mode:
    // HTTP_ADDREQ_FLAG_ADD_IF_NEW, HTTP_ADDREQ_FLAG_ADD (also for no mode),
    // HTTP_ADDREQ_FLAG_REPLACE (an empty value removes; with ADD a missing field
    // is added). False when a line is malformed or the mode refuses a line;
    // the lines before it stay applied.
    bool Apply(std::string_view text, DWORD flags);
    void Set(std::string name, std::string value);  // replaces or adds one field
    const std::string* Find(std::string_view name) const;
    const std::vector<HeaderField>& Fields() const { return m_fields; }

private:
    bool ApplyLine(std::string_view line, DWORD flags);
    std::vector<HeaderField> m_fields;
};

// "GET /object HTTP/1.1\r\n" followed by the fields and an empty line.
std::string BuildRequest(std::string_view verb, std::string_view target, std::string_view version,
                         const RequestHeaders& headers);
// The value of the Host field: the name (bracketed when it is an IPv6
// address) and the port unless it is the default one.
std::string HostFieldValue(std::string_view host, uint16_t port, uint16_t defaultPort);
// The request target for an object name: "/" for none, a leading "/" added,
// blanks and bytes above 127 percent-encoded. nullopt when it holds control bytes.
std::optional<std::string> RequestTarget(std::string_view object);

// The status line and headers of one response.
struct ResponseHead {
    std::string version;  // "HTTP/1.1"
    DWORD status = 0;
    std::string raw;  // status line and fields as received, each ending in CR LF, then CR LF
    std::vector<HeaderField> fields;

    const std::string* Find(std::string_view name) const;
};

// "HTTP/1.1 200 OK" into version and status; throws 12152 when malformed.
void ParseStatusLine(std::string_view line, ResponseHead& head);
// Reads one response head; throws 12152 when it is malformed, exceeds
// kMaxHeadBytes, or the stream ends before it is complete.
ResponseHead ReadResponseHead(ByteSource& source);
// Reads heads until one that is not an interim (1xx) response.
ResponseHead ReadFinalResponseHead(ByteSource& source);

// How the body of a response is delimited.
struct BodyFraming {
    enum Kind { None, Length, Chunked, UntilClose } kind = None;
    uint64_t length = 0;  // for Length
};
BodyFraming FramingOf(const ResponseHead& head, bool requestWasHead);

// Hands out the body's bytes, decoding the framing.
class BodyReader {
public:
    explicit BodyReader(BodyFraming framing);
    // Up to n bytes of body (fewer only at a chunk's end or as the stream
    // delivers them); 0 at the end of the body.
    size_t Read(ByteSource& source, void* buf, size_t n);
    bool Done() const { return m_state == State::Done; }

private:
    enum class State { Data, ChunkSize, ChunkEnd, Trailers, Done };
    void ReadChunkSize(ByteSource& source);
    void ReadChunkEnd(ByteSource& source);
    void ReadTrailers(ByteSource& source);

    BodyFraming::Kind m_kind;
    State m_state;
    uint64_t m_left = 0;  // bytes left in the body (Length) or the current chunk
};

// The hexadecimal size at the start of a chunk-size line (extensions after
// ";" ignored); throws 12152 when it is missing, malformed or overflows.
uint64_t ParseChunkSize(std::string_view line);

}  // namespace inet::http
