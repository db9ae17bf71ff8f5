// bench_latency - what each operation costs where round trips cost: every
// operation of a session through the latency relay (bench/relay) at a chosen
// round trip time, beside lftp on one open connection and curl (one process
// per operation), against the same server in the same run. Per operation:
// the median time of each, the library / lftp ratio, and for the library the
// commands the relay saw and the new connections it made.
//
// Usage: bench_latency [rtt in ms, default 50] [rounds, default 3] [plain|tls|both, default both]
// vsftpd when root, else pyftpdlib (plain only); needs lftp and curl.
//
// The library runs on ONE connected session (FTPConnect once, untimed); lftp
// is one process whose connection is opened (untimed) before the first
// operation, each operation written to its standard input followed by an
// echo of a mark: the time from writing the operation to reading the mark.
// Operations run side by side (library, lftp, curl, then the next
// operation), each tool in a folder of its own per round.
//
// With TLS required (vsftpd with a certificate of the test authority): a
// clear text control connection could be rewritten, an encrypted one cannot.
// The relay then listens on ::1, in front of vsftpd on 127.0.0.1, on the
// control port of its own and on vsftpd's whole passive port range, each
// forwarded to the same port: the clients connect to [::1], so they use EPSV,
// whose reply names only a port, and their data connections come through the
// relay unchanged. The table then gives the TLS handshakes and connections
// the relay saw per operation (commands are encrypted).
#include "bench_support.h"
#include "ftp_test_server.h"
#include "latency_relay.h"
#include "test_ca.h"

#include "inet/tls_settings.h"

#include <doz_ariv32.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace benchsupport;
using benchrelay::LatencyRelay;
using testsupport::FtpServer;

// kSmallBytes is 10240 bytes for the 10 KB operations; 100 tiny files of 1024 bytes each make up
// operation 7; kBigBytes is 52428800 bytes.
constexpr uint64_t kSmallBytes = 10 * 1024;
constexpr uint64_t kTinyBytes = 1024;
constexpr int kTinyCount = 100;
constexpr uint64_t kBigBytes = 50ull << 20;
// No operation of lftp takes longer than this, whatever the round trip.
constexpr int kLftpTimeoutSeconds = 600;

// The order of kTools is the order in which the three tools run each operation.
enum class Tool { Library, Lftp, Curl };
constexpr Tool kTools[] = {Tool::Library, Tool::Lftp, Tool::Curl};
const char* ToolName(Tool tool) {
    return tool == Tool::Library ? "lib" : tool == Tool::Lftp ? "lftp" : "curl";
}

// The index of each name is the op number used by LibraryWork, LftpWork, CurlWork and Measure (2
// and 8 are the checked downloads, 7 the tiny uploads). Upload, rename and remove work on the same
// file in that order, so reordering breaks them.
const char* const kOperations[] = {"file exists",     "folder exists", "download 10 KB",
                                   "upload 10 KB",    "rename",        "remove",
                                   "create one folder", "100 uploads of 1 KB", "50 MB download"};
constexpr size_t kOperationCount = sizeof kOperations / sizeof kOperations[0];

