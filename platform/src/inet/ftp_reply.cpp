// ftp_reply.cpp - reading FTP replies and formatting commands.
#include "ftp_reply.h"

namespace inet {

namespace {

// The code of a line that starts "ddd" with a first digit 1 to 5, else 0.
int LineCode(std::string_view line) {
    if (line.size() < 3) return 0;
    for (int i = 0; i < 3; ++i) {
        if (line[i] < '0' || line[i] > '9') return 0;
    }
    const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    return code >= 100 && code < 600 ? code : 0;
}

// A line that ends a reply of this code: "ddd text" or just "ddd".
bool IsLastLine(std::string_view line, int code) {
    return LineCode(line) == code && (line.size() == 3 || line[3] == ' ');
}

}  // namespace

FtpReply ReadReply(BufferedReader& reader, Millis timeout) {
    FtpReply reply;
    // However it trickles in, the reply is whole within a bound.
    const SteadyClock::time_point deadline = WholeReadDeadline(timeout);
    std::string first = reader.ReadLine(kMaxReplyLine, timeout, deadline);
    reply.code = LineCode(first);
    if (reply.code == 0 || (first.size() > 3 && first[3] != ' ' && first[3] != '-')) {
        throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "malformed reply: " + Shown(first));
    }
    const bool multiLine = first.size() > 3 && first[3] == '-';
    reply.text = std::move(first);
    if (!multiLine) return reply;

    for (size_t lines = 1;; ++lines) {
        if (lines >= kMaxReplyLines || reply.text.size() > kMaxReplyBytes) {
            throw NetError(ERROR_INTERNET_EXTENDED_ERROR, "reply too long");
        }
        std::string line = reader.ReadLine(kMaxReplyLine, timeout, deadline);
        reply.text += "\r\n";
        reply.text += line;
        if (IsLastLine(line, reply.code)) return reply;
    }
}

bool HasControlBytes(std::string_view text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 32) return true;
    }
    return false;
}

bool DependsOnCurrentFolder(std::string_view verb, std::string_view argument) {
    static constexpr std::string_view kAboutTheConnection[] = {
        "USER", "PASS", "ACCT", "FEAT", "SYST", "TYPE", "MODE", "STRU", "PASV", "EPSV", "PORT", "EPRT",
        "REST", "ABOR", "QUIT", "NOOP", "OPTS", "AUTH", "PBSZ", "PROT", "CCC",  "HELP", "ALLO", "CLNT"};
    for (std::string_view known : kAboutTheConnection) {
        if (verb == known) return false;
    }
    if (verb == "SITE") return true;
    if (verb == "LIST" || verb == "NLST") {
        // "-a /path": options come first, each a word of its own.
        while (argument.size() > 1 && argument[0] == '-') {
            const size_t blank = argument.find(' ');
            argument = blank == std::string_view::npos ? std::string_view() : argument.substr(blank + 1);
        }
    }
    return argument.empty() || argument[0] != '/';
}

std::string FormatCommand(std::string_view verb, std::string_view argument) {
    if (HasControlBytes(argument)) {
        throw NetError(ERROR_INVALID_NAME, "control character in the argument of " + std::string(verb));
    }
    std::string line(verb);
    if (!argument.empty()) {
        line += ' ';
        line += argument;
    }
    line += "\r\n";
    return line;
}

// The folder inside the quotes of a 257 reply, with doubled quotes undone.
std::string QuotedPath(const std::string& reply) {
    const size_t open = reply.find('"');
    if (open == std::string::npos) {
        const size_t text = reply.find(' ');
        return text == std::string::npos ? std::string() : reply.substr(text + 1, reply.find('\r') - text - 1);
    }
    std::string path;
    for (size_t i = open + 1; i < reply.size(); ++i) {
        if (reply[i] != '"') {
            path += reply[i];
        } else if (i + 1 < reply.size() && reply[i + 1] == '"') {
            path += '"';
            ++i;
        } else {
            break;
        }
    }
    return path;
}

}  // namespace inet
