#include <gtest/gtest.h>

// Run by skip_exit_check.cmake with filters that pick some of these three,
// to check the exit code each mix of outcomes gives with the skip-aware main.

TEST(Outcome, Skips) {
    GTEST_SKIP() << "skipped on purpose";
}

TEST(Outcome, Fails) {
    ADD_FAILURE() << "failed on purpose";
}

TEST(Outcome, Passes) {
    SUCCEED();
}
