// The help engine: how HtmlHelpA finds it once per process (each case in a
// process of its own), and what the engine "hhctrl.ocx" asks of the viewer.
#include "environment_override.h"
#include "fresh_process.h"
#include "recording_engine.h"
#include "server_process.h"

#include "base/library_folder.h"

#include <win/htmlhelp.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::EnvironmentOverride;
using testsupport::ReadRecordingEngine;
using testsupport::TempDir;
using Clock = std::chrono::steady_clock;

// Covers how HtmlHelpA finds and keeps its help engine, and what the engine module DOZ_HELP_ENGINE
// does with a request. The lookup cases write a registry file naming a module and point
// DOZ_ARIV32_REGISTRY at it. They then call HtmlHelpA and read what the recording engine at
// DOZ_RECORDING_ENGINE saw. Each case body returns a string of failures, empty when all checks
// held, for EXPECT_IN_FRESH_PROCESS to report. The engine cases load the module directly and take
// its entry by ordinal 14. They put a script named xchm alone on PATH and compare the process id
// and arguments it records.
const std::string kEngine = DOZ_RECORDING_ENGINE;
// The cases append the module value after " = "; NoValue uses a different key instead.
const std::string kHelpKeyLine = "HKEY_CLASSES_ROOT\\CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32 = ";

void WriteFile(const std::string& path, const std::string& text) {
    // Binary and truncating, so the text is written byte for byte and replaces any earlier
    // content, as when the same registry file is rewritten.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// Names a registry file holding this text; for the rest of a fresh process.
void UseRegistry(const std::string& path, const std::string& text) {
    WriteFile(path, text);
    ::setenv("DOZ_ARIV32_REGISTRY", path.c_str(), 1);
}

// Cuts at the last '/'; a path without '/' comes back whole, since rfind gives npos.
std::string Folder(const std::string& path) { return path.substr(0, path.rfind('/')); }

// ---- Finding the engine ----

struct LookupCase {
    const char* name;
    std::string registry;  // the registry file's text
    bool found;            // the test engine answers
};

std::vector<LookupCase> LookupCases() {
    // kEngine with a Z: prefix and backslashes; for example, /a/b.ocx becomes Z:\a\b.ocx.
    std::string drivePath = "Z:" + kEngine;
    for (char& c : drivePath)
        if (c == '/') c = '\\';
    // The three cases that follow the drive path rely on variables that TwoRequests sets before
    // the lookup. The bare name must be found beside the program. libc.so.6 exists, yet no engine
    // is expected from it, and NoValue names another key, so no value is read.
    return {
        {"PlainPath", kHelpKeyLine + kEngine + "\n", true},
        {"DrivePath", kHelpKeyLine + drivePath + "\n", true},
        {"ExpandableValue", kHelpKeyLine + "REG_EXPAND_SZ:%DOZ_TEST_ENGINE_FOLDER%/recording_engine.ocx\n", true},
        {"BareNameBesideTheProgram", kHelpKeyLine + "recording_engine.ocx\n", true},
        {"ExpansionLongerThanThePathBuffer",
         kHelpKeyLine + "REG_EXPAND_SZ:%DOZ_TEST_LONG_FOLDER%/recording_engine.ocx\n", false},
        {"MissingModule", kHelpKeyLine + "/nonexistent/engine.ocx\n", false},
        {"ModuleWithoutTheOrdinal", kHelpKeyLine + "libc.so.6\n", false},
        {"NoValue", "HKEY_CLASSES_ROOT\\CLSID\\Other = " + kEngine + "\n", false},
    };
}

// Two requests in this process: the engine is looked for once, and either
// answers both or neither.
std::string TwoRequests(const LookupCase& c) {
    TempDir dir("doz-help");
    ::setenv("DOZ_TEST_ENGINE_FOLDER", Folder(kEngine).c_str(), 1);
    // A folder whose expansion is longer than the 260-byte buffer yet names the engine's.
    std::string longFolder = Folder(kEngine);
    while (longFolder.size() < MAX_PATH) longFolder += "/.";
    ::setenv("DOZ_TEST_LONG_FOLDER", longFolder.c_str(), 1);
    // The registry file lives in dir, which is removed when this function returns.
    UseRegistry(dir / "registry.conf", c.registry);
    std::ostringstream failures;
    // Stderr is captured around both requests, so any message from the single lookup lands in
    // said.
    testing::internal::CaptureStderr();
    const HWND first = HtmlHelpA(nullptr, "first.chm", HH_DISPLAY_TOPIC, 0);
    // A different file and command on the second call, yet the lookup count must stay at one.
    const HWND second = HtmlHelpA(nullptr, "second.chm", HH_HELP_CONTEXT, 7);
    const std::string said = testing::internal::GetCapturedStderr();
    // Without an engine the host is told once which module files were looked for.
    const std::string defaultEngine = base::LibraryFolder() + "/hhctrl.ocx";
    if (c.found && !said.empty()) failures << "said with an engine: " << said << "; ";
    // The message must begin with the fixed prefix, name the default module under LibraryFolder,
    // and have its only newline at the very end, so it is exactly one line.
    if (!c.found && (said.find("DOZ_ARIV32: no help is shown: the help engine ") != 0 ||
                     said.find(defaultEngine) == std::string::npos || said.find('\n') != said.size() - 1)) {
        failures << "did not name the module once: '" << said << "'; ";
    }
    // A missing module must be named by its registered path as well.
    if (c.name == std::string("MissingModule") && said.find("/nonexistent/engine.ocx") == std::string::npos) {
        failures << "did not name the registered module: '" << said << "'; ";
    }
    const testsupport::RecordingEngineState engine = ReadRecordingEngine(kEngine);
    if (win::HtmlHelpEngineLookups() != 1) failures << "looked " << win::HtmlHelpEngineLookups() << " times; ";
    if (c.found) {
        if (!engine.loaded || engine.calls != 2) failures << "engine calls: " << engine.calls << "; ";
        // Both answers must be the handle the recording engine returned, not just any non-null
        // value.
        if (first != engine.handle || second != engine.handle) failures << "not the engine's answer; ";
    } else {
        if (first != nullptr || second != nullptr) failures << "an answer without an engine; ";
        if (engine.loaded) failures << "the test engine was loaded; ";
    }
    return failures.str();
}

class HtmlHelpLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(HtmlHelpLookup, LooksOnceAndKeepsWhatItFound) {
    // A hhctrl.ocx in the library folder could answer the cases that expect no engine, so its
    // absence is checked first.
    ASSERT_FALSE(std::ifstream(base::LibraryFolder() + "/hhctrl.ocx").good())
        << "the fallback engine must not be beside the test programs";
    EXPECT_IN_FRESH_PROCESS(TwoRequests(GetParam()));
}

// Each case's name becomes its test name; for example,
// Registry/HtmlHelpLookup.LooksOnceAndKeepsWhatItFound/PlainPath.
INSTANTIATE_TEST_SUITE_P(Registry, HtmlHelpLookup, ::testing::ValuesIn(LookupCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HtmlHelpEngine, RequestReachesTheEngineUnchanged) {
    EXPECT_IN_FRESH_PROCESS([] {
        TempDir dir("doz-help");
        UseRegistry(dir / "registry.conf", kHelpKeyLine + kEngine + "\n");
        const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5A5A0));
        // data has bits set above the low 32, so it is compared across its full width when it
        // reaches the engine.
        const DWORD_PTR data = static_cast<DWORD_PTR>(0xFEDCBA9876543210ull);
        // The drive-form name with a ::/ topic suffix and the command must reach the engine
        // exactly as given, with no conversion.
        HtmlHelpA(window, "Z:\\help\\guide.chm::/intro.htm", 0x1234, data);
        const testsupport::RecordingEngineState engine = ReadRecordingEngine(kEngine);
        std::ostringstream failures;
        if (engine.calls != 1) failures << "calls " << engine.calls << "; ";
        if (engine.last.window != window) failures << "window changed; ";
        if (std::string(engine.last.file) != "Z:\\help\\guide.chm::/intro.htm") failures << "file changed; ";
        if (engine.last.command != 0x1234u) failures << "command changed; ";
        if (engine.last.data != data) failures << "data changed; ";
        return failures.str();
    }());
}

