// connect_policy.h - opening a TCP connection the way a session's options ask:
// name resolution, a time-out per attempt, further attempts after a pause,
// and the status notifications of each step.
#pragma once

#include "session_core.h"
#include "socket.h"

#include <string>

namespace inet {

// Resolves host (10/11) within the session's connect time-out, then connects (20/21) within the session's connect
// time-out, trying again connectRetries times after connectBackoff when an
// attempt is refused or times out. Throws NetError: 12007 unknown host (or
// one whose lookup outlasts the connect time-out), 12029
// refused, 12002 time-out, 995 when the thread is asked to stop.
Socket OpenConnection(SessionCore& session, const std::string& host, uint16_t port);

// Waits for the given time unless the calling thread is asked to stop
// (throws NetError 995 then). Does not spin.
void PauseInterruptibly(Millis pause);

}  // namespace inet
