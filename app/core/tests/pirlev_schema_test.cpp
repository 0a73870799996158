// pirlev-schema over a new general folder and a new period folder made by the data module:
// its output is compared with golden files written from the table layouts by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/core/data_module.h"
#include "engine/dataset/dataset_library.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

std::string Golden(const std::string& name) {
  return tavrix::testing::ReadWholeFile(std::string(TAVRIX_SOURCE_DIR) + "/app/core/tests/data/" + name);
}

std::string Schema(const std::string& folder) {
  const auto result = tavrix::testing::RunProgram({std::string(TAVRIX_BIN_DIR) + "/pirlev-schema", folder});
  EXPECT_EQ(result.exitCode, 0);
  return result.output;
}

struct PirlevSchemaTest : ::testing::Test {
  PirlevSchemaTest() {
    std::filesystem::create_directories(period);
    tavrix::StartTavrixDatasets();
    {
      TDm1 dm;
      dm.CreateGeneralTables(data);
      TDonemDosyaKontrolRec rec;
      dm.CheckDonemDosya(period, rec);
      dm.CreateMissingDonemTables();
    }
    tavrix::StopTavrixDatasets();
  }
  tavrix::testing::TempFolder temp;
  std::string data = temp.Path() + "/DATA/";
  std::string period = data + "2026/";
};

TEST_F(PirlevSchemaTest, TheGeneralFolderMatchesItsLayouts) {
  EXPECT_EQ(Schema(data), Golden("general_schema.txt"));
}

TEST_F(PirlevSchemaTest, ThePeriodFolderMatchesItsLayouts) {
  EXPECT_EQ(Schema(period), Golden("period_schema.txt"));
}

TEST_F(PirlevSchemaTest, AMissingFolderIsAnError) {
  const auto result = tavrix::testing::RunProgram({std::string(TAVRIX_BIN_DIR) + "/pirlev-schema", temp.File("none")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_TRUE(result.output.empty());
}

}  // namespace
}  // namespace pirlev
