// tvx run by a user who may not write the database (through setpriv, as an unprivileged user
// and group): a table that a killed writer left half-written is refused with the engine's
// error and a line saying why, until tvx run by a user who may write it has put it back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/talking_program.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

const std::string kBin = TAVRIX_BIN_DIR;

// tvx as nobody:nogroup.
testing::ProgramResult TvxAsUser(const std::vector<std::string>& arguments) {
  std::vector<std::string> line = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kBin + "/tvx"};
  line.insert(line.end(), arguments.begin(), arguments.end());
  return testing::RunProgram(line, {{}, "/dev/null", testing::ErrorOutput::Capture});
}

TEST(TvxReadOnly, AHalfWrittenTableIsRefusedToAUserWhoMayNotWriteUntilAWriterPutsItBack) {
  testing::TempFolder folder;
  {
    testing::TTalkingProgram driver({kBin + "/tavrix_table_driver", folder.Path(), "2", "1"});
    ASSERT_EQ(driver.ReadLine(), "ready");
    for (const char* command : {"create stok", "open stok", "append stok 40 1", "kill-at 2"})
      ASSERT_EQ(driver.Ask(command), "ok");
    // Killed at its second journal step, in the middle of writing every record back.
    EXPECT_EQ(driver.Ask("shift stok 1000"), "<eof>");
  }
  chmod(folder.Path().c_str(), 0755);
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) chmod(entry.path().c_str(), 0644);
  if (!testing::ProgramAvailable("setpriv") || TvxAsUser({"tables", folder.Path()}).exitCode != 0)
    GTEST_SKIP() << "setpriv cannot run tvx as an unprivileged user here";

  const auto refused = TvxAsUser({"count", folder.Path(), "stok"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.errors.find("half-written"), std::string::npos) << refused.errors;
  EXPECT_NE(refused.errors.find("error 11013"), std::string::npos) << refused.errors;
  EXPECT_EQ(refused.output, "");

  const auto writer = Tvx({"count", folder.Path(), "stok"});
  EXPECT_EQ(writer.exitCode, 0) << writer.errors;
  EXPECT_EQ(writer.output, "40\n");
  const auto reader = TvxAsUser({"count", folder.Path(), "stok"});
  EXPECT_EQ(reader.exitCode, 0) << reader.errors;
  EXPECT_EQ(reader.output, "40\n");
}

}  // namespace
}  // namespace tavrix