TEST(HtmlHelpEngine, AFailureIsKeptEvenWhenAnEngineAppearsLater) {
    EXPECT_IN_FRESH_PROCESS([] {
        TempDir dir("doz-help");
        UseRegistry(dir / "registry.conf", kHelpKeyLine + "/nonexistent/engine.ocx\n");
        std::ostringstream failures;
        // The registered module does not exist, so the first request gets null and the failure is
        // kept.
        if (HtmlHelpA(nullptr, "help.chm", HH_DISPLAY_TOPIC, 0) != nullptr) failures << "found an engine; ";
        // The registry now names a working engine, but the kept failure means it is never read
        // again.
        UseRegistry(dir / "registry.conf", kHelpKeyLine + kEngine + "\n");
        if (HtmlHelpA(nullptr, "help.chm", HH_DISPLAY_TOPIC, 0) != nullptr) failures << "looked again; ";
        if (ReadRecordingEngine(kEngine).loaded) failures << "the engine that appeared was loaded; ";
        if (win::HtmlHelpEngineLookups() != 1) failures << "looked " << win::HtmlHelpEngineLookups() << " times; ";
        return failures.str();
    }());
}

TEST(HtmlHelpEngine, ThreadsAskingAtOnceShareOneLookup) {
    EXPECT_IN_FRESH_PROCESS([] {
        TempDir dir("doz-help");
        UseRegistry(dir / "registry.conf", kHelpKeyLine + kEngine + "\n");
        std::vector<std::thread> threads;
        // Eight threads ask at once. One lookup must serve them all, and each call still reaches
        // the engine, so calls reaches 8.
        for (int i = 0; i < 8; ++i) threads.emplace_back([] { HtmlHelpA(nullptr, "help.chm", HH_DISPLAY_TOPIC, 0); });
        for (std::thread& t : threads) t.join();
        std::ostringstream failures;
        if (win::HtmlHelpEngineLookups() != 1) failures << "looked " << win::HtmlHelpEngineLookups() << " times; ";
        if (ReadRecordingEngine(kEngine).calls != 8) failures << "not every request reached the engine; ";
        return failures.str();
    }());
}

