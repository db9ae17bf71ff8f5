// watch.h - runs ariv's session work on a thread of its own while the main
// thread watches it: the session's trace lines (with -v) and the progress
// bar of a running transfer.
//
// The session's long calls block their thread: a download or an upload
// dispatches nothing while it runs, so the bar cannot be drawn from a timer
// of the calling thread. Here the calling thread is a helper, and the main
// thread samples what the transfer has moved so far.
#pragma once

#include "console.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// What a transfer has moved so far; called under the watch's lock.
struct TransferCount {
    uint64_t nDone = 0;
    std::optional<uint64_t> nTotal;
};
using TransferCounter = std::function<TransferCount()>;

class Watch {
public:
    Watch(Console& console, bool showBar);

    // Runs the work on a helper thread and watches it until it ends;
    // answers the work's answer.
    int Run(const std::function<int(Watch&)>& work);

    // ---- Called by the work ----

    // The session's last-message area: its lines are shown with -v. Null
    // stops following (before the session goes away).
    void FollowTrace(const char* pszArea, size_t nSize);
    // Shows the trace area's line now, when no session call is running.
    void FlushTrace();
    // A transfer begins: its bar is drawn from the counter until it ends.
    void BeginTransfer(std::string label, TransferCounter counter);
    // The transfer ended; a whole one shows its total as done.
    void EndTransfer(bool bWhole);
    bool showsBar() const { return m_showBar; }

private:
    void Sample();
    void SampleTrace(bool bSettled);
    void DrawBar(bool bFinished);

    Console& m_console;
    const bool m_showBar;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;

    const char* m_pszTraceArea = nullptr;
    size_t m_nTraceSize = 0;
    std::string m_lastTraceSample;
    std::string m_lastTraceShown;

    bool m_transferActive = false;
    std::string m_label;
    TransferCounter m_counter;
    std::chrono::steady_clock::time_point m_transferStart;
    TransferCount m_lastCount;
};
