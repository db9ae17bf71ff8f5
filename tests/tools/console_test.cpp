// The console masks the password in every message it writes.
#include "console.h"

#include <gtest/gtest.h>

namespace {

TEST(Console, MasksTheSecretEverywhereInAText) {
    // With the second argument true, Trace writes to stderr; TraceOnlyWhenVerbose shows that with
    // it false, Trace writes nothing.
    Console console(false, true);
    EXPECT_EQ(console.Masked("PASS s3cret"), "PASS s3cret");  // nothing to hide yet
    // From here on, every occurrence becomes eight asterisks whatever the secret's length: the six
    // characters of s3cret turn into ********, and two adjacent copies turn into sixteen.
    console.HideSecret("s3cret");
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"PASS s3cret", "PASS ********"},
        {"s3crets3cret", "****************"},
        {"a s3cret in 's3cret'", "a ******** in '********'"},
        {"no secret here", "no secret here"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(console.Masked(c.text), c.shown) << c.text;
}

TEST(Console, ASecretThatContainsTheMaskIsStillMasked) {
    Console console(false, false);
    console.HideSecret("**");
    // The two-star secret becomes eight stars, and the inserted stars are not searched again, so
    // x**y turns into exactly x********y.
    EXPECT_EQ(console.Masked("x**y"), "x********y");
}

TEST(Console, MessagesGoThroughTheMask) {
    Console console(false, true);
    console.HideSecret("hunter2");
    testing::internal::CaptureStderr();
    console.Error("login with hunter2 failed");
    console.Trace("PASS hunter2");
    console.Warning("hunter2");
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(written.find("hunter2"), std::string::npos) << written;
    // Trace lines carry the ariv: prefix, and the text after it is masked like the rest.
    EXPECT_NE(written.find("ariv: PASS ********"), std::string::npos) << written;
}

TEST(Console, TraceOnlyWhenVerbose) {
    Console console(false, false);
    testing::internal::CaptureStderr();
    console.Trace("hidden");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
