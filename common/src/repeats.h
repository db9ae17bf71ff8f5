// repeats.h - how far the session repeats a failed attempt.
//
// A command repeats a failed attempt while the caller's retry count lasts,
// and OnIPError may add a try when a command of a live connection timed out.
// Against a server that is gone, keeps timing out or refuses everything,
// neither may go on without end: a command makes at most kMaxAttempts
// attempts whatever its count says, and OnIPError adds at most
// kMaxGrantedRetries tries to one command.
#pragma once

#include <doz_ariv32.h>

#include <cstdint>

// Attempts of one command (its first included), even for a retry count of
// 0xFFFFFFFF: the host's count asks for patience, not for a storm of
// connections against a server that answers no more.
constexpr uint32_t kMaxAttempts = 10;
// Extra tries OnIPError grants one command after time-outs and aborts.
constexpr uint32_t kMaxGrantedRetries = 2;
// The pause before a repeated attempt, for the commands that pause.
constexpr DWORD kRepeatPauseMs = 10;

// True when a command that has made nAttempts attempts, the last one failed,
// may make another: retries are left, the bound is not reached and its
// thread was not asked to stop.
bool MayRepeat(uint32_t nAttempts, DWORD nRetriesLeft);

// The command running on this thread, for OnIPError's extra tries. Scopes
// nest: a command that runs another through the interface gives the inner
// one a budget of its own and gets its own back afterwards.
class CommandRepeats {
public:
    CommandRepeats();
    ~CommandRepeats();
    CommandRepeats(const CommandRepeats&) = delete;
    CommandRepeats& operator=(const CommandRepeats&) = delete;

private:
    int m_nSavedGrants;
};

// OnIPError's question: may the command on this thread have one more try?
// Takes it from the command's budget. Outside any command (a host calling
// OnIPError itself) the answer is always yes.
bool TakeGrantedRetry();
