// console.cpp - serialised output with the password masked.
#include "console.h"

#include "shown_text.h"

#include <cstdio>

namespace {

constexpr std::string_view kMask = "********";
// A carriage return goes back to the line's start, then ESC [ K erases to its end, so the bar can
// be redrawn in place.
constexpr std::string_view kEraseLine = "\r\033[K";

void Put(FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

}  // namespace

Console::Console(bool quiet, bool verbose) : m_quiet(quiet), m_verbose(verbose) {}

void Console::HideSecret(std::string secret) {
    const std::lock_guard lock(m_mutex);
    m_secret = std::move(secret);
}

std::string Console::Masked(std::string_view text) const {
    std::string secret;
    {
        const std::lock_guard lock(m_mutex);
        secret = m_secret;
    }
    std::string shown(text);
    if (secret.empty()) return shown;
    // The search resumes after the mask just written, so a secret found inside the mask, such as
    // "*", cannot loop. "pwpw" with the secret "pw" gives sixteen stars.
    for (size_t at = shown.find(secret); at != std::string::npos; at = shown.find(secret, at + kMask.size())) {
        shown.replace(at, secret.size(), kMask);
    }
    return shown;
}

void Console::Result(std::string_view line) {
    const std::lock_guard lock(m_mutex);
    ClearBarLine();
    Put(stdout, ShownSafely(line));
    Put(stdout, "\n");
    std::fflush(stdout);
}

bool Console::Data(const void* pData, size_t nSize) {
    const std::lock_guard lock(m_mutex);
    ClearBarLine();
    const bool whole = std::fwrite(pData, 1, nSize, stdout) == nSize;
    // fflush runs first, so output is flushed even when the write fell short.
    return std::fflush(stdout) == 0 && whole;
}

void Console::Error(std::string_view text) { MessageLine("ariv: ", text); }

void Console::Warning(std::string_view text) { MessageLine("ariv: warning: ", text); }

void Console::Trace(std::string_view text) {
    if (m_verbose) MessageLine("ariv: ", text);
}

void Console::MessageLine(std::string_view prefix, std::string_view text) {
    // Masking comes before escaping, because escaping would change a secret's control characters
    // and it would no longer be found.
    const std::string shown = ShownSafely(Masked(text));
    const std::lock_guard lock(m_mutex);
    ClearBarLine();
    // Pending results go out before the message, which keeps their order where both streams reach
    // one terminal.
    std::fflush(stdout);
    Put(stderr, prefix);
    Put(stderr, shown);
    Put(stderr, "\n");
    if (!m_bar.empty()) Put(stderr, m_bar);  // the bar stays below the message
    std::fflush(stderr);
}

void Console::ShowBar(std::string_view line) {
    const std::lock_guard lock(m_mutex);
    m_bar.assign(line);
    Put(stderr, kEraseLine);
    Put(stderr, m_bar);
    std::fflush(stderr);
}

void Console::EndBar() {
    const std::lock_guard lock(m_mutex);
    if (m_bar.empty()) return;
    Put(stderr, "\n");
    std::fflush(stderr);
    m_bar.clear();
}

// Every caller already holds m_mutex, so this takes no lock itself.
void Console::ClearBarLine() {
    if (!m_bar.empty()) Put(stderr, kEraseLine);
}
