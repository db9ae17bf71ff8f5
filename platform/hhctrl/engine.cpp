// engine.cpp - the help engine's entry point (ordinal 14): shows a compiled
// help file in the desktop's help viewer.
#include "help_request.h"
#include "viewer.h"

#include <win/winbase.h>

namespace {

// What a request answers when a viewer was started. The viewer's windows
// belong to a program of its own, so the answer is a token, not a window.
char g_viewerStarted;

}  // namespace

extern "C" __attribute__((visibility("default"))) HWND DOZ_ORDINAL_ENTRY(14)(HWND hwndCaller, const char* pszFile,
                                                                             UINT uCommand, DWORD_PTR dwData) {
    (void)hwndCaller;  // a viewer of its own has no owner window here
    try {
        const std::string file = hhctrl::HelpFileOf(pszFile);
        if (file.empty()) return nullptr;
        const std::string viewer = hhctrl::FindViewer();
        if (viewer.empty()) return nullptr;
        if (!hhctrl::StartViewer(viewer, hhctrl::ViewerArguments(file, uCommand, dwData))) return nullptr;
        return reinterpret_cast<HWND>(&g_viewerStarted);
    } catch (...) {
        return nullptr;
    }
}
