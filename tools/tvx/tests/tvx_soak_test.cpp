// tvx soak: four real processes change one table for a few seconds; the check finds every
// committed change and nothing else, also when the writers are killed at random moments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// The check can fail: a committed row deleted and a row no worker wrote, planted after a clean
// run, are reported as one lost and one phantom row.
TEST(TvxSoak, TheCheckReportsAPlantedLostAndPhantomRow) {
  testing::TempFolder folder;
  const std::string dir = folder.Path();
  ExpectClean(Tvx({"soak", dir, "--procs", "2", "--seconds", "1"}));
  const auto ids = Tvx({"ids", dir, "SOAK", "--filter", "ID > 0"});
  ASSERT_EQ(ids.exitCode, 0) << ids.errors;
  const std::vector<std::string> present = Lines(ids.output);
  ASSERT_FALSE(present.empty());
  ASSERT_EQ(Tvx({"delete", dir, "SOAK", "--id", present.front()}).exitCode, 0);
  const std::string csv = folder.File("phantom.csv");
  testing::WriteWholeFile(csv, "ID,W,V\n5,0,0\n");  // no worker's rows start below 10,000,000
  ASSERT_EQ(Tvx({"insert", dir, "SOAK", csv}).exitCode, 0);
  const auto checked = Tvx({"soak", dir, "--procs", "2", "--seconds", "1", "--check-only"});
  EXPECT_EQ(checked.exitCode, 3) << checked.output << checked.errors;
  EXPECT_NE(checked.output.find(" lost 1 phantom 1\n"), std::string::npos) << checked.output;
}

TEST(TvxSoak, UsageErrors) {
  testing::TempFolder folder;
  EXPECT_EQ(Tvx({"soak", folder.Path(), "--procs", "0", "--seconds", "1"}).exitCode, 2);
  EXPECT_EQ(Tvx({"soak", folder.Path(), "--procs", "2"}).exitCode, 2);
}

}  // namespace
}  // namespace tavrix