// lftp reading operations from a pipe, one process and one connection for
// the whole run.
class Lftp {
public:
    // The child reads its standard input from the in pipe and writes both output and errors to the
    // out pipe, so error messages reach Do. O_CLOEXEC closes the original pipe ends on exec; the
    // dup2 copies on 0, 1 and 2 do not carry the flag and stay open.
    Lftp() {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        m_pid = ::fork();
        // Child side. If execlp fails the child exits with 127, and Do then reads the end of the
        // pipe.
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::execlp("lftp", "lftp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The parent keeps only the write end of the child's input and the read end of its output.
        m_in = in[1];
        m_out = out[0];
    }
    // Sends quit through Do, which waits for the mark or a failure. It then closes both pipes and
    // waits up to 50 × 100 ms = 5 s for the child to end, then kills and reaps it.
    ~Lftp() {
        Do("quit");
        ::close(m_in);
        ::close(m_out);
        for (int i = 0; i < 50 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; ++i) ::usleep(100 * 1000);
        if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // Runs the lines and waits for them to end: their output, or an error
    // text when lftp does not come back in time.
    std::string Do(const std::string& lines) {
        // A new mark each call, so the echo of an earlier call cannot end this one.
        const std::string mark = "doz-mark-" + std::to_string(++m_marks);
        const std::string text = lines + "\necho " + mark + "\n";
        if (::write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "lftp: write failed";
        std::string output;
        const auto deadline = Clock::now() + std::chrono::seconds(kLftpTimeoutSeconds);
        for (;;) {
            const size_t at = output.find(mark + "\n");
            // The mark counts only at the start of a line and followed by a newline; everything
            // before it is the operation's output.
            if (at != std::string::npos && (at == 0 || output[at - 1] == '\n')) return output.substr(0, at);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{m_out, POLLIN, 0};
            // Polls for the time left before the deadline. A timeout or poll error returns the
            // output so far with a text containing "lftp:", which LftpFailed treats as a failure.
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                return output + "\nlftp: no answer in time";
            }
            char buffer[4096];
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            // End of file (lftp exited) or a read error.
            if (n <= 0) return output + "\nlftp: ended";
            output.append(buffer, static_cast<size_t>(n));
        }
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    int m_marks = 0;
};

// Plain substring search over the whole output; "rror" matches both "Error" and "error", and
// "lftp:" also catches Do's own failure texts.
bool LftpFailed(const std::string& output) {
    for (const char* sign : {"failed", "rror", "lftp:", "No such", "denied"}) {
        if (output.find(sign) != std::string::npos) return true;
    }
    return false;
}

// vsftpd's passive port range, read from the configuration of the vsftpd
// listening on port (the fixture chooses it at random); {0, 0} if not found.
std::pair<uint16_t, uint16_t> VsftpdPassivePorts(uint16_t port) {
    // /proc/<pid>/cmdline holds the arguments separated by NUL bytes. Only processes started as
    // /usr/sbin/vsftpd with a second argument are read, that argument being taken as the
    // configuration path.
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string argv0, config;
        if (!std::getline(cmdline, argv0, '\0') || argv0 != "/usr/sbin/vsftpd" || !std::getline(cmdline, config, '\0')) {
            continue;
        }
        std::ifstream in(config);
        std::map<std::string, std::string> values;
        for (std::string line; std::getline(in, line);) {
            // Each key=value line is stored; a key that appears twice keeps its last value.
            if (const size_t eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        // Picks the vsftpd whose listen_port equals the given port, since other vsftpd processes
        // may be running.
        if (values["listen_port"] == std::to_string(port)) {
            return {static_cast<uint16_t>(std::stoi(values["pasv_min_port"])),
                    static_cast<uint16_t>(std::stoi(values["pasv_max_port"]))};
        }
    }
    return {0, 0};
}

// Takes a copy so the caller's order is kept. For example, {3, 1, 2} gives 2 and {4, 1, 3, 2}
// gives (2 + 3) / 2 = 2.5; empty gives 0.
double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Seconds from 10 up are printed in seconds, the rest in milliseconds: 12.34 gives "12.3 s",
// 0.0504 gives "50 ms".
std::string Milliseconds(double seconds) {
    char text[32];
    if (seconds >= 10) {
        std::snprintf(text, sizeof text, "%.1f s", seconds);
    } else {
        std::snprintf(text, sizeof text, "%.0f ms", seconds * 1000);
    }
    return text;
}

// One tool's run of one operation in one round: its time, what the relay counted meanwhile, and
// whether it succeeded.
struct Sample {
    double seconds = 0;
    LatencyRelay::Counts counts;
    bool ok = true;
};

// In TLS mode the clients connect to "::1", and URLs need the bracketed "[::1]".
struct Mode {
    bool tls = false;
    std::string host;      // what the clients connect to
    std::string urlHost;   // the same in a URL
};

class Bench {
public:
    Bench(FtpServer& server, LatencyRelay& relay, const Mode& mode, const std::string& caFile, int rounds)
        : m_server(server), m_relay(relay), m_mode(mode), m_ca(caFile), m_rounds(rounds) {}

    // The order is prepare, connect both the library and lftp untimed, then for each round every
    // operation with each tool in turn. Only the library's failures, in an operation or in the
    // round check, make Run return false; lftp and curl failures are printed only.
    bool Run() {
        PrepareServer();
        PrepareLocal();
        if (!OpenLibrary() || !OpenLftp()) return false;
        for (int round = 0; round < m_rounds; ++round) {
            for (size_t op = 0; op < kOperationCount; ++op) {
                for (Tool tool : kTools) {
                    // Flushes the files written by the preparation to disk once, before the first
                    // timing.
                    if (round == 0 && op == 0) ::sync();
                    Sample sample = Measure(tool, op, round);
                    if (!sample.ok) {
                        std::printf("FAILED: %s %s, round %d%s%s\n", ToolName(tool), kOperations[op], round + 1,
                                    m_lastError.empty() ? "" : ": ", m_lastError.c_str());
                        m_ok &= tool != Tool::Library;
                    }
                    m_samples[{tool, op}].push_back(std::move(sample));
                }
            }
            for (Tool tool : kTools) m_ok &= CheckRound(tool, round) || tool != Tool::Library;
        }
        // Destroying Lftp sends quit and ends the process; the session is released after it.
        m_lftp.reset();
        if (m_session) m_session->Release();
        Print();
        return m_ok;
    }

private:
    // Each tool has a folder per round, so tools and rounds never touch each other's files; for
    // example, lftp in round 2 uses "work/lftp-2".
    std::string Folder(Tool tool, int round) const {
        return std::string("work/") + ToolName(tool) + "-" + std::to_string(round);
    }

    // The server side: q/file.bin holds 10240 'q' bytes, and big.bin is random and made readable
    // to the server's user. Each tool and round gets an empty "existing" and "many" folder.
    void PrepareServer() {
        m_server.MakeFolder("q/folder");
        m_server.MakeFile("q/file.bin", std::string(kSmallBytes, 'q'));
        WriteRandomFile(m_server.Local("big.bin"), kBigBytes);
        ::chmod(m_server.Local("big.bin").c_str(), 0644);
        for (int round = 0; round < m_rounds; ++round) {
            for (Tool tool : kTools) {
                m_server.MakeFolder(Folder(tool, round) + "/existing");
                m_server.MakeFolder(Folder(tool, round) + "/many");
            }
        }
    }

    // Each tiny file is one letter repeated, chosen by its index modulo 26: file 27 holds 1024
    // 'b'.
    void PrepareLocal() {
        WriteRandomFile(m_local / "small.bin", kSmallBytes);
        for (int i = 0; i < kTinyCount; ++i) {
            std::ofstream(TinyName(i)) << std::string(kTinyBytes, static_cast<char>('a' + i % 26));
        }
    }

    // TinyName(7) is "t007.bin" inside the local temporary folder; TinyRemote gives the same name
    // without the folder.
    std::string TinyName(int i) const {
        char name[32];
        std::snprintf(name, sizeof name, "t%03d.bin", i);
        return m_local / name;
    }
    static std::string TinyRemote(int i) {
        char name[32];
        std::snprintf(name, sizeof name, "t%03d.bin", i);
        return name;
    }

    // The TLS settings are set process-wide before the session is created: "require" with the test
    // CA in TLS mode, "auto" otherwise. The session connects to the relay's port, not the
    // server's, so every command passes through the relay.
    bool OpenLibrary() {
        if (m_mode.tls) {
            inet::SetTlsSettings(inet::SettingsFrom("require", m_ca.c_str()));
        } else {
            inet::SetTlsSettings(inet::SettingsFrom("auto", nullptr));
        }
        // m_record is handed to the session at creation, and Lib and the error below read its
        // text.
        m_session = CreateQVIPIFInstance(&m_record);
        if (m_session == nullptr || !m_session->FTPConnect(m_mode.host.c_str(), testsupport::kUser,
                                                           testsupport::kPassword, m_relay.port(), TRUE, 0, nullptr)) {
            std::printf("the library cannot connect: %s\n", m_record.szText);
            return false;
        }
        return true;
    }

    // The setup's output is ignored. The untimed NOOP that follows must answer with a line
    // starting "200"; anything else, lftp's error included, ends the bench.
    bool OpenLftp() {
        m_lftp = std::make_unique<Lftp>();
        std::string setup = "set cmd:interactive false; set cache:enable no; set xfer:clobber on; "
                            "set net:max-retries 2; set net:timeout 60";
        if (m_mode.tls) {
            setup += "; set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ftp:ssl-protect-list yes; "
                     "set ssl:ca-file " + m_ca;
        }
        setup += std::string("; open -u \"") + testsupport::kUser + "," + testsupport::kPassword + "\" ftp://" +
                 m_mode.urlHost + ":" + std::to_string(m_relay.port());
        m_lftp->Do(setup);
        const std::string greeting = m_lftp->Do("quote NOOP");
        if (greeting.rfind("200", 0) != 0) {
            std::printf("lftp cannot connect: %s\n", greeting.c_str());
            return false;
        }
        return true;
    }

    std::string Url(const std::string& path) const {
        return "ftp://" + m_mode.urlHost + ":" + std::to_string(m_relay.port()) + "/" + path;
    }

    // -g stops curl from reading the brackets of "[::1]" as a glob pattern. In TLS mode curl must
    // use TLS and trusts only the test CA.
    bool Curl(std::vector<std::string> arguments) {
        std::vector<std::string> argv = {"curl", "-s", "-g", "--user",
                                         std::string(testsupport::kUser) + ":" + testsupport::kPassword};
        if (m_mode.tls) argv.insert(argv.end(), {"--ssl-reqd", "--cacert", m_ca});
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return benchsupport::Run(argv, true);
    }

    // On failure the library's error text is kept for the FAILED line; a zero result is a failure.
    bool Lib(BYTE result) {
        if (!result) m_lastError = m_record.szText;
        return result != 0;
    }

    bool LftpDo(const std::string& lines) {
        const std::string output = m_lftp->Do(lines);
        if (LftpFailed(output)) {
            m_lastError = output;
            return false;
        }
        return true;
    }

    // One operation of one tool in one round, timed, with what the relay saw.
    Sample Measure(Tool tool, size_t op, int round) {
        const std::string dir = Folder(tool, round);
        const std::string local = m_local / (std::string(ToolName(tool)) + "-down.bin");
        m_lastError.clear();
        std::function<bool()> work;
        switch (tool) {
            case Tool::Library:
                work = LibraryWork(op, dir, local);
                break;
            case Tool::Lftp:
                work = LftpWork(op, dir, local);
                break;
            case Tool::Curl:
                work = CurlWork(op, dir, local);
                break;
        }
        ::unlink(local.c_str());
        m_relay.Take();
        Sample sample;
        const auto start = Clock::now();
        sample.ok = work();
        sample.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        sample.counts = m_relay.Take();
        // Op 2 (10 KB) is compared with q/file.bin, op 8 (50 MB) with big.bin; a tool reporting
        // success with a wrong file still fails.
        if (sample.ok && (op == 2 || op == 8)) {
            sample.ok = SameContent(local, m_server.Local(op == 2 ? "q/file.bin" : "big.bin"));
            if (!sample.ok) m_lastError = "the downloaded file differs";
        }
        // curl's exit status is that of its last transfer only.
        if (sample.ok && op == 7) {
            sample.ok = AllTinyUploaded(tool, round);
            if (!sample.ok) m_lastError = "not every file arrived whole";
        }
        return sample;
    }

    // The closures capture copies of the paths and the session pointer, and this for Lib, so they
    // stay valid after this function returns.
    std::function<bool()> LibraryWork(size_t op, const std::string& dir, const std::string& local) {
        TQVIPIFInt* s = m_session;
        const std::string small = m_local / "small.bin";
        switch (op) {
            case 0:
                return [=, this] { return Lib(s->FTPFileExists("/q/file.bin", 0, 0, 0)); };
            case 1:
                return [=, this] { return Lib(s->FTPDirExist(("/" + dir + "/existing").c_str(), 0, 0, 0)); };
            case 2:
                return [=, this] { return Lib(s->FTPDownloadFile("/q/file.bin", local.c_str(), 0)); };
            case 3:
                // Ops 3, 4 and 5 form a chain on one file: upload up.bin, rename it to
                // renamed.bin, remove renamed.bin. CheckRound expects neither name left.
                return [=, this] { return Lib(s->FTPUploadFile(("/" + dir + "/up.bin").c_str(), small.c_str(), 0)); };
            case 4:
                return [=, this] {
                    return Lib(s->FTPRenameFile(("/" + dir + "/up.bin").c_str(), ("/" + dir + "/renamed.bin").c_str(), 0));
                };
            case 5:
                return [=, this] { return Lib(s->FTPRmvFile(("/" + dir + "/renamed.bin").c_str(), 0, 0, 0, 0)); };
            case 6:
                return [=, this] { return Lib(s->FTPCreateDir(("/" + dir + "/existing/new").c_str(), 0, 0, 0)); };
            case 7:
                return [=, this] {
                    bool ok = true;
                    // Stops at the first failed upload, so a failure costs no further round trips.
                    for (int i = 0; i < kTinyCount && ok; ++i) {
                        ok = Lib(s->FTPUploadFile(("/" + dir + "/many/" + TinyRemote(i)).c_str(), TinyName(i).c_str(), 0));
                    }
                    return ok;
                };
            default:
                return [=, this] { return Lib(s->FTPDownloadFile("/big.bin", local.c_str(), 0)); };
        }
    }

    // Operation 7 becomes 100 put lines sent in one Do, so the whole batch is timed as a single
    // call ended by one mark.
    std::function<bool()> LftpWork(size_t op, const std::string& dir, const std::string& local) {
        const std::string small = m_local / "small.bin";
        std::string lines;
        switch (op) {
            case 0:
                // Listing the file stands in for an existence check; a missing file prints an
                // error that LftpFailed catches.
                lines = "cls -1 /q/file.bin";
                break;
            case 1:
                // Changing into the folder shows it exists.
                lines = "cd /" + dir + "/existing";
                break;
            case 2:
                lines = "get /q/file.bin -o " + local;
                break;
            case 3:
                lines = "put " + small + " -o /" + dir + "/up.bin";
                break;
            case 4:
                lines = "mv /" + dir + "/up.bin /" + dir + "/renamed.bin";
                break;
            case 5:
                lines = "rm /" + dir + "/renamed.bin";
                break;
            case 6:
                lines = "mkdir /" + dir + "/existing/new";
                break;
            case 7:
                for (int i = 0; i < kTinyCount; ++i) {
                    lines += (i ? "\n" : "") + std::string("put ") + TinyName(i) + " -o /" + dir + "/many/" + TinyRemote(i);
                }
                break;
            default:
                lines = "get /big.bin -o " + local;
                break;
        }
        return [this, lines] { return LftpDo(lines); };
    }

    // Ops 0 and 1 ask with -I for the headers of a file or folder URL, the folder's ending in "/".
    // Ops 4 to 6 send raw commands with -Q against the root URL, -I keeping curl from transferring
    // anything.
    std::function<bool()> CurlWork(size_t op, const std::string& dir, const std::string& local) {
        const std::string small = m_local / "small.bin";
        const std::string root = Url("");
        std::vector<std::string> a;
        switch (op) {
            case 0:
                a = {"-I", Url("q/file.bin")};
                break;
            case 1:
                a = {"-I", Url(dir + "/existing/")};
                break;
            case 2:
                a = {"-o", local, Url("q/file.bin")};
                break;
            case 3:
                a = {"-T", small, Url(dir + "/up.bin")};
                break;
            case 4:
                a = {"-I", "-Q", "RNFR /" + dir + "/up.bin", "-Q", "RNTO /" + dir + "/renamed.bin", root};
                break;
            case 5:
                a = {"-I", "-Q", "DELE /" + dir + "/renamed.bin", root};
                break;
            case 6:
                a = {"-I", "-Q", "MKD /" + dir + "/existing/new", root};
                break;
            case 7:
                // One process for the whole operation: curl keeps its connection between them.
                for (int i = 0; i < kTinyCount; ++i) {
                    a.insert(a.end(), {"-T", TinyName(i), Url(dir + "/many/" + TinyRemote(i))});
                }
                break;
            default:
                a = {"-o", local, Url("big.bin")};
                break;
        }
        return [this, a] {
            const bool ok = Curl(a);
            if (!ok) m_lastError = "curl failed";
            return ok;
        };
    }

    // Compares each local tiny file with the copy the server holds in this tool's round folder.
    bool AllTinyUploaded(Tool tool, int round) const {
        const std::string dir = m_server.Local(Folder(tool, round));
        for (int i = 0; i < kTinyCount; ++i) {
            if (!SameContent(TinyName(i), dir + "/many/" + TinyRemote(i))) return false;
        }
        return true;
    }

    // What a round of one tool left on the server.
    bool CheckRound(Tool tool, int round) {
        const std::string dir = m_server.Local(Folder(tool, round));
        const bool ok = !std::filesystem::exists(dir + "/up.bin") && !std::filesystem::exists(dir + "/renamed.bin") &&
                        std::filesystem::is_directory(dir + "/existing/new") && AllTinyUploaded(tool, round);
        if (!ok) std::printf("FAILED: %s round %d left the server otherwise than asked\n", ToolName(tool), round + 1);
        return ok;
    }

    // The median of the rounds that succeeded, 0 when none did.
    double MedianSeconds(Tool tool, size_t op) const {
        std::vector<double> values;
        for (const Sample& s : m_samples.at({tool, op})) {
            if (s.ok) values.push_back(s.seconds);
        }
        return Median(values);
    }

    // The median time, "failed" when no round succeeded, marked with a "*"
    // when some did not.
    std::string TimeText(Tool tool, size_t op) const {
        const double median = MedianSeconds(tool, op);
        // A median of 0 means no round succeeded, because failed rounds are excluded.
        if (median == 0) return "failed";
        const auto& samples = m_samples.at({tool, op});
        const bool some = std::any_of(samples.begin(), samples.end(), [](const Sample& s) { return !s.ok; });
        return Milliseconds(median) + (some ? "*" : "");
    }

    // The last round's counts of one tool and operation.
    const LatencyRelay::Counts& Last(Tool tool, size_t op) const { return m_samples.at({tool, op}).back().counts; }

    // Plain mode shows the commands and connections the relay saw. TLS mode shows connections and
    // handshakes instead, because the commands are encrypted. The ratio is printed as 0 when lftp
    // has no median.
    void Print() const {
        std::printf("\n%s, medians of %d rounds (commands, connections and TLS handshakes: last round, as the "
                    "relay saw them; * some rounds failed, median of the others)\n",
                    m_mode.tls ? "TLS required" : "clear text", m_rounds);
        if (!m_mode.tls) {
            std::printf("%-20s %9s %5s %5s %9s %5s %5s %9s %9s\n", "operation", "library", "cmds", "conns", "lftp",
                        "cmds", "conns", "curl", "lib/lftp");
        } else {
            std::printf("%-20s %9s %5s %5s %9s %5s %5s %9s %5s %5s %9s\n", "operation", "library", "conns", "hands",
                        "lftp", "conns", "hands", "curl", "conns", "hands", "lib/lftp");
        }
        for (size_t op = 0; op < kOperationCount; ++op) {
            const double lib = MedianSeconds(Tool::Library, op), lftp = MedianSeconds(Tool::Lftp, op);
            const auto& l = Last(Tool::Library, op);
            const auto& f = Last(Tool::Lftp, op);
            const auto& c = Last(Tool::Curl, op);
            if (!m_mode.tls) {
                std::printf("%-20s %9s %5zu %5zu %9s %5zu %5zu %9s %9.2f\n", kOperations[op], TimeText(Tool::Library, op).c_str(),
                            l.commands.size(), l.Connections(), TimeText(Tool::Lftp, op).c_str(), f.commands.size(),
                            f.Connections(), TimeText(Tool::Curl, op).c_str(), lftp > 0 ? lib / lftp : 0.0);
            } else {
                std::printf("%-20s %9s %5zu %5zu %9s %5zu %5zu %9s %5zu %5zu %9.2f\n", kOperations[op],
                            TimeText(Tool::Library, op).c_str(), l.Connections(), l.handshakes,
                            TimeText(Tool::Lftp, op).c_str(), f.Connections(), f.handshakes,
                            TimeText(Tool::Curl, op).c_str(), c.Connections(), c.handshakes, lftp > 0 ? lib / lftp : 0.0);
            }
        }
        if (!m_mode.tls) {
            std::printf("\ncommands per operation, last round:\n");
            for (size_t op = 0; op < kOperationCount; ++op) {
                for (Tool tool : {Tool::Library, Tool::Lftp}) {
                    std::string verbs = Last(tool, op).Verbs();
                    // Operation 7's 100 uploads are summarised as counts per verb rather than
                    // listed.
                    if (op == 7) verbs = Summary(Last(tool, op));
                    std::printf("  %-20s %-5s %s\n", kOperations[op], ToolName(tool), verbs.c_str());
                }
            }
        }
    }

    // A long command list as counts per verb ("100 STOR, 100 EPSV, ...").
    static std::string Summary(const LatencyRelay::Counts& counts) {
        // std::map keeps the verbs sorted, so the summary reads alphabetically, for example "100
        // EPSV, 100 STOR".
        std::map<std::string, int> each;
        std::istringstream in(counts.Verbs());
        for (std::string verb; in >> verb;) ++each[verb];
        std::string text;
        for (const auto& [verb, n] : each) text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + verb;
        return text;
    }

    FtpServer& m_server;
    LatencyRelay& m_relay;
    Mode m_mode;
    std::string m_ca;
    int m_rounds;
    testsupport::TempDir m_local{"doz-bench-latency"};
    // Filled with the library's error text; its address is given to the session at creation, so it
    // must outlive the session, which Run releases.
    TErrorInfo m_record{};
    TQVIPIFInt* m_session = nullptr;
    std::unique_ptr<Lftp> m_lftp;
    // One Sample per round for each tool and operation, in round order; Last reads the final one.
    std::map<std::pair<Tool, size_t>, std::vector<Sample>> m_samples;
    std::string m_lastError;
    bool m_ok = true;
};

}  // namespace

int main(int argc, char** argv) {
    // Line by line: the children forked for lftp and curl must not inherit
    // (and write out again) what is still buffered.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int rttMs = argc > 1 ? std::stoi(argv[1]) : 50;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    const std::string which = argc > 3 ? argv[3] : "both";
    // A negative round trip, zero rounds or an unknown mode prints the usage and exits with 2.
    if (rttMs < 0 || rounds < 1 || (which != "plain" && which != "tls" && which != "both")) {
        std::printf("usage: bench_latency [rtt ms] [rounds] [plain|tls|both]\n");
        return 2;
    }
    for (const char* program : {"lftp", "curl"}) {
        if (!Run({program, "--version"}, true)) {
            std::printf("skipped: %s is missing\n", program);
            return 0;
        }
    }
    // An empty answer means vsftpd can run, which needs root; otherwise pyftpdlib is used and TLS
    // is skipped.
    const bool root = testsupport::VsftpdUnavailable().empty();
    std::printf("latency relay: %d ms round trip, %s; the library on one session, lftp on one connection, "
                "curl a process per operation\n",
                rttMs, root ? "vsftpd" : "pyftpdlib (not root)");
    bool ok = true;

    if (which != "tls") {
        FtpServer::Options options;
        options.idleSeconds = 900;  // lftp's connection idles while the others work
        auto server = FtpServer::Make(root ? FtpServer::Kind::Vsftpd : FtpServer::Kind::Pyftpdlib, options);
        LatencyRelay::Options relayOptions;
        relayOptions.serverPort = server->port();
        relayOptions.rtt = std::chrono::milliseconds(rttMs);
        LatencyRelay relay(relayOptions);
        Bench bench(*server, relay, {false, "127.0.0.1", "127.0.0.1"}, {}, rounds);
        ok &= bench.Run();
    }
    if (which != "plain") {
        if (!root) {
            std::printf("\nTLS skipped: it needs vsftpd (root)\n");
        } else {
            const testsupport::TestCertificates& certificates = testsupport::Certificates();
            FtpServer::Options options;
            options.idleSeconds = 900;
            options.tlsCertificate = certificates.serverCert;
            options.tlsKey = certificates.serverKey;
            auto server = FtpServer::Make(FtpServer::Kind::Vsftpd, options);
            // The relay must forward vsftpd's passive ports one to one; {0, 0} means the
            // configuration was not found, and the TLS run is abandoned.
            const auto [first, last] = VsftpdPassivePorts(server->port());
            if (first == 0) {
                std::printf("TLS: vsftpd's passive ports not found\n");
                return 1;
            }
            LatencyRelay::Options relayOptions;
            relayOptions.listenAddress = "::1";
            relayOptions.serverPort = server->port();
            relayOptions.rtt = std::chrono::milliseconds(rttMs);
            relayOptions.samePortsFirst = first;
            relayOptions.samePortsLast = last;
            LatencyRelay relay(relayOptions);
            // TLS mode: clients connect to "::1" and trust the test authority's CA.
            Bench bench(*server, relay, {true, "::1", "[::1]"}, certificates.ca, rounds);
            ok &= bench.Run();
        }
    }
    std::printf("\n%s\n", ok ? "all operations succeeded, every file as it should be" : "SOME OPERATIONS FAILED");
    return ok ? 0 : 1;
}
