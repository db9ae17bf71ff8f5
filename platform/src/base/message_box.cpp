// message_box.cpp - message boxes without a desktop: the text goes to a sink
// the host installed, or to standard error.
#include <doz_ariv32_platform.h>

#include <cstdio>
#include <mutex>

namespace {

std::mutex g_sinkLock;
DozMessageBoxSink g_sink = nullptr;
void* g_sinkContext = nullptr;

}  // namespace

void DozSetMessageBoxSink(DozMessageBoxSink sink, void* context) {
    std::lock_guard<std::mutex> lock(g_sinkLock);
    g_sink = sink;
    g_sinkContext = sink ? context : nullptr;
}

int MessageBoxA(HWND hWnd, const char* lpText, const char* lpCaption, UINT uType) {
    const char* text = lpText ? lpText : "";
    const char* caption = lpCaption ? lpCaption : "Error";
    DozMessageBoxSink sink;
    void* context;
    {
        std::lock_guard<std::mutex> lock(g_sinkLock);
        sink = g_sink;
        context = g_sinkContext;
    }
    if (sink) return sink(hWnd, text, caption, uType, context);
    std::fprintf(stderr, "[%s] %s\n", caption, text);
    std::fflush(stderr);
    return IDOK;
}
