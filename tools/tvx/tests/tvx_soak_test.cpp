// tvx soak: four real processes change one table for a few seconds; the check finds every
// committed change and nothing else, also when the writers are killed at random moments.
#include <gtest/gtest.h>

#include <string>

#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

void ExpectClean(const testing::ProgramResult& result) {
  EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
  EXPECT_NE(result.output.find(" lost 0 phantom 0\n"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("committed 0 "), std::string::npos) << "the workers did nothing";
  EXPECT_EQ(result.output.find("fault"), std::string::npos) << result.output;
}

TEST(TvxSoak, FourWritersLoseNothing) {
  testing::TempFolder folder;
  ExpectClean(Tvx({"soak", folder.Path(), "--procs", "4", "--seconds", "2"}));
}

TEST(TvxSoak, KilledWritersLoseNothingCommitted) {
  testing::TempFolder folder;
  const auto result = Tvx({"soak", folder.Path(), "--procs", "4", "--seconds", "3", "--crash"});
  ExpectClean(result);
  EXPECT_NE(result.output.find("killed 4\n"), std::string::npos) << result.output;
}

TEST(TvxSoak, UsageErrors) {
  testing::TempFolder folder;
  EXPECT_EQ(Tvx({"soak", folder.Path(), "--procs", "0", "--seconds", "1"}).exitCode, 2);
  EXPECT_EQ(Tvx({"soak", folder.Path(), "--procs", "2"}).exitCode, 2);
}

}  // namespace
}  // namespace tavrix
