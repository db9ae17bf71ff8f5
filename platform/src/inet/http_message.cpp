// http_message.cpp - building requests and reading responses (RFC 7230 framing).
#include "http_message.h"

#include <win/afxinet.h>

#include <algorithm>
#include <cctype>
#include <limits>

namespace inet::http {

namespace {

// Every malformed-response failure in this file ends here, under one error code with its own
// explanation appended, so callers can tell a bad server from a timeout or a closed connection.
[[noreturn]] void ThrowInvalid(const std::string& what) {
    throw NetError(ERROR_HTTP_INVALID_SERVER_RESPONSE, "invalid server response: " + what);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Strips only spaces and tabs. Control bytes are rejected separately, not trimmed away.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits "Name: value"; false when the name is not a token.
bool SplitField(std::string_view line, std::string_view& name, std::string_view& value) {
    // The name runs to the first colon and is not trimmed, so "Name : v" fails the token check.
    // The value keeps any later colons, so "Host: a:80" gives "a:80".
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    name = line.substr(0, colon);
    value = TrimBlanks(line.substr(colon + 1));
    return IsToken(name);
}

// Case-insensitive and first match wins. The pointer goes into the vector, so adding fields later
// invalidates it.
const std::string* FindField(const std::vector<HeaderField>& fields, std::string_view name) {
    for (const HeaderField& f : fields) {
        if (EqualsNoCase(f.first, name)) return &f.second;
    }
    return nullptr;
}

// A decimal Content-Length value; a list of equal values ("42, 42") counts as one.
uint64_t ParseContentLength(std::string_view text, std::optional<uint64_t> previous) {
    // previous carries the value of earlier Content-Length fields, so two fields saying 42 and 43
    // conflict just as "42, 43" does.
    std::optional<uint64_t> result = previous;
    size_t pos = 0;
    // The <= lets a final empty item be seen: "42," and an empty value both throw "empty
    // Content-Length". After the last item pos becomes size + 1 and the loop ends. Since the loop
    // runs at least once and either sets result or throws, *result below is always set.
    while (pos <= text.size()) {
        const size_t comma = std::min(text.find(',', pos), text.size());
        const std::string_view item = TrimBlanks(text.substr(pos, comma - pos));
        if (item.empty()) ThrowInvalid("empty Content-Length");
        uint64_t value = 0;
        for (char c : item) {
            if (!IsDigit(c)) ThrowInvalid("Content-Length is not a number");
            const auto digit = static_cast<uint64_t>(c - '0');
            // Checked before multiplying: with a value of 1844674407370955161, a digit of 5 passes
            // and 6 throws, because the result would pass 2^64 - 1.
            if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) ThrowInvalid("Content-Length overflows");
            value = value * 10 + digit;
        }
        if (result && *result != value) ThrowInvalid("conflicting Content-Length values");
        result = value;
        pos = comma + 1;
    }
    return *result;
}

// The last transfer coding named by the Transfer-Encoding fields.
std::string_view LastTransferCoding(const ResponseHead& head) {
    // Takes the text after the last comma of each field, without its ";" parameters, and a later
    // field overrides an earlier one. "gzip, chunked" gives "chunked". In "chunked," the empty
    // last item leaves last as it was.
    std::string_view last;
    for (const HeaderField& f : head.fields) {
        if (!EqualsNoCase(f.first, "Transfer-Encoding")) continue;
        std::string_view value = f.second;
        const size_t comma = value.rfind(',');
        if (comma != std::string_view::npos) value.remove_prefix(comma + 1);
        value = TrimBlanks(value.substr(0, std::min(value.find(';'), value.size())));
        if (!value.empty()) last = value;
    }
    return last;
}

bool HasField(const ResponseHead& head, std::string_view name) { return FindField(head.fields, name) != nullptr; }

}  // namespace

// ---- Character classes ----

bool IsBlankOrControl(char c) {
    // Space, every byte below 0x20 and DEL count; bytes of 0x80 and above do not.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
}

std::string_view TrimBlanksAndControls(std::string_view s) {
    while (!s.empty() && IsBlankOrControl(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlankOrControl(s.back())) s.remove_suffix(1);
    return s;
}

bool IsToken(std::string_view s) {
    // These specials plus letters and digits form the RFC 7230 token characters. An empty string
    // is never a token.
    static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || kSpecials.find(c) != std::string_view::npos;
    });
}

bool HasControlChars(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        // A tab is allowed because header values may hold one. CR and LF count as control bytes,
        // so no value can start a header line of its own.
        return (u < 0x20 && c != '\t') || u == 0x7F;
    });
}

// ---- SocketSource ----

