// fresh_process.h - checks that need a process of their own, such as what a
// process finds once and keeps for its life.
//
// EXPECT_IN_FRESH_PROCESS(check()) starts the test program again for this
// test alone and evaluates check() there (a lambda called in place will do):
// an empty text when all is well, else what went wrong, which the failure
// then shows.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <string>

namespace testsupport {

[[noreturn]] inline void ExitWithVerdict(const std::string& failure) {
    if (!failure.empty()) {
        std::fputs(failure.c_str(), stderr);
        std::fflush(stderr);
        ::_exit(1);
    }
    ::_exit(0);
}

}  // namespace testsupport

// "threadsafe" starts the program anew instead of forking this one, so the
// check sees nothing this process has set up or loaded.
#define EXPECT_IN_FRESH_PROCESS(...)                                                                                \
    do {                                                                                                            \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                             \
        EXPECT_EXIT(testsupport::ExitWithVerdict(__VA_ARGS__), ::testing::ExitedWithCode(0), "") << "check failed"; \
    } while (false)
