// fuzz_support.h - what the fuzz targets share: a check that stops the run
// with its reason, and a socket that delivers a given text as a server would.
#pragma once

#include "inet/socket.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void Fail(const char* condition, const char* file, int line, std::string_view detail) {
    std::fprintf(stderr, "%s:%d: property failed: %s\n  %.*s\n", file, line, condition, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

// A property of the code under test; a failed one is a finding, as a crash is.
#define FUZZ_CHECK(condition, detail)                                             \
    do {                                                                          \
        if (!(condition)) ::fuzz::Fail(#condition, __FILE__, __LINE__, (detail)); \
    } while (0)

// The most a served socket takes: everything must fit the socket's buffer,
// since nobody reads while it is written.
constexpr size_t kMaxServed = 64 * 1024;

// The reading end of a connection whose peer sent exactly these bytes and
// closed, as a server that said this and hung up. Empty when the bytes do
// not fit or the socket could not be made.
inline std::optional<inet::Socket> ServedSocket(std::string_view bytes) {
    if (bytes.size() > kMaxServed) return std::nullopt;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return std::nullopt;
    inet::Socket reader(fds[0]);
    inet::Socket server(fds[1]);
    try {
        server.WriteAll(bytes.data(), bytes.size(), inet::Millis(0));
    } catch (const inet::NetError&) {
        return std::nullopt;
    }
    return reader;
}

// How many bytes the server sent that neither the socket's reader took from
// it nor the buffered reader handed out.
inline size_t Unread(const inet::Socket& socket, const inet::BufferedReader& reader) {
    int pending = 0;
    if (::ioctl(socket.fd(), FIONREAD, &pending) != 0) pending = 0;
    return static_cast<size_t>(pending) + reader.Buffered().size();
}

// The lines of a text as a line reader takes them: each ends at LF, and a CR
// before the LF belongs to the ending. A last line without LF is left out
// (a reader sees the end of the stream instead).
inline std::string CrlfLines(std::string_view text) {
    std::string out;
    for (size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n')) {
        std::string_view line = text.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        out.append(line).append("\r\n");
        text.remove_prefix(lf + 1);
    }
    return out;
}

}  // namespace fuzz
