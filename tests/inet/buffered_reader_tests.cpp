// BufferedReader over a real socket: lines and bytes in any mix come out in
// the order they were sent, whatever sizes the reads ask for.
#include "inet/socket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr inet::Millis kTimeout{5000};

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 % 251);
    return s;
}

// Sends pieces from one end of a socket pair, a pause between them so that
// each arrives on its own, and closes it; the other end reads.
class Pair {
public:
    explicit Pair(std::vector<std::string> pieces) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
        reading = inet::Socket(fds[0]);
        m_writer = std::thread([fd = fds[1], pieces = std::move(pieces)] {
            inet::Socket out(fd);
            for (const std::string& piece : pieces) {
                out.WriteAll(piece.data(), piece.size(), kTimeout);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~Pair() { m_writer.join(); }
    inet::Socket reading;

private:
    std::thread m_writer;
};

std::string ReadBytes(inet::BufferedReader& reader, size_t total, size_t piece) {
    std::string out;
    std::string buf(piece, '\0');
    while (out.size() < total) {
        const size_t got = reader.ReadSome(buf.data(), std::min(piece, total - out.size()), kTimeout);
        if (got == 0) break;
        out.append(buf.data(), got);
    }
    return out;
}

TEST(BufferedReader, LinesAndBytesInOrderForEveryReadSize) {
    const std::string body = Pattern(300000), tail = Pattern(70000);
    for (const size_t piece : {size_t{1}, size_t{4096}, size_t{65535}, size_t{65536}, size_t{200000}}) {
        SCOPED_TRACE(piece);
        // The first line arrives alone: the buffer is empty but not reset when the bytes come.
        Pair pair({"200 first\r\n", body + "\r\nnext line\n" + tail});
        inet::BufferedReader reader(pair.reading);
        EXPECT_EQ(reader.ReadLine(100, kTimeout), "200 first");
        EXPECT_TRUE(ReadBytes(reader, body.size(), piece) == body);
        EXPECT_EQ(reader.ReadLine(100, kTimeout), "");
        EXPECT_EQ(reader.ReadLine(100, kTimeout), "next line");
        EXPECT_TRUE(ReadBytes(reader, tail.size() + 1, piece) == tail);
        char c;
        EXPECT_EQ(reader.ReadSome(&c, 1, kTimeout), 0u);
    }
}

}  // namespace
