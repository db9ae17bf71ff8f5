// The FTP reply reader over a connection whose server sent the input and
// closed: every reply it hands out is made of exactly the lines the server
// sent, in order, single or multi-line by the rules of RFC 959, and reading
// ends only in the errors a malformed reply or the closed stream give.
#include "inet/ftp_reply.h"
#include "fuzz_support.h"

#include <string>

namespace {

// The lines of the input that the reader has not handed out yet.
struct LineCursor {
    std::string lines;  // CrlfLines of the input
    size_t at = 0;

    std::string_view Next() {
        const size_t end = lines.find("\r\n", at);
        if (end == std::string::npos) return {};
        const std::string_view line(lines.data() + at, end - at);
        at = end + 2;
        return line;
    }
    size_t LinesLeft() const {
        size_t count = 0;
        for (size_t end = lines.find("\r\n", at); end != std::string::npos; end = lines.find("\r\n", end + 2)) ++count;
        return count;
    }
};

bool StartsWithCode(std::string_view line, int code) {
    return line.size() >= 3 && line.substr(0, 3) == std::to_string(code);
}

// A line that can open a reply: a code 100 to 599, then the end, a blank or "-".
bool OpensReply(std::string_view line) {
    if (line.size() < 3 || line[0] < '1' || line[0] > '5') return false;
    if (line[1] < '0' || line[1] > '9' || line[2] < '0' || line[2] > '9') return false;
    return line.size() == 3 || line[3] == ' ' || line[3] == '-';
}

// A reply taken from the reader: its lines, joined by CR LF, are the next
// lines the server sent; it ends at the first line of its own code and a
// blank (or the code alone).
void CheckReply(const inet::FtpReply& reply, LineCursor& cursor) {
    FUZZ_CHECK(reply.code >= 100 && reply.code < 600, reply.text);
    FUZZ_CHECK(StartsWithCode(reply.text, reply.code), reply.text);
    const bool multiLine = reply.text.size() > 3 && reply.text[3] == '-';
    FUZZ_CHECK(multiLine || reply.text.size() == 3 || reply.text[3] == ' ', reply.text);
    FUZZ_CHECK(reply.text.size() <= inet::kMaxReplyBytes + inet::kMaxReplyLine + 2, reply.text.substr(0, 200));

    std::string sent(cursor.Next());
    size_t lines = 1;
    std::string_view last = reply.text;
    while (multiLine && sent.size() < reply.text.size()) {
        const std::string_view line = cursor.Next();
        sent.append("\r\n").append(line);
        last = line;
        ++lines;
    }
    FUZZ_CHECK(sent == reply.text, "reply: " + reply.text + "\nsent:  " + sent);
    FUZZ_CHECK(lines <= inet::kMaxReplyLines, reply.text.substr(0, 200));
    if (multiLine) {
        FUZZ_CHECK(lines >= 2 && StartsWithCode(last, reply.code) && (last.size() == 3 || last[3] == ' '), reply.text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::optional<inet::Socket> socket = fuzz::ServedSocket(input);
    if (!socket) return -1;
    inet::BufferedReader reader(*socket);
    LineCursor cursor{fuzz::CrlfLines(input)};
    for (;;) {
        try {
            CheckReply(inet::ReadReply(reader, inet::Millis(1000)), cursor);
        } catch (const inet::NetError& e) {
            // Refused (12003) or the end of what the server sent (12030); a
            // time-out would mean the reader waited for bytes that had come.
            if (e.code() == ERROR_INTERNET_EXTENDED_ERROR) {
                // Only a line that cannot open a reply, or a reply of too many lines.
                const size_t left = cursor.LinesLeft();
                FUZZ_CHECK(!OpensReply(cursor.Next()) || left >= inet::kMaxReplyLines, e.what());
            } else {
                FUZZ_CHECK(e.code() == ERROR_INTERNET_CONNECTION_ABORTED, e.what());
            }
            return 0;
        }
    }
}
