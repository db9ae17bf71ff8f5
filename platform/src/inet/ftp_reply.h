// ftp_reply.h - the command and reply layer of FTP: commands formatted
// safely, replies read per RFC 959 (multi-line included) within fixed bounds.
#pragma once

#include "socket.h"

#include <string>
#include <string_view>

namespace inet {

// Bounds that keep a hostile server from exhausting memory or looping us.
constexpr size_t kMaxReplyLine = 64 * 1024;     // one line of a reply or listing
constexpr size_t kMaxReplyLines = 4096;         // lines of one multi-line reply
constexpr size_t kMaxReplyBytes = 1024 * 1024;  // all lines of one reply
constexpr int kMaxPreliminaryReplies = 16;      // 1xx replies before a final one

struct FtpReply {
    int code = 0;
    std::string text;  // every line, joined by CR LF, codes included

    bool Preliminary() const { return code >= 100 && code < 200; }
    bool Complete() const { return code >= 200 && code < 300; }
    bool Intermediate() const { return code >= 300 && code < 400; }
    bool Negative() const { return code >= 400; }
};

// How much of a server's text our own error messages quote.
constexpr size_t kMaxQuotedReply = 200;

// A server's text for an error of our own, cut to a readable length.
inline std::string Shown(std::string_view text) { return std::string(text.substr(0, kMaxQuotedReply)); }
inline std::string Shown(const FtpReply& reply) { return Shown(reply.text); }

// Reads one whole reply. Throws NetError: the reader's errors, and
// ERROR_INTERNET_EXTENDED_ERROR for a reply that is malformed or too long.
FtpReply ReadReply(BufferedReader& reader, Millis timeout);

// True when text holds CR, LF, NUL or another byte below 32.
bool HasControlBytes(std::string_view text);

// "VERB argument" with its CR LF (the argument may be empty). Throws NetError
// ERROR_INVALID_NAME when the argument holds control bytes.
std::string FormatCommand(std::string_view verb, std::string_view argument);

// Whether what the command does may depend on the connection's current
// folder: a relative or missing path (PWD, a LIST of the current folder),
// or a verb whose argument is not known to be a path (SITE). Commands about
// the connection itself (TYPE, EPSV, QUIT...) and those naming an absolute
// path (a LIST's options before it are skipped) do not.
bool DependsOnCurrentFolder(std::string_view verb, std::string_view argument);

// The folder inside the quotes of a 257 reply (PWD, MKD), with doubled
// quotes undone; without quotes, the text after the code.
std::string QuotedPath(const std::string& reply);

}  // namespace inet
