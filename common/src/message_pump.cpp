// message_pump.cpp - dispatching waiting messages.
#include "message_pump.h"

#include "vizi.h"

PumpedMessages::~PumpedMessages() {
    if (m_bQuitSeen) PostQuitMessage(m_nQuitCode);
}

void PumpedMessages::HoldQuit(int nCode) {
    m_bQuitSeen = true;
    m_nQuitCode = nCode;
}

namespace {

// Takes one waiting message of the filter; a quit request goes to pHeld and
// is not dispatched. False when none is waiting.
bool DispatchOne(HWND hSource, UINT nMin, UINT nMax, PumpedMessages& held) {
    MSG msg;
    if (!PeekMessageA(&msg, hSource, nMin, nMax, PM_REMOVE)) return false;
    if (msg.message == WM_QUIT) {
        held.HoldQuit(static_cast<int>(msg.wParam));
        return true;
    }
    const HostTurn turn;  // the host's handler may call the session for itself
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    return true;
}

}  // namespace

BOOL PumpMessages(HWND hWnd, UINT nMin, UINT nMax, PumpedMessages* pHeld) {
    HWND hSource = IsWindow(hWnd) ? hWnd : nullptr;
    PumpedMessages heldHere;
    PumpedMessages& held = pHeld != nullptr ? *pHeld : heldHere;
    while (DispatchOne(hSource, nMin, nMax, held)) {}
    return TRUE;
}

void DispatchWaitingMessages(PumpedMessages* pHeld, int nLimit) {
    for (int n = 0; n < nLimit && DispatchOne(nullptr, 0, 0, *pHeld); ++n) {}
}
