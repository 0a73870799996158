/*
 * Builds the damage tests' table by running tvx create, insert and delete in that order, since the
 * delete by RecordID 5 counts on the fifth CSV row having been inserted fifth.
 */
#include "tools/tvx/tests/tvx_repair_helpers.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {

// Cut to exactly 200 bytes: with 46 data bytes a block, four blocks hold 184 and the fifth the
// last 16.
const std::string kLongMemo = [] {
  std::string text;
  for (int i = 0; text.size() < 200; ++i) text += "Odeme " + std::to_string(i) + " ";
  return text.substr(0, 200);
}();

void MakeRepairFixture(const std::string& dir) {
  const auto created = Tvx({"create", dir, "kayit", "ID AUTOINC, NAME VARCHAR(20), AMOUNT INTEGER, NOTE MEMO",
                            "--index", "ByName(NAME)", "--blob-block", "64"});
  ASSERT_EQ(created.exitCode, 0) << created.errors;
  const std::string csv = dir + "/rows.csv";
  // The temporary stream closes at the end of this statement, so the rows are on disk before tvx
  // reads them.
  std::ofstream(csv, std::ios::binary) << "NAME,AMOUNT,NOTE\nAli,100,kısa not\nAyşe,200,ikinci\nCem,300,"
                                       << kLongMemo << "\nDeniz,400,\nEce,500,silinecek\nFatma,600,son\n";
  const auto inserted = Tvx({"insert", dir, "kayit", csv});
  ASSERT_EQ(inserted.exitCode, 0) << inserted.errors;
  const auto deleted = Tvx({"delete", dir, "kayit", "--id", "5"});
  ASSERT_EQ(deleted.exitCode, 0) << deleted.errors;
}

}  // namespace tavrix
