// message_pump.h - dispatching the calling thread's waiting messages: the
// host-facing PumpMessages, and the pump of the session's waits.
#pragma once

#include <doz_ariv32.h>

#include <win/winbase.h>

#include <climits>

// A quit request is never a pump's to act on: the host posted it for its own
// message loop. A pump that takes one off the queue holds it back here, and
// it is posted again when the holder ends (when the library's call that
// pumped returns), so the host's loop still ends. Holding it back during the
// call, instead of posting it at once, keeps a waiting pump from waking for
// it over and over.
class PumpedMessages {
public:
    PumpedMessages() = default;
    ~PumpedMessages();
    PumpedMessages(const PumpedMessages&) = delete;
    PumpedMessages& operator=(const PumpedMessages&) = delete;

    // A WM_QUIT was taken off the queue: held back for the holder's end.
    void HoldQuit(int nCode);
    bool QuitSeen() const { return m_bQuitSeen; }

private:
    bool m_bQuitSeen = false;
    int m_nQuitCode = 0;
};

// Removes and dispatches every waiting message in [nMin, nMax] (0, 0: all) of
// hWnd when it names a window, else of the calling thread. Never waits. A
// quit request it takes is held in *pHeld when given (posted again when that
// holder ends), else posted again as this call returns.
BOOL PumpMessages(HWND hWnd, UINT nMin, UINT nMax, PumpedMessages* pHeld = nullptr);

// Removes and dispatches up to nLimit waiting messages of the calling thread
// (so a handler that keeps posting to itself cannot hold a wait for ever).
// A quit request is held in *pHeld.
void DispatchWaitingMessages(PumpedMessages* pHeld, int nLimit = INT_MAX);
