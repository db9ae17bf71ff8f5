// progress_bar.cpp - formatting the progress line.
#include "progress_bar.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr size_t kMinBarCells = 6;
// The figures at their widest ("100%  1023 KiB / 1023 KiB  1023 KiB/s  12:34 left"):
// the bar is measured against this, so it keeps its length from start to end.
constexpr size_t kBytesWidth = 8;
constexpr size_t kRateWidth = 10;
constexpr size_t kFiguresWidth = 4 + 2 + kBytesWidth + 3 + kBytesWidth + 2 + kRateWidth + 2 + 10;
constexpr size_t kMaxBarCells = 40;
// The rate needs some time behind it to mean anything.
constexpr double kMinSecondsForRate = 0.2;

std::string Fit(std::string text, size_t columns) {
    if (text.size() > columns) text.resize(columns);
    return text;
}

// Right-aligned in a field of the width.
std::string Padded(std::string text, size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

std::string Bar(uint64_t nDone, uint64_t nTotal, size_t cells) {
    const size_t filled =
        nTotal == 0 ? cells : static_cast<size_t>(static_cast<long double>(std::min(nDone, nTotal)) * cells / nTotal);
    std::string bar = "[";
    bar.append(filled, '=');
    if (filled < cells) {
        bar.push_back('>');
        bar.append(cells - filled - 1, ' ');
    }
    bar.push_back(']');
    return bar;
}

}  // namespace

std::string FormatBytes(uint64_t nBytes) {
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (nBytes < 1024) return std::to_string(nBytes) + " B";
    double value = static_cast<double>(nBytes) / 1024.0;
    size_t unit = 0;
    while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
        value /= 1024.0;
        ++unit;
    }
    // Three significant figures at most: "9.99 MiB", "99.9 MiB", "999 MiB".
    const int decimals = value < 10 ? 2 : value < 100 ? 1 : 0;
    char text[32];
    std::snprintf(text, sizeof(text), "%.*f %s", decimals, value, kUnits[unit]);
    return text;
}

std::string FormatDuration(double seconds) {
    const uint64_t whole = seconds > 0 && std::isfinite(seconds) ? static_cast<uint64_t>(seconds + 0.5) : 0;
    char text[48];
    if (whole >= 3600) {
        std::snprintf(text, sizeof(text), "%llu:%02llu:%02llu", static_cast<unsigned long long>(whole / 3600),
                      static_cast<unsigned long long>(whole / 60 % 60), static_cast<unsigned long long>(whole % 60));
    } else {
        std::snprintf(text, sizeof(text), "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                      static_cast<unsigned long long>(whole % 60));
    }
    return text;
}

std::string FormatProgressLine(std::string_view label, const ProgressFigures& figures, unsigned columns) {
    const bool knownTotal = figures.nTotal.has_value() && figures.nDone <= *figures.nTotal;
    const bool rateKnown = figures.seconds >= kMinSecondsForRate;
    const double rate = rateKnown ? static_cast<double>(figures.nDone) / figures.seconds : 0;

    // Fields of fixed width, so the bar keeps its length as the figures change.
    std::string figuresText;
    if (knownTotal) {
        const uint64_t total = *figures.nTotal;
        const unsigned percent = total == 0 ? 100 : static_cast<unsigned>(figures.nDone * 100.0L / total);
        figuresText = Padded(std::to_string(percent) + "%", 4) + "  " +
                      Padded(FormatBytes(figures.nDone), kBytesWidth) + " / " + FormatBytes(total);
    } else {
        figuresText = FormatBytes(figures.nDone);
    }
    // The last figures show the rate however short the transfer was.
    const bool showRate = rateKnown || (figures.bFinished && figures.seconds > 0);
    const double shownRate = figures.seconds > 0 ? static_cast<double>(figures.nDone) / figures.seconds : 0;
    figuresText += "  " + Padded(showRate ? FormatBytes(static_cast<uint64_t>(shownRate)) + "/s" : "", kRateWidth);
    if (figures.bFinished) {
        figuresText += "  in " + FormatDuration(figures.seconds);
    } else if (knownTotal && rate > 0) {
        figuresText +=
            "  " + Padded(FormatDuration(static_cast<double>(*figures.nTotal - figures.nDone) / rate), 5) + " left";
    }
    while (!figuresText.empty() && figuresText.back() == ' ') figuresText.pop_back();

    const std::string head(label);
    if (!knownTotal) return Fit(head + "  " + figuresText, columns);
    // label, blank, bar, two blanks, figures
    const size_t fixed = head.size() + 1 + 2 + 2 + std::max(figuresText.size(), kFiguresWidth);
    if (fixed + kMinBarCells > columns) return Fit(head + "  " + figuresText, columns);
    const size_t cells = std::min(kMaxBarCells, columns - fixed);
    return head + " " + Bar(figures.nDone, *figures.nTotal, cells) + "  " + figuresText;
}
