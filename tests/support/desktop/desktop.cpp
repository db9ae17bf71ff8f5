// desktop.cpp - Xvfb, bounded child processes, xdotool and import.
#include "desktop.h"

#include <X11/Xlib.h>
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
#include <sstream>
#include <stdexcept>
#include <thread>

// The process's own environment, which ChildArguments copies into each child before applying the
// test's changes.
extern char** environ;

namespace desktop {
namespace {

// How long Stop lets Xvfb end after SIGTERM before WaitForExit falls back to SIGKILL.
constexpr auto kStopGrace = std::chrono::seconds(5);
// The gap between non-blocking waitpid polls, so a 5 s grace is checked about 250 times.
constexpr auto kPollStep = milliseconds(20);

// Waits for the child's end until the deadline; past it the child is killed.
bool WaitForExit(pid_t pid, Clock::time_point deadline, int& status) {
    while (true) {
        // With WNOHANG, waitpid returns 0 while the child still runs; only a return equal to pid
        // means it was reaped and status is filled.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return true;
        // An error other than an interrupted call, such as no such child, gives false at once,
        // with nothing killed and status left as it was.
        if (done < 0 && errno != EINTR) return false;
        // The deadline is checked only after a poll, so a zero limit still reaps a child that has
        // already ended; Process's destructor relies on this.
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(kPollStep);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // Past the deadline the child is killed and reaped, so status holds the signal and callers see
    // WIFEXITED false.
    return false;
}

// Owns both ends of a pipe and closes whatever is still open when it goes; a closed end holds -1.
class Pipe {
public:
    Pipe() {
        // O_CLOEXEC keeps the ends out of exec'd children unless they are explicitly dup'ed; a
        // stray write end in a child would stop the reader from ever seeing end of file.
        if (::pipe2(m_fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    ~Pipe() {
        CloseRead();
        CloseWrite();
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int ReadEnd() const { return m_fds[0]; }
    int WriteEnd() const { return m_fds[1]; }
    void CloseRead() { Close(m_fds[0]); }
    void CloseWrite() { Close(m_fds[1]); }

private:
    // Setting -1 makes a later close a no-op, so the destructor can run after CloseWrite.
    static void Close(int& fd) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int m_fds[2] = {-1, -1};
};

// What the descriptor delivers until its end (or, when asked, the first line's end) or the deadline.
std::string ReadUntilEnd(int fd, Clock::time_point deadline, bool oneLine = false) {
    // The result is whatever arrived before the stop, even when the stop is the deadline.
    std::string text;
    char buffer[4096];
    while (true) {
        // The remaining time is worked out again each round, so poll never waits past the
        // deadline.
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        // A zero from poll is a timeout, and a negative one is an error; either ends the read.
        if (ready <= 0) break;
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes is end of file, which comes once every write end has closed, usually when the
        // child exits.
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        // One read may go past the newline, so callers cut the text at the first newline
        // themselves.
        if (oneLine && text.find('\n') != std::string::npos) break;
    }
    return text;
}

// argv and envp for a child, kept alive with their strings.
class ChildArguments {
public:
    // A parent variable is kept only if the map does not name it. Named variables are then added
    // only when they hold a value, so {"DISPLAY": ":5"} replaces DISPLAY and a nullopt entry drops
    // the variable.
    ChildArguments(const std::vector<std::string>& argv, const Environment& environment) : m_argv(argv) {
        for (char** entry = environ; *entry; ++entry) {
            const std::string variable = *entry;
            const std::string name = variable.substr(0, variable.find('='));
            if (!environment.count(name)) m_environment.push_back(variable);
        }
        for (const auto& [name, value] : environment)
            if (value) m_environment.push_back(name + "=" + *value);
    }
    char** Argv() { return Pointers(m_argv, m_argvPointers); }
    char** Envp() { return Pointers(m_environment, m_envPointers); }

private:
    // The pointers point into the strings' own buffers. They stay valid only while this object
    // lives and its strings are unchanged, and the array ends with the null that exec requires.
    static char** Pointers(std::vector<std::string>& strings, std::vector<char*>& pointers) {
        pointers.clear();
        for (std::string& s : strings) pointers.push_back(s.data());
        pointers.push_back(nullptr);
        return pointers.data();
    }
    std::vector<std::string> m_argv;
    std::vector<std::string> m_environment;
    std::vector<char*> m_argvPointers;
    std::vector<char*> m_envPointers;
};

// Spawns argv with its standard input from /dev/null, the given output
// descriptor (or file) and error file; -1 when it could not start.
pid_t Spawn(const std::string& program, ChildArguments& arguments, int outputFd, const std::string& outputFile,
            const std::string& errorFile) {
    // The file actions run in the child in order: stdin, then stdout, then stderr.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // dup2 onto stdout gives the child a copy without close-on-exec, while the pipe's original
    // descriptor still closes at exec.
    if (outputFd >= 0)
        ::posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    else
        ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                           0600);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn reports failure by its return value rather than errno, and it takes the full
    // path that FindProgram found, with no PATH search.
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments.Argv(), arguments.Envp());
    ::posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

}  // namespace

std::string FindProgram(const std::string& name) {
    // A name with a slash is taken as a path and only checked for execute permission.
    if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    // With no PATH set, only /usr/bin and /bin are searched.
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // Empty and relative PATH entries are skipped, so the current folder is never searched.
        if (folder.empty() || folder[0] != '/') continue;
        const std::string candidate = folder + "/" + name;
        struct stat st {};
        // The first regular, executable file in PATH order wins; a directory with the name does
        // not count.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

std::vector<std::string> MissingTools(const std::vector<std::string>& more) {
    // The base tools are always checked, then the caller's extras; names are reported, not paths.
    std::vector<std::string> tools = {"Xvfb", "xdotool", "import"};
    tools.insert(tools.end(), more.begin(), more.end());
    std::vector<std::string> missing;
    for (const std::string& tool : tools)
        if (FindProgram(tool).empty()) missing.push_back(tool);
    return missing;
}

bool InCi() {
    const char* ci = std::getenv("CI");
    // Only "true" or "1" count; any other value, such as "yes", does not.
    return ci && (std::string(ci) == "true" || std::string(ci) == "1");
}

ToolResult RunTool(const std::vector<std::string>& argv, const Environment& environment, milliseconds limit) {
    ToolResult result;
    const std::string program = argv.empty() ? std::string() : FindProgram(argv[0]);
    // When the tool is not found or fails to spawn, the default result is returned: not finished,
    // exit code -1, no output.
    if (program.empty()) return result;
    const auto deadline = Clock::now() + limit;
    Pipe output;
    ChildArguments arguments(argv, environment);
    // The tool's error output is discarded; only its standard output is captured.
    const pid_t pid = Spawn(program, arguments, output.WriteEnd(), "", "/dev/null");
    if (pid < 0) return result;
    // The parent must drop its write end, or the read below never sees end of file and always
    // waits out the limit.
    output.CloseWrite();
    // Reading and waiting share one deadline, so a child that closes stdout early but keeps
    // running gets only the time that is left.
    result.output = ReadUntilEnd(output.ReadEnd(), deadline);
    int status = 0;
    // A child ended by a signal, or killed at the limit, counts as not finished.
    result.finished = WaitForExit(pid, deadline, status) && WIFEXITED(status);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

Process::Process(const std::vector<std::string>& argv, const Environment& environment, const std::string& outputFile,
                 const std::string& errorFile) {
    const std::string program = argv.empty() ? std::string() : FindProgram(argv[0]);
    // m_pid stays -1 when the program is missing, so Started reports false.
    if (program.empty()) return;
    ChildArguments arguments(argv, environment);
    // -1 as the descriptor makes Spawn open outputFile for standard output instead.
    m_pid = Spawn(program, arguments, -1, outputFile, errorFile);
}

Process::~Process() {
    // A zero limit polls once and then kills a child that is still running.
    if (m_pid > 0) Wait(milliseconds(0));
}

bool Process::Wait(milliseconds limit) {
    // Wait works only once: after it, m_pid is -1, so a second call returns false and ExitCode
    // keeps the first result.
    if (m_pid <= 0) return false;
    int status = 0;
    const bool ended = WaitForExit(m_pid, Clock::now() + limit, status);
    m_pid = -1;
    // The exit code is -1 when the child timed out or ended by a signal.
    m_exitCode = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ended;
}

VirtualDisplay::VirtualDisplay() {
    const std::string server = FindProgram("Xvfb");
    if (server.empty()) throw std::runtime_error("Xvfb is not installed");
    Pipe ready;
    // The server writes its display number on this descriptor (kept across
    // exec) once it accepts clients. All the child needs is made before the fork.
    const int displayFd = ::dup(ready.WriteEnd());
    // The dup'ed descriptor has no close-on-exec flag, which is what lets Xvfb inherit it across
    // execv.
    if (displayFd < 0) throw std::runtime_error(std::string("dup: ") + std::strerror(errno));
    // -noreset keeps the server from resetting when its last client leaves; 1024x768x24 is screen
    // 0's size and depth.
    std::vector<std::string> argv = {
        server, "-displayfd", std::to_string(displayFd), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"};
    ChildArguments arguments(argv, {});
    char** args = arguments.Argv();
    // fork is used here instead of Spawn because the child must call prctl before exec.
    m_pid = ::fork();
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the test run
        // The child's stdio goes to /dev/null; if that open fails, it keeps the parent's stdio.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        ::execv(server.c_str(), args);
        ::_exit(127);
    }
    ::close(displayFd);
    // displayFd is closed before the fork check so it does not leak when fork fails.
    if (m_pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    // After this, the child's displayFd is the only writer, so the read ends early if Xvfb exits
    // without reporting.
    ready.CloseWrite();
    const std::string number = ReadUntilEnd(ready.ReadEnd(), Clock::now() + std::chrono::seconds(30), true);
    // No newline within 30 s means no display number; Stop is called explicitly because a throwing
    // constructor never runs the destructor.
    if (number.find('\n') == std::string::npos) {
        Stop();
        throw std::runtime_error("Xvfb reported no display in time");
    }
    // A report of "7\n" gives the name ":7".
    m_name = ":" + number.substr(0, number.find('\n'));
}

VirtualDisplay::~VirtualDisplay() { Stop(); }

void VirtualDisplay::Stop() {
    // m_pid is -1 after a first Stop, so the destructor's call after a failed start does nothing.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    WaitForExit(m_pid, Clock::now() + kStopGrace, status);
    m_pid = -1;
}

ToolResult User::Xdotool(std::vector<std::string> args, milliseconds limit) const {
    args.insert(args.begin(), "xdotool");
    // Only DISPLAY is changed; the rest of the environment comes from this process.
    return RunTool(args, {{"DISPLAY", m_display}}, limit);
}

std::optional<std::string> User::WaitForWindow(const std::string& title, milliseconds limit) const {
    // --sync polls until a match shows; the time limit ends it otherwise.
    const ToolResult found = Xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"}, limit);
    if (!found.finished || found.exitCode != 0 || found.output.empty()) return std::nullopt;
    // When several windows match, the first listed id is returned.
    return found.output.substr(0, found.output.find('\n'));
}

bool User::WaitUntilGone(const std::string& title, milliseconds limit) const {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        // Each search runs without --sync and with the default 10 s limit; the loop polls every
        // 100 ms.
        const ToolResult found = Xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
        // Only an empty output is checked, not the exit code, so a search that finds nothing
        // counts as gone.
        if (found.finished && found.output.empty()) return true;
        std::this_thread::sleep_for(milliseconds(100));
    }
    return false;
}

std::optional<Region> User::Geometry(const std::string& window) const {
    const ToolResult shell = Xdotool({"getwindowgeometry", "--shell", window});
    if (!shell.finished || shell.exitCode != 0) return std::nullopt;
    std::map<std::string, int> values;
    std::istringstream lines(shell.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        // Lines without '=' are skipped, and values are read with atoi.
        if (equals != std::string::npos) values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    }
    // X, Y and WIDTH must be present; HEIGHT comes from operator[], which yields 0 when its line
    // is absent.
    if (!values.count("X") || !values.count("Y") || !values.count("WIDTH")) return std::nullopt;
    return Region{Point{values["X"], values["Y"]}, values["WIDTH"], values["HEIGHT"]};
}

bool User::Click(Point at, bool withCtrl) const {
    // No --sync: it waits for a motion that never comes when the pointer is there already.
    // The server takes the motion and the click in order anyway.
    std::vector<std::string> args = {"mousemove", std::to_string(at.x), std::to_string(at.y)};
    // With Ctrl, one xdotool call runs "keydown ctrl mousemove x y click 1 keyup ctrl" in that
    // order.
    if (withCtrl) args.insert(args.begin(), {"keydown", "ctrl"});
    args.insert(args.end(), {"click", "1"});
    if (withCtrl) args.insert(args.end(), {"keyup", "ctrl"});
    const ToolResult done = Xdotool(args);
    return done.finished && done.exitCode == 0;
}

bool User::DoubleClick(Point at) const {
    const ToolResult done = Xdotool(
        {"mousemove", std::to_string(at.x), std::to_string(at.y), "click", "--repeat", "2", "--delay", "80", "1"});
    return done.finished && done.exitCode == 0;
}

bool User::Keys(const std::vector<std::string>& keys) const {
    // 120 ms between keys.
    std::vector<std::string> args = {"key", "--delay", "120"};
    args.insert(args.end(), keys.begin(), keys.end());
    const ToolResult done = Xdotool(args);
    return done.finished && done.exitCode == 0;
}

bool User::Type(const std::string& text) const {
    // 40 ms between typed characters.
    const ToolResult done = Xdotool({"type", "--delay", "40", text});
    return done.finished && done.exitCode == 0;
}

bool User::AskToClose(const std::string& window) const {
    // What a window manager's close button sends: WM_DELETE_WINDOW in a WM_PROTOCOLS message.
    Display* connection = XOpenDisplay(m_display.c_str());
    // Each call opens and closes its own connection to the display.
    if (!connection) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    // The window id must be decimal text; std::stoul throws on anything else.
    event.xclient.window = static_cast<Window>(std::stoul(window));
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask, the event goes to the client that created the window.
    const Status sent = XSendEvent(connection, event.xclient.window, False, NoEventMask, &event);
    // XSync makes sure the server has the event before the connection closes.
    XSync(connection, False);
    XCloseDisplay(connection);
    // A nonzero status means the event was sent, not that the window closed.
    return sent != 0;
}

bool User::TakeAway(const std::string& window) const {
    const ToolResult done = Xdotool({"windowclose", window});  // XDestroyWindow, as a misbehaving client might
    return done.finished && done.exitCode == 0;
}

bool User::Focus(const std::string& window) const {
    // --sync waits until the window has the focus.
    const ToolResult done = Xdotool({"windowfocus", "--sync", window});
    return done.finished && done.exitCode == 0;
}

double Pixels::Share(uint8_t red, uint8_t green, uint8_t blue) const {
    const size_t pixels = rgb.size() / 3;
    // An empty image gives 0 rather than a division by zero.
    if (pixels == 0) return 0;
    size_t matching = 0;
    // The i + 2 bound ignores a trailing partial triple; for example, 4 pixels with 1 matching
    // give 0.25.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (rgb[i] == red && rgb[i + 1] == green && rgb[i + 2] == blue) ++matching;
    return static_cast<double>(matching) / static_cast<double>(pixels);
}

namespace {

// A binary portable pixmap: "P6", width, height, the largest value, one
// blank, then the pixels; empty when it is not one of 8-bit colours.
Pixels ReadPixmap(const std::string& ppm) {
    std::istringstream in(ppm);
    std::string magic;
    Pixels pixels;
    int maxValue = 0;
    in >> magic >> pixels.width >> pixels.height >> maxValue;
    // Whitespace-separated fields are read with >>, so any header that is not exactly these four
    // fields fails here.
    if (!in || magic != "P6" || maxValue != 255 || pixels.width <= 0 || pixels.height <= 0) return {};
    // Skips the single blank after the largest value; the pixel bytes start right after it.
    in.get();
    const std::streamoff offset = in.tellg();
    if (!in || offset < 0) return {};
    const size_t start = static_cast<size_t>(offset);
    const size_t size = static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height) * 3;
    // A 2x1 image needs 6 bytes after the header; fewer gives an empty result, and extra bytes are
    // ignored.
    if (ppm.size() - start < size) return {};
    pixels.rgb.assign(ppm.begin() + static_cast<std::ptrdiff_t>(start),
                      ppm.begin() + static_cast<std::ptrdiff_t>(start + size));
    return pixels;
}

// ImageMagick's geometry of a region: "WxH+X+Y".
std::string Crop(const Region& region) {
    // A region at (10, 20) of 300x200 gives "300x200+10+20".
    return std::to_string(region.width) + "x" + std::to_string(region.height) + "+" + std::to_string(region.origin.x) +
           "+" + std::to_string(region.origin.y);
}

}  // namespace

std::string User::Capture(const Region& region) const {
    // Returns the raw PPM text, header included, so WaitForChange can compare two captures byte
    // for byte.
    const ToolResult shot = RunTool({"import", "-window", "root", "-crop", Crop(region), "-depth", "8", "ppm:-"},
                                    {{"DISPLAY", m_display}}, std::chrono::seconds(20));
    return shot.finished && shot.exitCode == 0 ? shot.output : std::string();
}

Pixels User::CaptureScreen() const {
    const ToolResult shot = RunTool({"import", "-window", "root", "-depth", "8", "ppm:-"}, {{"DISPLAY", m_display}},
                                    std::chrono::seconds(20));
    return shot.finished && shot.exitCode == 0 ? ReadPixmap(shot.output) : Pixels{};
}

bool User::WaitForChange(const Region& region, const std::string& before, milliseconds limit) const {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        const std::string now = Capture(region);
        // A failed capture is empty, and it never counts as a change.
        if (!now.empty() && now != before) return true;
        std::this_thread::sleep_for(milliseconds(100));
    }
    return false;
}

bool User::Screenshot(const Region& region, const std::string& path) const {
    // import writes the PNG to path, so its standard output is ignored.
    const ToolResult done = RunTool({"import", "-window", "root", "-crop", Crop(region), "png:" + path},
                                    {{"DISPLAY", m_display}}, std::chrono::seconds(20));
    return done.finished && done.exitCode == 0;
}

bool User::Screenshot(const std::string& window, const std::string& path) const {
    // import reads the named window itself; "root" gives the whole screen.
    const ToolResult done =
        RunTool({"import", "-window", window, "png:" + path}, {{"DISPLAY", m_display}}, std::chrono::seconds(20));
    return done.finished && done.exitCode == 0;
}

}  // namespace desktop
