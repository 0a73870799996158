// Failures of the running test counted from a point on: a forked child inherits its parent's
// failures with the rest of its memory, and its own result must not carry them.
#pragma once

#include <gtest/gtest.h>

namespace tavrix::testing {

class TFailuresFromHere {
 public:
  TFailuresFromHere() : before_(Count()) {}
  // Whether the running test failed since this object was made.
  bool Any() const { return Count() > before_; }

 private:
  static int Count() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return 0;
    const ::testing::TestResult& result = *test->result();
    int failed = 0;
    for (int i = 0; i < result.total_part_count(); ++i) failed += result.GetTestPartResult(i).failed() ? 1 : 0;
    return failed;
  }
  int before_;
};

}  // namespace tavrix::testing
