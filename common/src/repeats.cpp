// repeats.cpp - the bounds on a command's repeated attempts.
#include "repeats.h"

#include <win/winbase.h>

namespace {

// The command running on this thread; depth 0 outside any command.
struct ThreadCommand {
    int nDepth = 0;
    uint32_t nAttempts = 0;
    uint32_t nGrantsLeft = 0;
};
thread_local ThreadCommand t_command;

}  // namespace

CommandRepeats::CommandRepeats() {
    if (t_command.nDepth++ == 0) {
        t_command.nAttempts = 0;
        t_command.nGrantsLeft = kMaxGrantedRetries;
    }
}

CommandRepeats::~CommandRepeats() { --t_command.nDepth; }

void NoteAttempt() { ++t_command.nAttempts; }

bool MayRepeat(DWORD nRetriesLeft) {
    return nRetriesLeft > 0 && t_command.nAttempts < kMaxAttempts && !win::StopRequested();
}

bool TakeGrantedRetry() {
    if (t_command.nDepth == 0) return true;  // a host's own call: the rule alone decides
    if (t_command.nGrantsLeft == 0) return false;
    --t_command.nGrantsLeft;
    return true;
}
