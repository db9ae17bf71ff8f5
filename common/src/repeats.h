// repeats.h - how far the session repeats a failed attempt.
//
// A command repeats a failed attempt while the caller's retry count lasts,
// and OnIPError may add a try when a command of a live connection timed out.
// Against a server that is gone, keeps timing out or refuses everything,
// neither may go on without end: a command makes at most kMaxAttempts
// attempts whatever its count says, and OnIPError adds at most
// kMaxGrantedRetries tries to one command. A command that runs another on
// the same thread (a count of a folder's items runs its listing) shares its
// bound with it, so nested repeats do not multiply.
#pragma once

#include <doz_ariv32.h>

#include <cstdint>

#include <win/winbase.h>

// Attempts of one command (its first included), even for a retry count of
// 0xFFFFFFFF: the host's count asks for patience, not for a storm of
// connections against a server that answers no more.
constexpr uint32_t kMaxAttempts = 10;
// Extra tries OnIPError grants one command after time-outs and aborts.
constexpr uint32_t kMaxGrantedRetries = 2;
// The pause before a repeated attempt, for the commands that pause.
constexpr DWORD kRepeatPauseMs = 10;

// The command running on this thread: its attempts so far and OnIPError's
// extra tries left. The outermost scope on a thread starts the count; scopes
// inside it (commands it runs through the interface) share it.
class CommandRepeats {
public:
    CommandRepeats();
    ~CommandRepeats();
    CommandRepeats(const CommandRepeats&) = delete;
    CommandRepeats& operator=(const CommandRepeats&) = delete;
};

// Counts one attempt of the command on this thread; call it as each attempt
// begins.
void NoteAttempt();

// True when the command on this thread, whose last attempt failed, may make
// another: retries are left, its attempts are below kMaxAttempts and the
// thread was not asked to stop.
bool MayRepeat(DWORD nRetriesLeft);

// How one attempt of a command ended.
enum class AttemptEnd {
    Succeeded,
    Failed,         // repeated while the retry count lasts
    FailedForGood,  // not repeated: no attempt could do better, or the host stopped it
};

// The repeat loop of a command method on the calling thread: runs attempt()
// as the command's first attempt and again, kRepeatPauseMs apart when
// bPause, while it answers false (not done) and MayRepeat allows, taking
// each repeat off nRetries. Answers how many attempts ran.
template <class Attempt>
uint32_t RepeatUntilDone(DWORD& nRetries, bool bPause, Attempt attempt) {
    const CommandRepeats repeats;
    for (uint32_t nAttempts = 1;; ++nAttempts) {
        NoteAttempt();
        if (attempt() || !MayRepeat(nRetries)) return nAttempts;
        if (bPause) Sleep(kRepeatPauseMs);
        --nRetries;
    }
}

// The ends of the calls a command's repeats stand for, where each repeat
// was once a call of its own that ended after the calls it made: end(nCall)
// for the last attempt's call first, down to the first (once when nothing
// was attempted).
template <class End>
void EndEachCall(uint32_t nAttempts, End end) {
    for (uint32_t nCall = nAttempts > 0 ? nAttempts : 1; nCall >= 1; --nCall) end(nCall);
}

// OnIPError's question: may the command on this thread have one more try?
// Takes it from the command's budget. Outside any command (a host calling
// OnIPError itself) the answer is always yes.
bool TakeGrantedRetry();
