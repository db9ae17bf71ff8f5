// loopback_capture.h - every byte that crosses the loopback interface while
// a capture runs, read from a packet socket (root only), so that a test can
// show what went over the wire: that no password or file content crossed in
// the clear, and, for contrast, that they do on a plain connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class LoopbackCapture {
public:
    // Starts capturing; throws std::runtime_error when no packet socket can
    // be had (see Unavailable()).
    LoopbackCapture();
    ~LoopbackCapture();
    LoopbackCapture(const LoopbackCapture&) = delete;
    LoopbackCapture& operator=(const LoopbackCapture&) = delete;

    // Stops and answers every frame seen, headers and all, one after the
    // other. Throws std::runtime_error when the kernel dropped frames or the
    // capture outgrew its bound: then it proves nothing.
    std::string Stop();

    // Why no capture can run here, or empty when one can.
    static std::string Unavailable();

private:
    void Run();

    int m_socket = -1;
    int m_stop = -1;  // an eventfd that ends the reading thread
    std::mutex m_mutex;
    std::string m_frames;
    bool m_overflow = false;
    std::thread m_reader;
};

// True when needle occurs in haystack.
inline bool Contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace testsupport
