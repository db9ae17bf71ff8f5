// watch.cpp - the helper thread and the main thread's samples.
#include "watch.h"

#include "outcome.h"
#include "progress_bar.h"
#include "shown_text.h"
#include "terminal.h"

#include <unistd.h>
#include <cstring>
#include <exception>
#include <string_view>
#include <thread>

namespace {

// How often the main thread looks: often enough that the bar moves
// smoothly and short-lived trace lines are seen; it sleeps in between.
constexpr auto kSamplePeriod = std::chrono::milliseconds(50);
// A label longer than this is cut, so the figures keep their room.
constexpr size_t kMaxLabel = 16;

std::string ShortLabel(std::string label) {
    if (label.size() > kMaxLabel) label = "..." + label.substr(label.size() - (kMaxLabel - 3));
    return label;
}

}  // namespace

Watch::Watch(Console& console, bool showBar) : m_console(console), m_showBar(showBar) {}

int Watch::Run(const std::function<int(Watch&)>& work) {
    int answer = kExitFailure;
    std::thread worker([&] {
        try {
            answer = work(*this);
        } catch (const std::exception& error) {
            m_console.Error(error.what());
            answer = kExitFailure;
        } catch (...) {
            m_console.Error("the operation failed with an unexpected error");
            answer = kExitFailure;
        }
        const std::lock_guard lock(m_mutex);
        m_done = true;
        m_wake.notify_all();
    });
    {
        std::unique_lock lock(m_mutex);
        // With nothing to show meanwhile, the main thread only waits for the end.
        const bool sampling = m_console.verbose() || m_showBar;
        while (!m_done) {
            if (sampling) {
                m_wake.wait_for(lock, kSamplePeriod, [this] { return m_done; });
                Sample();
            } else {
                m_wake.wait(lock, [this] { return m_done; });
            }
        }
    }
    worker.join();
    const std::lock_guard lock(m_mutex);
    SampleTrace(true);  // the last line, now that nothing writes it any more
    return answer;
}

void Watch::FollowTrace(const char* pszArea, size_t nSize) {
    const std::lock_guard lock(m_mutex);
    // The area followed so far is still there: its last line is shown now.
    SampleTrace(true);
    m_lastTraceSample.clear();
    m_lastTraceShown.clear();
    m_pszTraceArea = pszArea;
    m_nTraceSize = nSize;
}

void Watch::FlushTrace() {
    const std::lock_guard lock(m_mutex);
    SampleTrace(true);
}

void Watch::BeginTransfer(std::string label, TransferCounter counter) {
    const std::lock_guard lock(m_mutex);
    m_transferActive = true;
    m_label = ShortLabel(ShownSafely(label));
    m_counter = std::move(counter);
    m_transferStart = std::chrono::steady_clock::now();
    m_lastCount = m_showBar ? m_counter() : TransferCount{};
    DrawBar(false);
}

void Watch::EndTransfer(bool bWhole) {
    const std::lock_guard lock(m_mutex);
    if (!m_transferActive) return;
    if (m_showBar) m_lastCount = m_counter();
    if (bWhole && m_lastCount.nTotal) m_lastCount.nDone = *m_lastCount.nTotal;
    DrawBar(true);
    if (m_showBar) m_console.EndBar();
    m_transferActive = false;
    m_counter = nullptr;
}

void Watch::Sample() {
    SampleTrace(false);
    if (m_transferActive && m_showBar) {
        m_lastCount = m_counter();
        DrawBar(false);
    }
}

// The area is written by the session's threads while it is read here: a
// line counts once two samples in a row agree, so a line caught half
// written is never shown. A settled area (nothing writes it) needs one.
void Watch::SampleTrace(bool bSettled) {
    if (!m_console.verbose() || m_pszTraceArea == nullptr) return;
    const std::string sample(m_pszTraceArea, ::strnlen(m_pszTraceArea, m_nTraceSize));
    const bool stable = bSettled || sample == m_lastTraceSample;
    if (stable && sample != m_lastTraceShown && !sample.empty()) {
        m_console.Trace("session: " + sample);
        m_lastTraceShown = sample;
    }
    m_lastTraceSample = sample;
}

void Watch::DrawBar(bool bFinished) {
    if (!m_showBar) return;
    ProgressFigures figures;
    figures.nDone = m_lastCount.nDone;
    figures.nTotal = m_lastCount.nTotal;
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_transferStart).count();
    figures.bFinished = bFinished;
    // One column short of the width, so the terminal never wraps the line.
    const unsigned columns = TerminalColumns(STDERR_FILENO);
    m_console.ShowBar(FormatProgressLine(m_label, figures, columns > 1 ? columns - 1 : columns));
}
