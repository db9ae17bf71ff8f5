// desktop.h - a desktop for end-to-end tests: a virtual X display of the
// test's own, host programs run on it with time limits, and the user's
// pointer, keyboard and eyes (xdotool and ImageMagick's import).
#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Environment changes for a child: a value sets the variable, none removes it.
using Environment = std::map<std::string, std::optional<std::string>>;

// The program's path along PATH, or empty when it is not installed.
std::string FindProgram(const std::string& name);

// The desktop tools the tests need (and the test's own more) that are not
// installed, by name.
std::vector<std::string> MissingTools(const std::vector<std::string>& more = {});

// True in a CI run: there the desktop must be installed (scripts/install-deps.sh
// does it), so a missing tool fails a test instead of skipping it.
bool InCi();

struct ToolResult {
    bool finished = false;  // false: killed at the time limit, or it did not start
    int exitCode = -1;
    std::string output;  // standard output
};

// Runs a program (argv[0] found along PATH) in this process's environment
// with the given changes and reads its output; it is killed when it outlasts
// the limit.
ToolResult RunTool(const std::vector<std::string>& argv, const Environment& environment = {},
                   milliseconds limit = std::chrono::seconds(30));

// A child process whose standard output and error go to files.
class Process {
public:
    Process(const std::vector<std::string>& argv, const Environment& environment, const std::string& outputFile,
            const std::string& errorFile);
    ~Process();  // a child still running is killed
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return m_pid > 0; }
    // Waits for the end within the limit; false (and the child killed) past it.
    bool Wait(milliseconds limit);
    int ExitCode() const { return m_exitCode; }

private:
    pid_t m_pid = -1;
    int m_exitCode = -1;
};

// An X server without a screen of its own (Xvfb, 1024x768), on a display
// number it picks free, listening on a local socket only; stopped when the
// object goes.
class VirtualDisplay {
public:
    VirtualDisplay();  // throws std::runtime_error when it does not come up within 30 s
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& Name() const { return m_name; }  // ":N", for DISPLAY

private:
    void Stop();

    pid_t m_pid = -1;
    std::string m_name;
};

struct Point {
    int x = 0;
    int y = 0;
};

// A rectangle of the screen: a window's, or part of one.
struct Region {
    Point origin;
    int width = 0;
    int height = 0;
};

// What the screen showed, as red-green-blue bytes; empty when it could not be read.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    // The share of pixels of exactly this colour, 0 to 1.
    double Share(uint8_t red, uint8_t green, uint8_t blue) const;
};

// A user at one display.
class User {
public:
    explicit User(std::string display) : m_display(std::move(display)) {}

    // The id of the visible top-level window titled exactly `title`, once it shows.
    std::optional<std::string> WaitForWindow(const std::string& title, milliseconds limit) const;
    // True once no visible window has this title.
    bool WaitUntilGone(const std::string& title, milliseconds limit) const;
    std::optional<Region> Geometry(const std::string& window) const;

    bool Click(Point at, bool withCtrl = false) const;
    bool DoubleClick(Point at) const;
    bool Keys(const std::vector<std::string>& keys) const;  // xdotool key names: "Tab", "Return"
    bool Type(const std::string& text) const;
    bool Focus(const std::string& window) const;
    // Asks the window to close, as a window manager's close button does.
    bool AskToClose(const std::string& window) const;
    // Destroys the window from outside, as another client can.
    bool TakeAway(const std::string& window) const;
    // The pixels of a region of the screen, empty when they could not be read.
    std::string Capture(const Region& region) const;
    // The whole screen's pixels.
    Pixels CaptureScreen() const;
    // True once the region shows something else than `before` (a Capture).
    bool WaitForChange(const Region& region, const std::string& before, milliseconds limit) const;
    // A PNG of one window, or of the whole screen for "root".
    bool Screenshot(const std::string& window, const std::string& path) const;
    // A PNG of a region of the screen, with whatever windows are over it.
    bool Screenshot(const Region& region, const std::string& path) const;

private:
    ToolResult Xdotool(std::vector<std::string> args, milliseconds limit = std::chrono::seconds(10)) const;

    std::string m_display;
};

}  // namespace desktop
