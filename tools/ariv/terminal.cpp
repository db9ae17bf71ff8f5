// terminal.cpp - terminal width and the password prompt without echo.
#include "terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

namespace {

constexpr unsigned kDefaultColumns = 80;
// Longer than any password the session can store.
constexpr size_t kMaxSecretLength = 1024;

// The settings an interrupted prompt must give back to the terminal.
struct termios g_savedSettings {};
std::atomic<bool> g_echoOff{false};

void RestoreAndRaise(int signalNumber) {
    if (g_echoOff.load()) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedSettings);
    std::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

// Echo off for its lifetime; interrupts restore it before they end ariv.
class EchoOff {
public:
    EchoOff() {
        if (::tcgetattr(STDIN_FILENO, &g_savedSettings) != 0) return;
        struct termios quiet = g_savedSettings;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
        quiet.c_lflag |= ICANON;
        m_previousInt = std::signal(SIGINT, RestoreAndRaise);
        m_previousTerm = std::signal(SIGTERM, RestoreAndRaise);
        m_previousQuit = std::signal(SIGQUIT, RestoreAndRaise);
        g_echoOff.store(::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0);
    }
    ~EchoOff() {
        if (g_echoOff.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_savedSettings);
        if (m_previousInt != nullptr) {
            std::signal(SIGINT, m_previousInt);
            std::signal(SIGTERM, m_previousTerm);
            std::signal(SIGQUIT, m_previousQuit);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    void (*m_previousInt)(int) = nullptr;
    void (*m_previousTerm)(int) = nullptr;
    void (*m_previousQuit)(int) = nullptr;
};

void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// One byte of standard input within the deadline; none at its end, on an
// error or when time ran out.
std::optional<char> ReadByte(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        struct pollfd input {
            STDIN_FILENO, POLLIN, 0
        };
        const int ready = ::poll(&input, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n != 1) return std::nullopt;
        return c;
    }
}

}  // namespace

bool IsTerminal(int fd) { return ::isatty(fd) == 1; }

unsigned TerminalColumns(int fd) {
    struct winsize size {};
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return kDefaultColumns;
}

std::optional<std::string> ReadSecretLine(const std::string& prompt, int timeoutSeconds) {
    std::string line;
    bool complete = false;
    {
        // Echo goes off before the prompt shows, so nothing typed in answer
        // to it is ever echoed.
        const EchoOff echoOff;
        WriteAll(STDERR_FILENO, prompt);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
        while (line.size() <= kMaxSecretLength) {
            const std::optional<char> c = ReadByte(deadline);
            if (!c) break;
            if (*c == '\n' || *c == '\r') {
                complete = true;
                break;
            }
            line.push_back(*c);
        }
    }
    WriteAll(STDERR_FILENO, "\n");  // the Enter that was not echoed
    if (!complete) {
        // What was typed is no longer needed anywhere.
        std::memset(line.data(), 0, line.size());
        return std::nullopt;
    }
    return line;
}
