// %NAME% references: what is replaced, what stays, and the buffer's bound.
#include "environment_override.h"

#include <win/winbase.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using testsupport::EnvironmentOverride;

struct ExpandCase {
    const char* source;
    const char* expanded;
};

TEST(ExpandEnvironmentStrings, ReplacesSetVariablesAndKeepsTheRest) {
    EnvironmentOverride alpha("DOZ_TEST_ALPHA", "alpha");
    EnvironmentOverride empty("DOZ_TEST_EMPTY", "");
    EnvironmentOverride unset("DOZ_TEST_UNSET", nullptr);
    const ExpandCase cases[] = {
        {"%DOZ_TEST_ALPHA%/lib/hhctrl.ocx", "alpha/lib/hhctrl.ocx"},
        {"x%DOZ_TEST_ALPHA%%DOZ_TEST_ALPHA%y", "xalphaalphay"},
        {"%DOZ_TEST_EMPTY%tail", "tail"},
        {"%DOZ_TEST_UNSET%/x", "%DOZ_TEST_UNSET%/x"},
        // The "%" after an unknown name may open the next reference.
        {"%DOZ_TEST_UNSET%DOZ_TEST_ALPHA%", "%DOZ_TEST_UNSETalpha"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"no references", "no references"},
        {"", ""},
    };
    for (const ExpandCase& c : cases) {
        char buffer[MAX_PATH];
        std::memset(buffer, 'X', sizeof(buffer));
        const DWORD needed = ExpandEnvironmentStringsA(c.source, buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, c.expanded) << c.source;
        EXPECT_EQ(needed, std::strlen(c.expanded) + 1) << c.source;
    }
}

TEST(ExpandEnvironmentStrings, WritesNoCutResultAndNothingPastTheBuffer) {
    EnvironmentOverride folder("DOZ_TEST_FOLDER", "/usr/lib/x86_64-linux-gnu");
    const std::string expanded = "/usr/lib/x86_64-linux-gnu/hhctrl.ocx";
    const DWORD needed = static_cast<DWORD>(expanded.size() + 1);
    for (const DWORD size : {DWORD{0}, DWORD{1}, DWORD{8}, needed - 1, needed}) {
        std::vector<char> buffer(needed + 16, '#');
        EXPECT_EQ(ExpandEnvironmentStringsA("%DOZ_TEST_FOLDER%/hhctrl.ocx", buffer.data(), size), needed) << size;
        if (size == needed) {
            EXPECT_STREQ(buffer.data(), expanded.c_str());
        } else if (size > 0) {
            EXPECT_EQ(buffer[0], '\0') << "a result that does not fit is not written, not even in part";
        }
        const size_t firstUntouched = size == needed ? needed : (size > 0 ? 1 : 0);
        for (size_t i = firstUntouched; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << size << " at " << i;
    }
}

TEST(ExpandEnvironmentStrings, NullSourceIsRefused) {
    char buffer[16] = "unchanged";
    EXPECT_EQ(ExpandEnvironmentStringsA(nullptr, buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_STREQ(buffer, "unchanged");
}

}  // namespace
