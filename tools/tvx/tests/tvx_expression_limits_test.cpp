// Filters through tvx that reach the ends of what an expression holds: a text grown past the
// largest value, memory that runs out while the filter is prepared (a process under a memory
// limit), and EXTRACT on a time stamp past the 64-bit millisecond range. Each is an engine
// error or a value, never an escaped exception or undefined arithmetic.
#include <gtest/gtest.h>

#include <string>

#include "test_support/run_program.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

class TvxExpressionLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Tvx({"create", folder_.Path(), "T", "ID INTEGER, S TIMESTAMP"}).exitCode, 0);
    testing::WriteWholeFile(folder_.File("rows.csv"), "ID,S\n1,2024-03-05 14:30:00\n");
    ASSERT_EQ(Tvx({"insert", folder_.Path(), "T", folder_.File("rows.csv")}).exitCode, 0);
  }

  testing::ProgramResult Count(const std::string& filter) { return Tvx({"count", folder_.Path(), "T", "--filter", filter}); }

  testing::TempFolder folder_;
};

TEST_F(TvxExpressionLimits, ATextPastTheLargestValueIsAnEngineError) {
  const auto run = Count("LENGTH(REPEAT('ab', 1100000000)) > 0");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "");
  EXPECT_NE(run.errors.find("error 11950: "), std::string::npos) << run.errors;
  EXPECT_NE(run.errors.find("The result of REPEAT would take 2200000001 bytes, more than a text value holds"),
            std::string::npos)
      << run.errors;
}

TEST_F(TvxExpressionLimits, ExtractBeyondTheStampRange) {
  // S - 2 x (2^63 - 1) ms lies below -2^63 ms: held there, its time of day is 16:47:04.192.
  const auto run = Count("EXTRACT(HOUR FROM S - 9223372036854775807 - 9223372036854775807) = 16 AND "
                         "EXTRACT(MSECOND FROM S - 9223372036854775807 - 9223372036854775807) = 192 AND "
                         "EXTRACT(YEAR FROM S - 9223372036854775807 - 9223372036854775807) = 0");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.output, "1\n");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // the sanitizers reserve more address space than any limit here
#else
constexpr bool kSanitized = false;
#endif

TEST_F(TvxExpressionLimits, MemoryRunningOutWhileAFilterIsPreparedIsAnEngineError) {
  if (kSanitized) GTEST_SKIP() << "no address-space limit under the sanitizers";
  // The 2,000,000,001-byte text fits a value but not the 1 GB the process may have.
  testing::RunOptions options;
  options.errors = testing::ErrorOutput::Capture;
  const auto run = testing::RunProgram(
      {"sh", "-c", "ulimit -v 1000000 && exec \"$0\" \"$@\"", std::string(TAVRIX_BIN_DIR) + "/tvx", "count",
       folder_.Path(), "T", "--filter", "LENGTH(REPEAT('ab', 1000000000)) > 0"},
      options);
  EXPECT_EQ(run.exitCode, 1) << run.errors;
  EXPECT_EQ(run.output, "");
  EXPECT_NE(run.errors.find("error 11016: There is insufficient operating system memory available"),
            std::string::npos)
      << run.errors;
}

}  // namespace
}  // namespace tavrix
