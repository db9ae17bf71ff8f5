// desktop.cpp - Xvfb, bounded program runs and screenshots for tests.
#include "desktop.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

// The process environment, passed unchanged to each program Run spawns.
extern char** environ;

namespace desktop {

namespace {

using Clock = std::chrono::steady_clock;
// How long Stop waits after SIGTERM before WaitForExit kills the server outright.
constexpr auto kStopGrace = std::chrono::seconds(5);

// Waits for the child within the limit; false (and the child killed) past it.
bool WaitForExit(pid_t pid, Clock::time_point deadline, int& status) {
    // Polls with WNOHANG every 10 ms rather than blocking, so the deadline can be checked between
    // polls; a waitpid interrupted by a signal is retried.
    while (true) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        if (done < 0 && errno != EINTR) return false;
        // Past the deadline the loop ends and the child is killed, then reaped with a blocking
        // waitpid so no zombie remains; status then reports the kill.
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
}

// Owns both ends of a pipe made with O_CLOEXEC, so neither end reaches a spawned program unless it
// is duplicated onto another descriptor. Either end can be closed early, and each is closed at
// most once.
class Pipe {
public:
    Pipe() {
        if (::pipe2(m_fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int read() const { return m_fds[0]; }
    int write() const { return m_fds[1]; }
    void CloseRead() { Close(m_fds[0]); }
    void CloseWrite() { Close(m_fds[1]); }

private:
    // Setting the slot to -1 makes a second close of the same end, such as the destructor's, do
    // nothing.
    static void Close(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int m_fds[2] = {-1, -1};
};

// Reads what the descriptor delivers until its end (or, when asked, a line's
// end) or the deadline.
std::string ReadUntilEnd(int fd, Clock::time_point deadline, bool oneLine = false) {
    std::string text;
    char buffer[4096];
    while (true) {
        // The time left is recomputed on each pass so that all reads share one deadline, and poll
        // is given it in milliseconds.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        // A timeout (0) or a poll error ends the read with whatever has arrived.
        if (ready <= 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 bytes means every writer has closed the pipe.
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // In one-line mode the text may hold more than the first line, so callers cut it at the
        // first newline.
        if (oneLine && text.find('\n') != std::string::npos) break;
    }
    return text;
}

// Holds pointers into argv's strings, so argv must outlive every use of the result; the trailing
// null ends the list as exec expects.
std::vector<char*> ArgumentVector(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

}  // namespace

// Searches each absolute PATH entry in order for a regular, executable file, skipping empty and
// relative entries. An unset PATH falls back to /usr/bin:/bin, and an empty string means nothing
// matched.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty() || folder[0] != '/') continue;
        const std::string candidate = folder + "/" + name;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

CommandResult Run(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    CommandResult result;
    const std::string program = argv.empty() ? std::string() : FindProgram(argv[0]);
    // An empty argv or a program not found returns the default result without running anything.
    if (program.empty()) return result;
    const auto deadline = Clock::now() + limit;
    Pipe output;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, output.write(), STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The child's stdout goes into the pipe and its stdin reads /dev/null, so it never waits for
    // input; stderr is inherited.
    std::vector<char*> args = ArgumentVector(argv);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    // The parent must close its copy of the write end, or ReadUntilEnd would never see
    // end-of-file.
    output.CloseWrite();
    // Output is read before waiting, so a child that fills the pipe is not left blocked while the
    // parent waits on it.
    result.output = ReadUntilEnd(output.read(), deadline);
    int status = 0;
    // Only a normal exit within the deadline counts as finished. A child ended by a signal gets
    // exitCode -1.
    result.finished = WaitForExit(pid, deadline, status) && WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

VirtualDisplay::VirtualDisplay() {
    const std::string server = FindProgram("Xvfb");
    if (server.empty()) throw std::runtime_error("Xvfb is not installed");
    Pipe ready;
    // The server writes its display number on this descriptor (kept across
    // exec) once it accepts clients. Everything the child needs is made here,
    // before the fork.
    const int displayFd = ::dup(ready.write());
    if (displayFd < 0) throw std::runtime_error(std::string("dup: ") + std::strerror(errno));
    const std::vector<std::string> argv = {
        server, "-displayfd", std::to_string(displayFd), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"};
    std::vector<char*> args = ArgumentVector(argv);
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test run
        // The server's stdin and stdout go to /dev/null, while its stderr stays that of the test
        // run.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
        }
        ::execv(server.c_str(), args.data());
        ::_exit(127);
    }
    ::close(displayFd);
    // The parent's copy of displayFd is closed before the fork result is checked, so it is closed
    // on failure as well.
    if (m_pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    // Closing the parent's write end lets the read see end-of-file if the server exits without
    // writing a number.
    ready.CloseWrite();
    const std::string number = ReadUntilEnd(ready.read(), Clock::now() + std::chrono::seconds(30), /*oneLine=*/true);
    if (number.empty() || number.find('\n') == std::string::npos) {
        Stop();
        throw std::runtime_error("Xvfb reported no display in time");
    }
    // The name is a colon plus the text before the newline; for example, "5\n" gives ":5".
    m_name = ":" + number.substr(0, number.find('\n'));
}

VirtualDisplay::~VirtualDisplay() { Stop(); }

// Sends SIGTERM, gives the server kStopGrace to exit before it is killed, and clears m_pid so that
// later calls return at once.
void VirtualDisplay::Stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    WaitForExit(m_pid, Clock::now() + kStopGrace, status);
    m_pid = -1;
}

// The fraction of pixels exactly equal to the colour: for example, 3 matches among 12 pixels give
// 0.25. An empty shot gives 0.
double Screenshot::Share(uint8_t red, uint8_t green, uint8_t blue) const {
    const size_t pixels = rgb.size() / 3;
    if (pixels == 0) return 0;
    size_t matching = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (rgb[i] == red && rgb[i + 1] == green && rgb[i + 2] == blue) ++matching;
    return static_cast<double>(matching) / static_cast<double>(pixels);
}

bool CaptureScreen(Screenshot& shot, const std::string& scratchFile) {
    // A binary portable pixmap: "P6", width, height, the largest value, then the pixels.
    if (!Run({"import", "-window", "root", "-depth", "8", "ppm:" + scratchFile}).finished) return false;
    std::ifstream in(scratchFile, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> shot.width >> shot.height >> maxValue;
    // Only a maximum of 255 is accepted, because rgb holds one byte per channel.
    if (!in || magic != "P6" || maxValue != 255 || shot.width <= 0 || shot.height <= 0) return false;
    in.get();  // the single blank before the pixels
    shot.rgb.assign(static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height) * 3, 0);
    in.read(reinterpret_cast<char*>(shot.rgb.data()), static_cast<std::streamsize>(shot.rgb.size()));
    // A file shorter than width times height times 3 leaves gcount below the size, and the capture
    // fails.
    return static_cast<size_t>(in.gcount()) == shot.rgb.size();
}

// Writes the screen straight to a PNG at path. Success needs the command both to finish in time
// and to exit with 0.
bool SaveScreenPng(const std::string& path) {
    const CommandResult result = Run({"import", "-window", "root", "png:" + path});
    return result.finished && result.exitCode == 0;
}

}  // namespace desktop
