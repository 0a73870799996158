// tvx info as a real process on an encrypted table: without a password it prints what the
// plain data header holds and says the rest needs the password; with a wrong one it fails with
// the engine's error; with the right one it prints everything.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(TvxInfo, AnEncryptedTableShowsItsHeaderFactsWithoutThePassword) {
  testing::TempFolder folder;
  ASSERT_EQ(Tvx({"create", folder.Path(), "gizli", "ID INTEGER, AD VARCHAR(20), NOT MEMO", "--password", "sır"})
                .exitCode,
            0);

  const auto plain = Tvx({"info", folder.Path(), "gizli"});
  EXPECT_EQ(plain.exitCode, 0) << plain.errors;
  for (const char* line : {"table: gizli\n", "version: 6\n", "record count: 0\n", "encrypted: true\n",
                           "field count: 3\n", "BLOB field count: 1\n",
                           "password: needed for the fields, the indexes and the index and BLOB file counters\n"})
    EXPECT_TRUE(Has(plain.output, line)) << line << plain.output;
  EXPECT_FALSE(Has(plain.output, "field: ")) << plain.output;
  EXPECT_FALSE(Has(plain.output, "index: ")) << plain.output;

  const auto wrong = Tvx({"info", folder.Path(), "gizli", "--password", "yanlış"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_TRUE(Has(wrong.errors, "error 10498")) << wrong.errors;
  EXPECT_TRUE(wrong.output.empty());

  const auto opened = Tvx({"info", folder.Path(), "gizli", "--password", "sır"});
  EXPECT_EQ(opened.exitCode, 0) << opened.errors;
  EXPECT_TRUE(Has(opened.output, "field: ID INTEGER\n")) << opened.output;
  EXPECT_TRUE(Has(opened.output, "encrypted: true\n"));
  EXPECT_FALSE(Has(opened.output, "password: "));
}

}  // namespace
}  // namespace tavrix
