// message_pump.h - dispatching the calling thread's waiting messages: the
// host-facing PumpMessages, and the pump of the session's waits.
#pragma once

#include <doz_ariv32.h>

#include <win/winbase.h>

#include <climits>

// Removes and dispatches every waiting message in [nMin, nMax] (0, 0: all) of
// hWnd when it names a window, else of the calling thread. Never waits.
BOOL PumpMessages(HWND hWnd, UINT nMin, UINT nMax);

// What a wait's pump saw besides the messages it dispatched.
struct PumpedMessages {
    bool bQuitSeen = false;  // a WM_QUIT was taken off the queue and not dispatched
    int nQuitCode = 0;
};

// Removes and dispatches up to nLimit waiting messages of the calling thread
// (so a handler that keeps posting to itself cannot hold a wait for ever).
// A quit request is not a wait's to act on: it is held back and noted in
// *pSeen, for the wait to post again for the host's own loop once it ends.
void DispatchWaitingMessages(PumpedMessages* pSeen, int nLimit = INT_MAX);
