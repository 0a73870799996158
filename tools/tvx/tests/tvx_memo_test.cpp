// tvx insert, update and dump with memo and BLOB fields, as real processes: the memo texts reach the BLOB
// file as Windows-1254 block chains, read back by the independent python3 reader together
// with the records' hashes (which count BLOB fields as zeros).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support/run_program.h"
#include "tools/tvx/tests/tvx_run_helpers.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

const std::string kReader = std::string(TAVRIX_SOURCE_DIR) + "/tools/tvx/tests/read_records.py";

TEST(TvxMemo, MemoTextsGoInAndChangeThroughBlockChains) {
  testing::TempFolder folder;
  ASSERT_EQ(Tvx({"create", folder.Path(), "Notlar", "ID AUTOINC, NAME VARCHAR(20), NOTE MEMO, DATA BLOB",
                 "--index", "PRIMARY(ID)", "--blob-block", "128"})
                .exitCode,
            0);
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "Şubat ödemesi " + std::to_string(i) + "; ";
  const std::string csv = folder.File("rows.csv");
  std::ofstream(csv, std::ios::binary) << "NAME,NOTE,DATA\n"
                                       << "a,\"Çok satırlı\nnot, İzmir\",0x00ff10\n"
                                       << "b,,\n"
                                       << "c," << long_text << ",\n";
  const auto inserted = Tvx({"insert", folder.Path(), "Notlar", csv});
  ASSERT_EQ(inserted.exitCode, 0) << inserted.errors;
  EXPECT_EQ(inserted.output, "3\n");
  ASSERT_EQ(Tvx({"update", folder.Path(), "Notlar", "--id", "2", "NOTE=Yeni ğüşıöç"}).exitCode, 0);
  ASSERT_EQ(Tvx({"update", folder.Path(), "Notlar", "--id", "1", "NOTE="}).exitCode, 0);
  const auto bad = Tvx({"update", folder.Path(), "Notlar", "--id", "3", "DATA=0x1"});
  EXPECT_EQ(bad.exitCode, 1);

  const auto read = testing::RunProgram({"python3", kReader, folder.File("notlar.dat"), folder.File("notlar.blb")},
                                        {{}, "/dev/null", testing::ErrorOutput::Capture});
  ASSERT_EQ(read.exitCode, 0) << read.errors;
  std::istringstream lines(read.output);
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 4u) << read.output;
  EXPECT_EQ(got[0], "1 hash-ok ID=1 NAME=a NOTE=NULL");
  EXPECT_EQ(got[1], "2 hash-ok ID=2 NAME=b NOTE=Yeni ğüşıöç");
  EXPECT_EQ(got[2], "3 hash-ok ID=3 NAME=c NOTE=" + long_text);
  EXPECT_EQ(got[3], "count 3 live 3");

  // tvx dump reads them back: memos as text, other BLOBs as hex, empty ones as NULL.
  const auto dumped = Tvx({"dump", folder.Path(), "Notlar"});
  ASSERT_EQ(dumped.exitCode, 0) << dumped.errors;
  EXPECT_EQ(dumped.output, "ID,NAME,NOTE,DATA\n1,a,,0x00ff10\n2,b,Yeni ğüşıöç,\n3,c," + long_text + ",\n");
}

}  // namespace
}  // namespace tavrix