// ---- The engine "hhctrl.ocx" and the viewer it starts ----

using HelpEntry = HWND (*)(HWND, const char*, UINT, DWORD_PTR);

struct ModuleFreer {
    // unique_ptr calls this only for a non-null module, so a failed LoadLibraryA is never freed.
    void operator()(void* module) const { FreeLibrary(module); }
};

// A stand-in for the desktop's viewer, found along PATH under the viewer's
// name: it writes its process id and arguments, one a line, then lingers.
class FakeViewer {
public:
    explicit FakeViewer(int lingerSeconds = 0) {
        // The engine cases expect to find the viewer by this name along PATH.
        const std::string script = m_bin / "xchm";
        // PATH is reset inside the script, so printf, mv and sleep are found though the test's
        // PATH names only this folder. The record is written to .part and then renamed, so a
        // reader never sees half of it. exec keeps the pid printed by $$ and sleeps for
        // lingerSeconds.
        WriteFile(script,
                  "#!/bin/sh\n"
                  "PATH=/usr/bin:/bin\n"
                  "printf '%s\\n' \"$$\" \"$@\" > \"$0.part\"\n"
                  "mv \"$0.part\" \"$0.record\"\n"
                  "exec sleep " +
                      std::to_string(lingerSeconds) + "\n");
        ::chmod(script.c_str(), 0755);
    }

    const std::string& folder() const { return m_bin.path(); }

