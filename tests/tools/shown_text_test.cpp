// Texts of a server as ariv shows them: control characters escaped, every
// other character as it was.
#include "shown_text.h"

#include <gtest/gtest.h>

namespace {

TEST(ShownSafely, EscapesEveryControlCharacterAndNothingElse) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain text, 100% printable ~", "plain text, 100% printable ~"},
        {"tab\tand\nline feed stay", "tab\tand\nline feed stay"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"cr\rbell\a bs\b", "cr\\x0Dbell\\x07 bs\\x08"},
        {"del\x7f", "del\\x7F"},
        // A 426 that would set the window title, clear the screen and print in green.
        {"426 \x1b]0;owned\x07\x1b[2J\x1b[32mgreen", "426 \\x1B]0;owned\\x07\\x1B[2J\\x1B[32mgreen"},
        // C1 controls as UTF-8 (CSI U+009B, U+0080) and as raw bytes.
        {"\xc2\x9b[31m", "\\u009B[31m"},
        {"\xc2\x80\xc2\x9f", "\\u0080\\u009F"},
        {"raw \x9b[2J \x80", "raw \\x9B[2J \\x80"},
        // Valid UTF-8 beyond U+009F passes, its continuation bytes in 0x80-0x9F too.
        {"caf\xc3\xa9 \xc2\xa0 \xe2\x80\x9c \xf0\x9f\x98\x80", "caf\xc3\xa9 \xc2\xa0 \xe2\x80\x9c \xf0\x9f\x98\x80"},
        // Not UTF-8: a lead without its continuation, an overlong form, a
        // surrogate; their bytes 0x80-0x9F are escaped, others pass.
        {"\xc2", "\xc2"},
        {"\xe2\x80", "\xe2\\x80"},
        {"\xc0\x9b", "\xc0\\x9B"},
        {"\xed\xa0\x80", "\xed\xa0\\x80"},
        {"latin-1 \xe9t\xe9", "latin-1 \xe9t\xe9"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownSafely(c.text), c.shown) << testing::PrintToString(c.text);
}

}  // namespace
