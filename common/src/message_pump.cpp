// message_pump.cpp - dispatching waiting messages.
#include "message_pump.h"

BOOL PumpMessages(HWND hWnd, UINT nMin, UINT nMax) {
    HWND hSource = IsWindow(hWnd) ? hWnd : nullptr;
    MSG msg;
    while (PeekMessageA(&msg, hSource, nMin, nMax, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return TRUE;
}

void DispatchWaitingMessages(PumpedMessages* pSeen, int nLimit) {
    MSG msg;
    for (int n = 0; n < nLimit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
        if (msg.message == WM_QUIT) {
            pSeen->bQuitSeen = true;
            pSeen->nQuitCode = static_cast<int>(msg.wParam);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
