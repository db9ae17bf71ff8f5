// console.h - everything ariv writes, from any thread: results on standard
// output, messages and the progress bar on standard error. The password is
// masked in every message; results and messages carry texts of the server,
// so their control characters are shown escaped (ShownSafely), never passed
// to the terminal. Only Data (cat) writes bytes as they are.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

class Console {
public:
    Console(bool quiet, bool verbose);

    // Masks this text in every message from now on.
    void HideSecret(std::string secret);

    bool quiet() const { return m_quiet; }
    bool verbose() const { return m_verbose; }

    // A result line on standard output (not with -q for answers: the caller decides).
    void Result(std::string_view line);
    // Raw data on standard output; false when it could not all be written.
    bool Data(const void* pData, size_t nSize);

    // "ariv: TEXT" on standard error, always.
    void Error(std::string_view text);
    // "ariv: warning: TEXT" on standard error, always.
    void Warning(std::string_view text);
    // "ariv: TEXT" on standard error, with -v only.
    void Trace(std::string_view text);

    // The progress bar: drawn over itself on one line of standard error;
    // EndBar leaves it standing and moves to the next line.
    void ShowBar(std::string_view line);
    void EndBar();

    // The text as it may be shown: every occurrence of the secret masked.
    std::string Masked(std::string_view text) const;

private:
    void MessageLine(std::string_view prefix, std::string_view text);
    void ClearBarLine();

    const bool m_quiet;
    const bool m_verbose;
    std::string m_secret;
    mutable std::mutex m_mutex;
    std::string m_bar;  // the bar as last drawn; empty when none stands
};
