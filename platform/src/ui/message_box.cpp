// message_box.cpp - message boxes: the host's sink when it installed one,
// else a real box through the renderer, else standard error.
#include <doz_ariv32_platform.h>
#include <win/renderer.h>

#include "message_box_dialog.h"

#include <cstdio>
#include <mutex>

namespace {

// Guards the sink and its context together, so a caller never pairs one sink with another sink's
// context.
std::mutex g_sinkLock;
DozMessageBoxSink g_sink = nullptr;
void* g_sinkContext = nullptr;

}  // namespace

void DozSetMessageBoxSink(DozMessageBoxSink sink, void* context) {
    std::lock_guard<std::mutex> lock(g_sinkLock);
    g_sink = sink;
    // Removing the sink also drops its context.
    g_sinkContext = sink ? context : nullptr;
}

int MessageBoxA(HWND hWnd, const char* lpText, const char* lpCaption, UINT uType) {
    const char* text = lpText ? lpText : "";
    const char* caption = lpCaption ? lpCaption : "Error";
    DozMessageBoxSink sink;
    void* context;
    {
        // Both are copied under the lock and the sink is called after it is released, so a sink
        // may call DozSetMessageBoxSink without locking the same std::mutex twice.
        std::lock_guard<std::mutex> lock(g_sinkLock);
        sink = g_sink;
        context = g_sinkContext;
    }
    if (sink) return sink(hWnd, text, caption, uType, context);
    if (win::ui::Renderer* renderer = win::ui::AcquireRenderer()) {
        // An answer of 0 means the renderer did not show the box; the text then goes to standard
        // error and IDOK is answered.
        if (const int answer = ui::ShowMessageBox(*renderer, hWnd, text, caption, uType)) return answer;
    }
    std::fprintf(stderr, "[%s] %s\n", caption, text);
    std::fflush(stderr);
    return IDOK;
}
