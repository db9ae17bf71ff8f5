// recording_engine.h - reading the help engine built for tests
// (fixtures/recording_engine.cpp), which records each request its ordinal 14
// entry point gets and answers a handle of its own.
#pragma once

#include <doz_ariv32_platform.h>

#include <dlfcn.h>
#include <cstddef>
#include <string>

namespace testsupport {

struct RecordedHelpRequest {
    HWND window;
    bool fileGiven;
    char file[1024];
    UINT command;
    DWORD_PTR data;
};

// The calls so far, with the last request, and the engine's handle.
using RecordingEngineReader = unsigned (*)(RecordedHelpRequest* last, HWND* handle);
constexpr char kRecordingEngineReader[] = "RecordingEngineCalls";

struct RecordingEngineState {
    bool loaded = false;  // the engine is in this process
    unsigned calls = 0;
    RecordedHelpRequest last{};
    HWND handle = nullptr;
};

// What the engine at this path recorded, without loading it when it is not
// loaded yet.
inline RecordingEngineState ReadRecordingEngine(const std::string& path) {
    RecordingEngineState state;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return state;
    state.loaded = true;
    if (auto reader = reinterpret_cast<RecordingEngineReader>(::dlsym(module, kRecordingEngineReader)))
        state.calls = reader(&state.last, &state.handle);
    ::dlclose(module);
    return state;
}

}  // namespace testsupport
