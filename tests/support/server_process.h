// server_process.h - test servers run as child processes (and, from
// temp_dir.h, the temporary folders they serve).
//
// A server program is started with its arguments; it reports the port it
// listens on by writing it (decimal, then a line end) to a file whose path it
// was given, ideally by writing a temporary file and renaming it. The object
// waits for that file within a bounded time and stops the whole process group
// when it is destroyed. The server is killed when the thread that started it
// ends (so it never outlives a crashed test run): start servers from a thread
// that outlives them, such as the test's own.
#pragma once

#include "temp_dir.h"

#include <sys/types.h>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class ServerProcess {
public:
    // Starts argv (argv[0] a path) and waits up to startTimeout for portFile.
    // Throws std::runtime_error, with the tail of the server's error output,
    // when the server exits or reports no port in time.
    ServerProcess(const std::vector<std::string>& argv, const std::string& portFile,
                  std::chrono::milliseconds startTimeout = std::chrono::seconds(20));
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    uint16_t port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    // The server's standard error so far (it goes to a file beside the port file).
    std::string ErrorOutput() const;
    // Stops the process group: SIGTERM, then SIGKILL after a grace period.
    void Stop();

private:
    pid_t m_pid = -1;
    uint16_t m_port = 0;
    std::string m_logFile;
};

// The Debian interpreter that has the packaged Python modules.
constexpr const char* kSystemPython = "/usr/bin/python3";

// A script of tests/fixtures by name, found from this folder, so that the
// benchmarks and the soak, which link the support files too, find it as well.
std::string FixtureScript(const std::string& name);

}  // namespace testsupport
