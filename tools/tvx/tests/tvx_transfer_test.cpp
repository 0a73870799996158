// tvx import, export, stream-save and stream-load as separate processes on one folder.
#include <gtest/gtest.h>

#include <string>

#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

TEST(TvxTransfer, TextAndStreamsBetweenTablesInAnotherOrder) {
  testing::TempFolder folder;
  const std::string dir = folder.Path();
  ASSERT_EQ(Tvx({"create", dir, "Kaynak", "ID INTEGER, AD VARCHAR(20), TUTAR FLOAT"}).exitCode, 0);
  ASSERT_EQ(Tvx({"create", dir, "Hedef", "TUTAR FLOAT, ID LARGEINT, AD VARCHAR(30)"}).exitCode, 0);
  // The engine's own bytes: Windows-1254 text and CR LF.
  testing::WriteWholeFile(folder.File("in.txt"), "AD;ID\r\n\"\xDE" "eker\";1\r\n\"a\"\"b\";2\r\n;3\r\n");
  const auto imported = Tvx({"import", dir, "Kaynak", folder.File("in.txt"), "--delimiter", ";"});
  ASSERT_EQ(imported.exitCode, 0) << imported.errors;
  EXPECT_EQ(imported.output, "3\n");
  const std::string rows = "ID,AD,TUTAR\n1,Şeker,\n2,\"a\"\"b\",\n3,,\n";
  EXPECT_EQ(Tvx({"dump", dir, "Kaynak"}).output, rows);

  EXPECT_EQ(Tvx({"export", dir, "Kaynak", folder.File("out.txt")}).output, "3\n");
  EXPECT_EQ(testing::ReadWholeFile(folder.File("out.txt")),
            "ID,AD,TUTAR\r\n1,\"\xDE" "eker\",\r\n2,\"a\"\"b\",\r\n3,,\r\n");

  // Mode 0 appends new records, mode 1 keeps the RecordIDs (a second load would repeat them).
  ASSERT_EQ(Tvx({"create", dir, "Kopya", "AD VARCHAR(20), ID INTEGER, TUTAR FLOAT"}).exitCode, 0);
  ASSERT_EQ(Tvx({"create", dir, "Bos", "AD VARCHAR(20)"}).exitCode, 0);
  ASSERT_EQ(Tvx({"stream-save", dir, "Bos", folder.File("empty.str")}).exitCode, 0);
  ASSERT_EQ(Tvx({"stream-load", dir, "Hedef", folder.File("empty.str")}).exitCode, 0);
  for (const char* mode : {"0", "1"}) {
    const char* table = *mode == '0' ? "Hedef" : "Kopya";
    ASSERT_EQ(Tvx({"stream-save", dir, "Kaynak", folder.File("s.str"), "--mode", mode}).exitCode, 0);
    const auto loaded = Tvx({"stream-load", dir, table, folder.File("s.str"), "--mode", mode});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.errors;
  }
  ASSERT_EQ(Tvx({"stream-load", dir, "Hedef", folder.File("s.str"), "--mode", "1"}).errors.substr(0, 11),
            "error 9729:");
  EXPECT_EQ(Tvx({"dump", dir, "Hedef", "--with-id"}).output,
            "RecordID,TUTAR,ID,AD\n1,,1,Şeker\n2,,2,\"a\"\"b\"\n3,,3,\n");
  EXPECT_EQ(Tvx({"dump", dir, "Kopya", "--with-id"}).output,
            "RecordID,AD,ID,TUTAR\n1,Şeker,1,\n2,\"a\"\"b\",2,\n3,,3,\n");

  testing::WriteWholeFile(folder.File("bad.txt"), "AD,ID\r\nx,1,2\r\n");
  const auto bad = Tvx({"import", dir, "Kaynak", folder.File("bad.txt")});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.output, "");
  EXPECT_EQ(bad.errors,
            "error 11309: An error occurred during the import into the table 'Kaynak' - Invalid number of fields "
            "in import data\n");
  testing::WriteWholeFile(folder.File("cut.str"), "short");
  EXPECT_EQ(Tvx({"stream-load", dir, "Hedef", folder.File("cut.str")}).errors,
            "error 11312: An error occurred during the loading of a stream into the table 'Hedef' - Invalid "
            "signature in stream data\n");
  EXPECT_EQ(Tvx({"stream-save", dir, "Kaynak", folder.File("x"), "--mode", "3"}).exitCode, 2);
  EXPECT_EQ(Tvx({"import", dir, "Kaynak", folder.File("in.txt"), "--delimiter", "\""}).exitCode, 2);
}

}  // namespace
}  // namespace tavrix
