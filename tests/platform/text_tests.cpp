// Table tests of the platform's text matching: protocol texts compared
// without regard to letter case, and file name patterns.
#include "base/text.h"
#include "base/wildcard.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Protocol texts fold ASCII letters only, whatever the locale; every other
// byte, a NUL among them, must match.
TEST(ProtocolTextTest, EqualsNoCaseFoldsAsciiLettersOnly) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    const Case cases[] = {
        {"Content-Length", "content-length", true},
        {"MODIFY", "modify", true},
        {"", "", true},
        {"size", "sizd", false},
        {"size", "size ", false},
        {"\xC4", "\xE4", false},           // Latin-1 letters are not folded
        {"a\0b"sv, "A\0c"sv, false},       // bytes after a NUL count
        {"a\0b"sv, "A\0B"sv, true},
        {"[", "{", false},                 // 0x5B and 0x7B differ by the case bit only
        {"@", "`", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.equal, base::EqualsNoCase(c.a, c.b)) << c.a << " ~ " << c.b;
    EXPECT_TRUE(base::SameLetterNoCase('Z', 'z'));
    EXPECT_FALSE(base::SameLetterNoCase('Z', 'y'));
}

TEST(WildcardTest, MatchesAsThePlatformDoes) {
    const struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*", "anything.txt", true},
        {"*.*", "noext", true},
        {"*.*", "a.b.c", true},
        {"*.*", ".hidden", true},
        {"*.txt", "a.txt", true},
        {"*.txt", "a.TXT", true},
        {"*.txt", "a.txt.bak", false},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"a*b*c", "aXXbYYc", true},
        {"a*b*c", "aXXbYY", false},
        {"report.*", "report", true},
        {"report.*", "report.pdf", true},
        {"report.*", "reports", false},
        {"data??", "data12", true},
        {"data??", "data1", false},
        {"*name with spaces*", "a name with spaces.txt", true},
        {"", "", true},
        {"", "x", false},
        {"**", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.match, base::MatchesWildcard(c.pattern, c.name)) << c.pattern << " ~ " << c.name;
    }
    EXPECT_TRUE(base::HasWildcard("/pub/*.txt"));
    EXPECT_TRUE(base::HasWildcard("file?"));
    EXPECT_FALSE(base::HasWildcard("/pub/file.txt"));
}

TEST(WildcardTest, StaysFastOnHostilePatterns) {
    // Back-tracking must not explode: this finishes at once or never.
    const std::string name(20000, 'a');
    EXPECT_FALSE(base::MatchesWildcard("*a*a*a*a*a*a*a*a*b", name));
}

}  // namespace
