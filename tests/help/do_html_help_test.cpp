// DoHtmlHelp: a null file asks nothing, a file goes to the engine as given,
// and without an engine the answer is still true and nobody looks again.
// Each case runs in a process of its own, since the engine is found once.
#include "fresh_process.h"
#include "recording_engine.h"
#include "server_process.h"

#include "base/library_folder.h"

#include <doz_ariv32.h>
#include <win/htmlhelp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using testsupport::ReadRecordingEngine;
using testsupport::TempDir;

const std::string kEngine = DOZ_RECORDING_ENGINE;

// Points the help control's registry value at this module, for the rest of a fresh process.
void RegisterEngine(const TempDir& dir, const std::string& module) {
    const std::string path = dir / "registry.conf";
    std::ofstream(path) << "HKEY_CLASSES_ROOT\\CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32 = "
                        << module << "\n";
    ::setenv("DOZ_ARIV32_REGISTRY", path.c_str(), 1);
}

TEST(DoHtmlHelp, NullFileAsksNoEngine) {
    EXPECT_IN_FRESH_PROCESS([] {
        TempDir dir("doz-help");
        RegisterEngine(dir, kEngine);
        std::ostringstream failures;
        const HWND window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000));
        if (DoHtmlHelp(window, nullptr, HH_HELP_CONTEXT, 42) != FALSE) failures << "answered true; ";
        if (DoHtmlHelp(nullptr, nullptr, HH_DISPLAY_TOPIC, 0) != FALSE) failures << "answered true; ";
        if (win::HtmlHelpEngineLookups() != 0) failures << "looked for the engine; ";
        if (ReadRecordingEngine(kEngine).loaded) failures << "loaded the engine; ";
        return failures.str();
    }());
}

TEST(DoHtmlHelp, HandsEveryArgumentToTheEngineUnchanged) {
    EXPECT_IN_FRESH_PROCESS([] {
        TempDir dir("doz-help");
        RegisterEngine(dir, kEngine);
        const struct {
            HWND window;
            const char* file;
            UINT command;
            DWORD_PTR data;
        } requests[] = {
            {reinterpret_cast<HWND>(static_cast<uintptr_t>(0x2000)), "Z:\\docs\\guide.chm", HH_HELP_CONTEXT, 42},
            {nullptr, "/usr/share/doc/guide.chm", HH_DISPLAY_TOPIC, 0},  // no owner window
            {nullptr, "", 0x7FFF, static_cast<DWORD_PTR>(-1)},
        };
        std::ostringstream failures;
        unsigned expectedCalls = 0;
        for (const auto& r : requests) {
            if (DoHtmlHelp(r.window, r.file, r.command, r.data) != TRUE) failures << r.file << ": not true; ";
            const testsupport::RecordingEngineState engine = ReadRecordingEngine(kEngine);
            if (engine.calls != ++expectedCalls) failures << r.file << ": calls " << engine.calls << "; ";
            if (engine.last.window != r.window || !engine.last.fileGiven || std::string(engine.last.file) != r.file ||
                engine.last.command != r.command || engine.last.data != r.data) {
                failures << r.file << ": changed on the way; ";
            }
        }
        return failures.str();
    }());
}

TEST(DoHtmlHelp, WithoutAnEngineAnswersTrueAndDoesNotLookAgain) {
    ASSERT_FALSE(std::ifstream(base::LibraryFolder() + "/hhctrl.ocx").good())
        << "the fallback engine must not be beside the test programs";
    EXPECT_IN_FRESH_PROCESS([] {
        TempDir dir("doz-help");
        // The registered module is missing and "hhctrl.ocx" is not beside this program.
        RegisterEngine(dir, "/nonexistent/engine.ocx");
        std::ostringstream failures;
        for (int i = 0; i < 3; ++i) {
            if (DoHtmlHelp(nullptr, "help.chm", HH_DISPLAY_TOPIC, 0) != TRUE) failures << "call " << i << " false; ";
        }
        if (win::HtmlHelpEngineLookups() != 1) failures << "looked " << win::HtmlHelpEngineLookups() << " times; ";
        return failures.str();
    }());
}

}  // namespace