std::string SocketSource::ReadLine(size_t maxLen) {
    try {
        return m_reader->ReadLine(maxLen, m_timeout, m_deadline);
    } catch (const NetError& e) {
        // The reader's ERROR_INTERNET_EXTENDED_ERROR is rethrown as an invalid server response
        // with the same text. Every other failure passes unchanged.
        if (e.code() == ERROR_INTERNET_EXTENDED_ERROR) ThrowInvalid(e.what());
        throw;
    }
}

// Only the per-read timeout applies here. Lines also carry the deadline for the whole read.
size_t SocketSource::ReadSome(void* buf, size_t n) { return m_reader->ReadSome(buf, n, m_timeout); }

std::string BodySource::ReadLine(size_t maxLen) {
    const auto began = SteadyClock::now();
    // Each body line gets its own whole-line deadline. Its bytes, counting two for the line
    // ending, then go to the pace check like any other read.
    std::string line = SocketSource(*m_reader, m_timeout, WholeReadDeadline(m_timeout)).ReadLine(maxLen);
    KeepPace(began, line.size() + 2);  // with its ending
    return line;
}

size_t BodySource::ReadSome(void* buf, size_t n) {
    const auto began = SteadyClock::now();
    const size_t got = m_reader->ReadSome(buf, n, m_timeout);
    KeepPace(began, got);
    return got;
}

void BodySource::KeepPace(SteadyClock::time_point began, size_t n) {
    // The pace object lives outside this source, so the rate is judged across every read of the
    // body, not per call.
    if (!m_pace->Keep(began, n, m_timeout))
        throw NetError(ERROR_INTERNET_TIMEOUT, "the response body moves too slowly");
}

// ---- Requests ----

bool RequestHeaders::Apply(std::string_view text, DWORD flags) {
    // Lines split at LF, lose one trailing CR, and empty lines are skipped, so "A: 1\r\n\r\nB: 2"
    // applies A and B. The first bad line stops the loop, but lines before it stay applied.
    while (!text.empty()) {
        const size_t lf = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(std::min(lf + 1, text.size()));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        if (!ApplyLine(line, flags)) return false;
    }
    return true;
}

bool RequestHeaders::ApplyLine(std::string_view line, DWORD flags) {
    std::string_view name;
    std::string_view value;
    if (HasControlChars(line) || !SplitField(line, name, value)) return false;
    auto existing = std::find_if(m_fields.begin(), m_fields.end(),
                                 [&](const HeaderField& f) { return EqualsNoCase(f.first, name); });
    const bool found = existing != m_fields.end();

    // With REPLACE: an empty value removes every field of that name, and a value replaces only the
    // first match. A missing name is added only when ADD is also set and the value is not empty.
    if (flags & HTTP_ADDREQ_FLAG_REPLACE) {
        if (found && value.empty()) {
            std::erase_if(m_fields, [&](const HeaderField& f) { return EqualsNoCase(f.first, name); });
        } else if (found) {
            existing->second.assign(value);
        } else if ((flags & HTTP_ADDREQ_FLAG_ADD) && !value.empty()) {
            m_fields.emplace_back(std::string(name), std::string(value));
        } else {
            return value.empty();  // removing what is not there is no failure
        }
        return true;
    }
    // Without REPLACE the line is appended even when the name is already there, unless ADD_IF_NEW
    // forbids duplicates.
    if ((flags & HTTP_ADDREQ_FLAG_ADD_IF_NEW) && found) return false;
    m_fields.emplace_back(std::string(name), std::string(value));
    return true;
}

void RequestHeaders::Set(std::string name, std::string value) {
    // Any earlier fields of that name go first, so exactly one remains and it moves to the end.
    std::erase_if(m_fields, [&](const HeaderField& f) { return EqualsNoCase(f.first, name); });
    m_fields.emplace_back(std::move(name), std::move(value));
}

const std::string* RequestHeaders::Find(std::string_view name) const { return FindField(m_fields, name); }

// Nothing is checked here: verb, target, version and headers must already be validated. The text
// ends with the empty line, and any body is appended by the caller.
std::string BuildRequest(std::string_view verb, std::string_view target, std::string_view version,
                         const RequestHeaders& headers) {
    std::string text;
    text.append(verb).append(" ").append(target).append(" ").append(version).append("\r\n");
    for (const HeaderField& f : headers.Fields()) text.append(f.first).append(": ").append(f.second).append("\r\n");
    text.append("\r\n");
    return text;
}

std::string HostFieldValue(std::string_view host, uint16_t port, uint16_t defaultPort) {
    // Expects a non-empty host, since front() is read. A bare IPv6 address gets brackets and a
    // default port is omitted: ("::1", 8080, 80) gives "[::1]:8080", and ("a.b", 443, 443) gives
    // "a.b".
    std::string value = host.find(':') != std::string_view::npos && host.front() != '[' ? "[" + std::string(host) + "]"
                                                                                        : std::string(host);
    if (port != defaultPort) value += ":" + std::to_string(port);
    return value;
}