    // The viewer's process id and arguments once it has written them.
    bool WaitForRecord(pid_t& pid, std::vector<std::string>& arguments) const {
        // Polls every 20 ms for up to 20 s. The first line is the viewer's pid, and each further
        // line is one argument.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            std::ifstream in(m_bin / "xchm.record");
            std::string line;
            if (in && std::getline(in, line)) {
                pid = static_cast<pid_t>(std::stol(line));
                arguments.clear();
                while (std::getline(in, line)) arguments.push_back(line);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    TempDir m_bin{"doz-viewer"};
};

class HelpEngineModule : public ::testing::Test {
protected:
    void SetUp() override {
        m_module.reset(LoadLibraryA(DOZ_HELP_ENGINE));
        ASSERT_NE(m_module, nullptr) << DOZ_HELP_ENGINE;
        // MAKEINTRESOURCEA asks for ordinal 14. The cast passes through void(*)() to turn the
        // returned address into the entry's function type.
        m_entry = reinterpret_cast<HelpEntry>(
            reinterpret_cast<void (*)()>(GetProcAddress(m_module.get(), MAKEINTRESOURCEA(14))));
        ASSERT_NE(m_entry, nullptr);
        // The viewer never reads the file, but it must exist, since a missing file gets no answer.
        WriteFile(m_helpFile, "not read by the stand-in viewer");
    }

    // Declared first, so the module is freed after the help file's folder is gone.
    std::unique_ptr<void, ModuleFreer> m_module;
    HelpEntry m_entry = nullptr;
    TempDir m_files{"doz-help-files"};
    // No shell may read anything into this name.
    const std::string m_helpFile = m_files / "user guide; $(id) `id` & 'x'.chm";
};

TEST_F(HelpEngineModule, AsksTheViewerForATopicByNumberOrForTheFile) {
    // The same file in drive form; the viewer must still receive the host path.
    std::string drivePath = "Z:" + m_helpFile;
    for (char& c : drivePath)
        if (c == '/') c = '\\';
    const struct {
        std::string file;
        UINT command;
        DWORD_PTR data;
        std::vector<std::string> arguments;
    } cases[] = {
        {m_helpFile, HH_HELP_CONTEXT, 42, {"--contextid=42", m_helpFile}},
        {m_helpFile, HH_HELP_CONTEXT, 0xFFFFFFFFu, {"--contextid=4294967295", m_helpFile}},
        {m_helpFile, HH_DISPLAY_TOPIC, 0, {m_helpFile}},
        {m_helpFile, HH_DISPLAY_TOC, 42, {m_helpFile}},
        {drivePath, HH_HELP_CONTEXT, 7, {"--contextid=7", m_helpFile}},
        {m_helpFile + "::/topics/intro.htm", HH_DISPLAY_TOPIC, 0, {m_helpFile}},
        {m_helpFile + ">main", HH_DISPLAY_TOPIC, 0, {m_helpFile}},
        {m_files / "sub/../user guide; $(id) `id` & 'x'.chm", HH_DISPLAY_TOPIC, 0, {m_helpFile}},
    };
    ::mkdir((m_files / "sub").c_str(), 0700);
    for (const auto& c : cases) {
        FakeViewer viewer;
        // Each case gets a new viewer folder, and PATH names only that folder for this pass of the
        // loop.
        EnvironmentOverride path("PATH", viewer.folder());
        // Any non-null answer passes here; its value is not compared.
        EXPECT_NE(m_entry(nullptr, c.file.c_str(), c.command, c.data), nullptr) << c.file;
        pid_t pid = 0;
        std::vector<std::string> arguments;
        // A missing record fails the case and ends the loop, since ASSERT returns.
        ASSERT_TRUE(viewer.WaitForRecord(pid, arguments)) << c.file;
        EXPECT_EQ(arguments, c.arguments) << c.file;
    }
}

TEST_F(HelpEngineModule, AnswersNoneWithoutAViewerOrAHelpFile) {
    FakeViewer viewer;
    TempDir empty("doz-no-viewer");
    const struct {
        std::string path;
        const char* file;
        const char* why;
    } cases[] = {
        {empty.path(), m_helpFile.c_str(), "no viewer along PATH"},
        {"", m_helpFile.c_str(), "an empty PATH"},
        {viewer.folder(), nullptr, "no file"},
        {viewer.folder(), "", "an empty file name"},
        {viewer.folder(), "/nonexistent/help.chm", "a missing file"},
        {viewer.folder(), m_files.path().c_str(), "a folder"},
    };
    for (const auto& c : cases) {
        EnvironmentOverride path("PATH", c.path);
        EXPECT_EQ(m_entry(nullptr, c.file, HH_DISPLAY_TOPIC, 0), nullptr) << c.why;
    }
}

TEST_F(HelpEngineModule, RelativePathEntriesDoNotFindAViewerInTheCurrentFolder) {
    FakeViewer viewer;
    // The current folder is kept as a descriptor so that fchdir can return to it after the loop.
    const int previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(previous, 0);
    ASSERT_EQ(::chdir(viewer.folder().c_str()), 0);
    // ".", an empty entry on either side of ':' and "./" each name the current folder, which holds
    // xchm, and the engine must not run it.
    for (const char* path : {".", ":", "./"}) {
        EnvironmentOverride variable("PATH", path);
        EXPECT_EQ(m_entry(nullptr, m_helpFile.c_str(), HH_DISPLAY_TOPIC, 0), nullptr) << "PATH=" << path;
    }
    // EXPECT does not return, so the folder is restored even when a check in the loop failed.
    EXPECT_EQ(::fchdir(previous), 0);
    ::close(previous);
}

// A process whose exit was collected; a zombie keeps its entry until then.
bool ProcessGone(pid_t pid) {
    // The stat file stays readable while the process or its zombie exists.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    return !stat.good();
}

pid_t ParentOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name in parentheses may hold spaces or ')', so parsing starts after the last
    // ')'; close + 2 skips the ") ".
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = -1;
    // For example, "1234 (sh) S 567 …" gives state S and parent 567; an unreadable file gives -1.
    rest >> state >> parent;
    return parent;
}

TEST_F(HelpEngineModule, StartsTheViewerWithoutWaitingAndCollectsItsExit) {
    FakeViewer viewer(/*lingerSeconds=*/60);
    EnvironmentOverride path("PATH", viewer.folder());
    const auto start = Clock::now();
    EXPECT_NE(m_entry(nullptr, m_helpFile.c_str(), HH_HELP_CONTEXT, 3), nullptr);
    // The viewer lingers 60 s, so an answer within 10 s shows the call did not wait for it.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << "the request waited for the viewer";
    pid_t pid = 0;
    std::vector<std::string> arguments;
    ASSERT_TRUE(viewer.WaitForRecord(pid, arguments));
    ASSERT_GT(pid, 1);
    EXPECT_FALSE(ProcessGone(pid)) << "the viewer still runs after the request";
    // Being this process's child means only this process can collect its exit.
    ASSERT_EQ(ParentOf(pid), ::getpid()) << "the viewer is this process's child";

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!ProcessGone(pid) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // This test never waits on the child itself, so the entry vanishing shows that its exit was
    // collected elsewhere in the process.
    EXPECT_TRUE(ProcessGone(pid)) << "the ended viewer was left a zombie";
}

}  // namespace
