// desktop.h - a desktop for tests: a virtual X display of the test's own,
// programs run on it with a time limit, and screenshots.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace desktop {

// The program's path along PATH, or empty when it is not installed.
std::string FindProgram(const std::string& name);

struct CommandResult {
    bool finished = false;  // false: it was killed at the time limit or did not start
    int exitCode = -1;
    std::string output;  // standard output
};

// Runs argv (argv[0] found along PATH) in this process's environment,
// killed when it outlasts the limit.
CommandResult Run(const std::vector<std::string>& argv, std::chrono::milliseconds limit = std::chrono::seconds(30));

// An X server without a screen of its own, on a display number it finds free,
// listening on a local socket only; stopped when the object goes.
class VirtualDisplay {
public:
    VirtualDisplay();  // throws std::runtime_error when it does not come up in time
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return m_name; }  // ":N", for DISPLAY

private:
    void Stop();

    pid_t m_pid = -1;
    std::string m_name;
};

// The whole screen of the display named by DISPLAY, as red-green-blue bytes.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    // The share of pixels of exactly this colour, 0 to 1.
    double Share(uint8_t red, uint8_t green, uint8_t blue) const;
};

// Takes a screenshot into memory; false when it could not.
bool CaptureScreen(Screenshot& shot, const std::string& scratchFile);

// Saves the screen as a PNG file.
bool SaveScreenPng(const std::string& path);

}  // namespace desktop
