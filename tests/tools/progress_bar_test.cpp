// The progress line: its figures, its width, and the bar's length.
#include "progress_bar.h"

#include <gtest/gtest.h>

namespace {

// FormatBytes uses binary units with three significant digits, as in 1.50 KiB and 10.5 KiB, but
// keeps all four digits of 1023 KiB rather than moving to the next unit.
TEST(ProgressBar, Bytes) {
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.00 KiB"},
        {1536, "1.50 KiB"},
        {10 * 1024 + 512, "10.5 KiB"},
        {1023 * 1024, "1023 KiB"},
        {5ull << 30, "5.00 GiB"},
        {~0ull, "16.0 EiB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatBytes(c.bytes), c.text) << c.bytes;
}

TEST(ProgressBar, Durations) {
    // Under an hour it is m:ss and from an hour h:mm:ss; fractions are cut, so 7.4 gives 0:07.
    EXPECT_EQ(FormatDuration(0), "0:00");
    EXPECT_EQ(FormatDuration(7.4), "0:07");
    EXPECT_EQ(FormatDuration(754), "12:34");
    EXPECT_EQ(FormatDuration(3723), "1:02:03");
    // Negative and infinite inputs both fall back to 0:00, where 1.0/0.0 is +infinity.
    EXPECT_EQ(FormatDuration(-1), "0:00");
    EXPECT_EQ(FormatDuration(1.0 / 0.0), "0:00");
}

TEST(ProgressBar, HalfWay) {
    // Half of 1 MiB done in 2 s is 256 KiB/s, and the remaining 512 KiB at that rate leaves 0:02.
    const std::string line =
        FormatProgressLine("a.bin", {.nDone = 512 * 1024, .nTotal = 1024 * 1024, .seconds = 2}, 100);
    EXPECT_EQ(line.rfind("a.bin [", 0), 0u) << line;
    EXPECT_NE(line.find(" 50%"), std::string::npos) << line;
    EXPECT_NE(line.find("512 KiB / 1.00 MiB"), std::string::npos) << line;
    EXPECT_NE(line.find("256 KiB/s"), std::string::npos) << line;
    EXPECT_NE(line.find("0:02 left"), std::string::npos) << line;
    const size_t open = line.find('[');
    const size_t close = line.find(']');
    const std::string cells = line.substr(open + 1, close - open - 1);
    // The bar fills '=' in proportion to the share done, here half its cells.
    EXPECT_EQ(std::count(cells.begin(), cells.end(), '='), static_cast<long>(cells.size() / 2)) << line;
    EXPECT_LE(line.size(), 100u);
}

TEST(ProgressBar, TheBarKeepsItsLengthFromStartToEnd) {
    const ProgressFigures steps[] = {
        {.nDone = 0, .nTotal = 3 << 20, .seconds = 0},
        {.nDone = 1 << 20, .nTotal = 3 << 20, .seconds = 1},
        {.nDone = 3 << 20, .nTotal = 3 << 20, .seconds = 3, .bFinished = true},
    };
    size_t length = 0;
    for (const ProgressFigures& figures : steps) {
        const std::string line = FormatProgressLine("file", figures, 80);
        // The distance from [ to ] is compared, so the bar width must not vary with the figures
        // around it.
        const size_t cells = line.find(']') - line.find('[');
        if (length == 0) length = cells;
        EXPECT_EQ(cells, length) << line;
        EXPECT_LE(line.size(), 80u) << line;
    }
}

TEST(ProgressBar, FinishedShowsTheTimeTaken) {
    const std::string line =
        FormatProgressLine("f", {.nDone = 100, .nTotal = 100, .seconds = 0.05, .bFinished = true}, 80);
    EXPECT_NE(line.find("100%"), std::string::npos) << line;
    // A finished line shows the time taken after in, instead of what is left.
    EXPECT_NE(line.find("in 0:00"), std::string::npos) << line;
    EXPECT_EQ(line.find("left"), std::string::npos) << line;
}

TEST(ProgressBar, WithoutATotalOnlyTheBytes) {
    // Without a usable total, the line drops the bar and the percentage and shows only the bytes
    // moved.
    for (const std::optional<uint64_t> total : {std::optional<uint64_t>(), std::optional<uint64_t>(10)}) {
        // A total below what has moved is no total either.
        const std::string line = FormatProgressLine("f", {.nDone = 2048, .nTotal = total, .seconds = 1}, 80);
        EXPECT_EQ(line.find('['), std::string::npos) << line;
        EXPECT_EQ(line.find('%'), std::string::npos) << line;
        EXPECT_NE(line.find("2.00 KiB"), std::string::npos) << line;
    }
}

TEST(ProgressBar, AnEmptyFileIsWhole) {
    // A zero total that is finished shows as complete.
    const std::string line = FormatProgressLine("f", {.nDone = 0, .nTotal = 0, .seconds = 1, .bFinished = true}, 80);
    EXPECT_NE(line.find("100%"), std::string::npos) << line;
}

TEST(ProgressBar, NarrowTerminals) {
    const ProgressFigures figures{.nDone = 1, .nTotal = 2, .seconds = 1};
    for (unsigned columns : {0u, 10u, 40u, 60u}) {
        // At every width, zero included, the line stays within the columns; at 40 columns there is
        // no bar.
        const std::string line = FormatProgressLine("a-rather-long-name", figures, columns);
        EXPECT_LE(line.size(), columns) << columns;
    }
    EXPECT_EQ(FormatProgressLine("f", figures, 40).find('['), std::string::npos);  // no room for the bar
}

}  // namespace
