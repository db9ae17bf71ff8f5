// repeats.cpp - the bounds on a command's repeated attempts.
#include "repeats.h"

#include <win/winbase.h>

namespace {

// Extra tries left to the command running on this thread; negative outside
// any command.
constexpr int kNoCommand = -1;
thread_local int t_nGrantsLeft = kNoCommand;

}  // namespace

bool MayRepeat(uint32_t nAttempts, DWORD nRetriesLeft) {
    return nRetriesLeft > 0 && nAttempts < kMaxAttempts && !win::StopRequested();
}

CommandRepeats::CommandRepeats() : m_nSavedGrants(t_nGrantsLeft) { t_nGrantsLeft = kMaxGrantedRetries; }

CommandRepeats::~CommandRepeats() { t_nGrantsLeft = m_nSavedGrants; }

bool TakeGrantedRetry() {
    if (t_nGrantsLeft == kNoCommand) return true;
    if (t_nGrantsLeft == 0) return false;
    --t_nGrantsLeft;
    return true;
}
