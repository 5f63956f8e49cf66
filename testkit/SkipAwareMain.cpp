#include <gtest/gtest.h>

// CTest knows a skip only by an exit code or by a pattern in the output. A
// pattern such as "[  SKIPPED ]" also matches the output of a run that failed
// after a skip, and would make that failure count as a skip; an exit code of
// its own cannot.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int failed = RUN_ALL_TESTS();
    if (failed != 0) {
        return failed;
    }
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    const bool allSkipped =
        unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count();
    return allSkipped ? NKKIVO_ALL_SKIPPED_EXIT_CODE : 0;
}