std::optional<std::string> RequestTarget(std::string_view object) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string target;
    // An empty object or one without a leading slash gets "/" in front: "" gives "/", and "x"
    // gives "/x".
    if (object.empty() || object.front() != '/') target = "/";
    for (char c : object) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return std::nullopt;
        // A space and bytes of 0x80 and above become %XX from their two nibbles: "a b" gives
        // "/a%20b" and byte 0xC3 gives "%C3". An existing "%" passes as is, so escapes already in
        // the object are kept.
        if (u == ' ' || u >= 0x80) {
            target += '%';
            target += kHex[u >> 4];
            target += kHex[u & 0xF];
        } else {
            target += c;
        }
    }
    return target;
}

// ---- Response head ----

const std::string* ResponseHead::Find(std::string_view name) const { return FindField(fields, name); }

void ParseStatusLine(std::string_view line, ResponseHead& head) {
    // "HTTP/" DIGIT "." DIGIT SP 3DIGIT [SP reason]
    const bool shaped = line.size() >= 12 && line.substr(0, 5) == "HTTP/" && IsDigit(line[5]) && line[6] == '.' &&
                        IsDigit(line[7]) && line[8] == ' ' && IsDigit(line[9]) && IsDigit(line[10]) &&
                        IsDigit(line[11]) && (line.size() == 12 || line[12] == ' ');
    // A status beginning with 0 is refused, while 100 to 999 pass. The reason phrase is checked
    // only for control bytes and then ignored. "HTTP/1.1 404 Not Found" gives version "HTTP/1.1"
    // and status 404.
    if (!shaped || line[9] == '0' || HasControlChars(line)) ThrowInvalid("bad status line");
    head.version.assign(line.substr(0, 8));
    head.status = static_cast<DWORD>((line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0'));
}

ResponseHead ReadResponseHead(ByteSource& source) {
    ResponseHead head;
    // One budget covers the status line and every header line of this head.
    size_t budget = kMaxHeadBytes;
    // Each line costs its length and its CR LF against the budget.
    auto nextLine = [&]() {
        if (budget < 2) ThrowInvalid("response headers too long");
        std::string line;
        try {
            // ReadLine gets budget - 2, so a line plus its CR LF never exceeds what remains. raw
            // stores each line followed by CR LF.
            line = source.ReadLine(budget - 2);
        } catch (const NetError& e) {
            // A close in the middle of the head is a malformed response rather than a transport
            // failure.
            if (e.code() == ERROR_INTERNET_CONNECTION_ABORTED) ThrowInvalid("connection closed inside the headers");
            throw;
        }
        budget -= line.size() + 2;
        head.raw.append(line).append("\r\n");
        return line;
    };

    ParseStatusLine(nextLine(), head);
    for (;;) {
        const std::string line = nextLine();
        if (line.empty()) break;
        if (HasControlChars(line)) ThrowInvalid("control character in a header");
        if (IsBlank(line.front())) {  // an obsolete folded continuation
            if (head.fields.empty()) ThrowInvalid("continuation before the first header");
            // The fold is one blank between the parts; a part of blanks only
            // adds nothing, so a value never begins or ends with a blank.
            const std::string_view more = TrimBlanks(line);
            std::string& value = head.fields.back().second;
            // A fold joins with one blank: "X: a" followed by "\t b" gives "a b", and a blank-only
            // continuation adds nothing.
            if (!more.empty()) value.append(value.empty() ? "" : " ").append(more);
            continue;
        }
        std::string_view name;
        std::string_view value;
        if (!SplitField(line, name, value)) ThrowInvalid("malformed header line");
        head.fields.emplace_back(std::string(name), std::string(value));
    }
    return head;
}

ResponseHead ReadFinalResponseHead(ByteSource& source) {
    // Reads up to kMaxInterimResponses + 1 heads. Each starts with a fresh budget and raw text, so
    // the interim heads are discarded.
    for (int i = 0; i <= kMaxInterimResponses; ++i) {
        ResponseHead head = ReadResponseHead(source);
        // 101 switches protocols and is final; other 1xx precede the real answer.
        if (head.status >= 200 || head.status == 101) return head;
    }
    ThrowInvalid("too many interim responses");
}

// ---- Body ----

BodyFraming FramingOf(const ResponseHead& head, bool requestWasHead) {
    // No body follows a response to HEAD, a 1xx, a 204 or a 304, whatever their headers say.
    if (requestWasHead || head.status < 200 || head.status == 204 || head.status == 304) return {};
    // Transfer-Encoding outranks Content-Length. Only a last coding of chunked gives chunked
    // framing; any other coding means reading until the server closes.
    if (HasField(head, "Transfer-Encoding")) {
        if (EqualsNoCase(LastTransferCoding(head), "chunked")) return {BodyFraming::Chunked, 0};
        return {BodyFraming::UntilClose, 0};
    }
    std::optional<uint64_t> length;
    for (const HeaderField& f : head.fields) {
        if (EqualsNoCase(f.first, "Content-Length")) length = ParseContentLength(f.second, length);
    }
    if (length) return {BodyFraming::Length, *length};
    return {BodyFraming::UntilClose, 0};
}

uint64_t ParseChunkSize(std::string_view line) {
    size_t i = 0;
    uint64_t size = 0;
    for (; i < line.size() && std::isxdigit(static_cast<unsigned char>(line[i])); ++i) {
        // Checked before the shift: a size above 2^60 - 1 would lose its top bits when moved four
        // places.
        if (size > (std::numeric_limits<uint64_t>::max() >> 4)) ThrowInvalid("chunk size overflows");
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
        size = (size << 4) | static_cast<uint64_t>(IsDigit(c) ? c - '0' : c - 'a' + 10);
    }
    if (i == 0) ThrowInvalid("chunk size missing");
    // Leading blanks give "chunk size missing". After the hex digits only blanks or a ";"
    // extension, which is ignored, may follow: "1A;x=y" gives 26.
    const std::string_view rest = TrimBlanks(line.substr(i));
    if (!rest.empty() && rest.front() != ';') ThrowInvalid("malformed chunk size");
    return size;
}

BodyReader::BodyReader(BodyFraming framing) : m_kind(framing.kind) {
    switch (framing.kind) {
        case BodyFraming::None:
            m_state = State::Done;
            break;
        case BodyFraming::Length:
            m_left = framing.length;
            // A Content-Length of 0 is done at once, so no read is attempted.
            m_state = m_left == 0 ? State::Done : State::Data;
            break;
        case BodyFraming::Chunked:
            m_state = State::ChunkSize;
            break;
        case BodyFraming::UntilClose:
            m_state = State::Data;
            break;
    }
}

size_t BodyReader::Read(ByteSource& source, void* buf, size_t n) {
    // Zero is returned without touching the state, so a 0 result alone does not mean the body
    // ended; Done() tells that.
    if (n == 0) return 0;
    // Control lines are consumed until data or the end. For "5\r\nhello\r\n0\r\n\r\n": size 5,
    // five data bytes, the empty chunk end, size 0, the trailers, then Done.
    for (;;) {
        switch (m_state) {
            case State::Done:
                return 0;
            case State::ChunkSize:
                ReadChunkSize(source);
                continue;
            case State::ChunkEnd:
                ReadChunkEnd(source);
                continue;
            case State::Trailers:
                ReadTrailers(source);
                continue;
            case State::Data:
                break;
        }
        // With no declared length, a clean close is the normal end of the body.
        if (m_kind == BodyFraming::UntilClose) {
            const size_t got = source.ReadSome(buf, n);
            if (got == 0) m_state = State::Done;
            return got;
        }
        // Capping at m_left keeps the read from taking bytes past the framed body or past the
        // current chunk.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(n, m_left));
        const size_t got = source.ReadSome(buf, want);
        // A close before the declared length or chunk is complete aborts the body. At most one
        // ReadSome worth is returned, which can be less than n.
        if (got == 0) throw NetError(ERROR_INTERNET_CONNECTION_ABORTED, "connection closed inside the body");
        m_left -= got;
        if (m_left == 0) m_state = m_kind == BodyFraming::Chunked ? State::ChunkEnd : State::Done;
        return got;
    }
}

void BodyReader::ReadChunkSize(ByteSource& source) {
    m_left = ParseChunkSize(source.ReadLine(kMaxChunkSizeLine));
    m_state = m_left == 0 ? State::Trailers : State::Data;
}

void BodyReader::ReadChunkEnd(ByteSource& source) {
    // The line after the chunk data may hold nothing, so any extra byte means the chunk was longer
    // than its size.
    if (!source.ReadLine(0).empty()) ThrowInvalid("chunk longer than its size");
    m_state = State::ChunkSize;
}

void BodyReader::ReadTrailers(ByteSource& source) {
    size_t budget = kMaxTrailerBytes;
    for (;;) {
        // Trailer lines are read and discarded. The final empty line is read with whatever budget
        // remains.
        const std::string line = source.ReadLine(budget);
        if (line.empty()) break;
        budget -= std::min(budget, line.size() + 2);
        if (budget == 0) ThrowInvalid("trailers too long");
    }
    m_state = State::Done;
}

}  // namespace inet::http
