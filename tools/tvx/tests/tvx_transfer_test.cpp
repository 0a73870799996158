// tvx import, export, stream-save and stream-load as separate processes on one folder: the
// delimited text in UTF-8 (converted at tvx's boundary) and in the engine's own bytes with
// --raw, the memo and BLOB fields it cannot carry named on standard error, and table streams
// that carry them.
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
  const auto imported = Tvx({"import", dir, "Kaynak", folder.File("in.txt"), "--delimiter", ";", "--raw"});
  ASSERT_EQ(imported.exitCode, 0) << imported.errors;
  EXPECT_EQ(imported.output, "3\n");
  EXPECT_EQ(imported.errors, "");
  const std::string rows = "ID,AD,TUTAR\n1,Şeker,\n2,\"a\"\"b\",\n3,,\n";
  EXPECT_EQ(Tvx({"dump", dir, "Kaynak"}).output, rows);

  // --raw writes FILE itself: no temporary file is needed, nor a temporary folder.
  testing::RunOptions options;
  options.errors = testing::ErrorOutput::Capture;
  const auto raw = testing::RunProgram({"env", "TMPDIR=" + folder.File("none"), std::string(TAVRIX_BIN_DIR) + "/tvx",
                                        "export", dir, "Kaynak", folder.File("out.txt"), "--raw"},
                                       options);
  EXPECT_EQ(raw.output, "3\n") << raw.errors;
  EXPECT_EQ(testing::ReadWholeFile(folder.File("out.txt")),
            "ID,AD,TUTAR\r\n1,\"\xDE" "eker\",\r\n2,\"a\"\"b\",\r\n3,,\r\n");
  // Without --raw the same text in UTF-8.
  EXPECT_EQ(Tvx({"export", dir, "Kaynak", folder.File("out8.txt")}).output, "3\n");
  EXPECT_EQ(testing::ReadWholeFile(folder.File("out8.txt")), "ID,AD,TUTAR\r\n1,\"Şeker\",\r\n2,\"a\"\"b\",\r\n3,,\r\n");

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

  // A faulty line names itself, and nothing of the file stays.
  const std::string before = Tvx({"dump", dir, "Kaynak"}).output;
  testing::WriteWholeFile(folder.File("bad.txt"), "AD,ID\r\n\"ok\",7\r\nx,1,2\r\n");
  const auto bad = Tvx({"import", dir, "Kaynak", folder.File("bad.txt")});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.output, "");
  EXPECT_EQ(bad.errors,
            "error 11309: An error occurred during the import into the table 'Kaynak' - Invalid number of fields "
            "in import data (line 3)\n");
  EXPECT_EQ(Tvx({"dump", dir, "Kaynak"}).output, before);
  testing::WriteWholeFile(folder.File("cut.str"), "short");
  EXPECT_EQ(Tvx({"stream-load", dir, "Hedef", folder.File("cut.str")}).errors,
            "error 11312: An error occurred during the loading of a stream into the table 'Hedef' - Invalid "
            "signature in stream data\n");
  // An empty file is no table stream (a saved empty table still has its header).
  testing::WriteWholeFile(folder.File("zero.str"), "");
  const auto zero = Tvx({"stream-load", dir, "Hedef", folder.File("zero.str")});
  EXPECT_EQ(zero.exitCode, 1);
  EXPECT_EQ(zero.errors, "error: " + folder.File("zero.str") + " is empty: no table stream\n");
  EXPECT_EQ(Tvx({"stream-save", dir, "Kaynak", folder.File("x"), "--mode", "3"}).exitCode, 2);
  EXPECT_EQ(Tvx({"import", dir, "Kaynak", folder.File("in.txt"), "--delimiter", "\""}).exitCode, 2);
  // A file that is not there is an error in the work, without an engine code.
  EXPECT_EQ(Tvx({"stream-load", dir, "Hedef", folder.File("none.str")}).errors,
            "error: cannot read " + folder.File("none.str") + "\n");
}

// A file saved by a spreadsheet: UTF-8 with a byte order mark, lines ending in LF or CR LF.
TEST(TvxTransfer, ImportReadsUtf8AndRawReadsTheEnginesBytes) {
  testing::TempFolder folder;
  const std::string dir = folder.Path();
  ASSERT_EQ(Tvx({"create", dir, "Cari", "ID INTEGER, AD VARCHAR(20), SEHIR VARCHAR(20)"}).exitCode, 0);
  testing::WriteWholeFile(folder.File("u.csv"),
                          "\xEF\xBB\xBFID,AD,SEHIR\r\n1,\"Çelik\",\"İstanbul\"\n2,\"Ğ\"\"ş\",\"Muğla\"\r\n3,,");
  const auto imported = Tvx({"import", dir, "Cari", folder.File("u.csv")});
  ASSERT_EQ(imported.exitCode, 0) << imported.errors;
  EXPECT_EQ(imported.output, "3\n");
  EXPECT_EQ(Tvx({"dump", dir, "Cari"}).output, "ID,AD,SEHIR\n1,Çelik,İstanbul\n2,\"Ğ\"\"ş\",Muğla\n3,,\n");

  // With --raw the bytes are the engine's: the UTF-8 pairs are two Windows-1254 letters each.
  testing::WriteWholeFile(folder.File("r.csv"), "ID,AD\r\n4,\"\xC3\x87\"\r\n");
  ASSERT_EQ(Tvx({"import", dir, "Cari", folder.File("r.csv"), "--raw"}).exitCode, 0);
  EXPECT_EQ(Tvx({"dump", dir, "Cari", "--filter", "ID = 4"}).output, "ID,AD,SEHIR\n4,Ã‡,\n");

  // A character Windows-1254 lacks names its line; nothing of the file is imported.
  testing::WriteWholeFile(folder.File("x.csv"), "ID,AD\n5,a\n6,\xE2\x9C\x93\n");
  const auto refused = Tvx({"import", dir, "Cari", folder.File("x.csv")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.errors.rfind("error: line 3: a character that Windows-1254 cannot hold", 0), 0u)
      << refused.errors;
  EXPECT_EQ(Tvx({"count", dir, "Cari"}).output, "4\n");
}

// Line ends inside quoted values are data: export and import carry them as they stand, while
// the lines of a file ending in LF alone are records all the same.
TEST(TvxTransfer, LineEndsInsideQuotedValuesSurviveExportAndImport) {
  testing::TempFolder folder;
  const std::string dir = folder.Path();
  ASSERT_EQ(Tvx({"create", dir, "Notlar", "K VARCHAR(5), V VARCHAR(30)"}).exitCode, 0);
  ASSERT_EQ(Tvx({"create", dir, "Kopya", "K VARCHAR(5), V VARCHAR(30)"}).exitCode, 0);
  testing::WriteWholeFile(folder.File("rows.csv"), "K,V\nk1,\"a\nb\"\nk2,\"c\r\nd\"\nk3,\"e\"\"\nf\"\n");
  ASSERT_EQ(Tvx({"insert", dir, "Notlar", folder.File("rows.csv")}).exitCode, 0);
  const std::string rows = "K,V\nk1,\"a\nb\"\nk2,\"c\r\nd\"\nk3,\"e\"\"\nf\"\n";
  ASSERT_EQ(Tvx({"dump", dir, "Notlar"}).output, rows);
  ASSERT_EQ(Tvx({"export", dir, "Notlar", folder.File("out.txt")}).exitCode, 0);
  const auto imported = Tvx({"import", dir, "Kopya", folder.File("out.txt")});
  ASSERT_EQ(imported.exitCode, 0) << imported.errors;
  EXPECT_EQ(Tvx({"dump", dir, "Kopya"}).output, rows);

  // The same with ';' and single quotes, the records ending in LF.
  ASSERT_EQ(Tvx({"empty", dir, "Kopya"}).exitCode, 0);
  testing::WriteWholeFile(folder.File("semi.txt"), "K;V\n'k1';'x\ny'\n'k2'; \"z;\n\"\n");
  const auto semi = Tvx({"import", dir, "Kopya", folder.File("semi.txt"), "--delimiter", ";"});
  ASSERT_EQ(semi.exitCode, 0) << semi.errors;
  EXPECT_EQ(Tvx({"dump", dir, "Kopya"}).output, "K,V\nk1,\"x\ny\"\nk2,\"z;\n\"\n");
  // A Turkish letter as the delimiter.
  ASSERT_EQ(Tvx({"empty", dir, "Kopya"}).exitCode, 0);
  testing::WriteWholeFile(folder.File("letter.txt"), "KşV\n'k1'ş'ğ\nü'\n");
  const auto letter = Tvx({"import", dir, "Kopya", folder.File("letter.txt"), "--delimiter", "ş"});
  ASSERT_EQ(letter.exitCode, 0) << letter.errors;
  EXPECT_EQ(Tvx({"dump", dir, "Kopya"}).output, "K,V\nk1,\"ğ\nü\"\n");
}

// The delimited text carries no memo or BLOB values: both directions say so; a stream carries
// them.
TEST(TvxTransfer, MemoAndBlobFieldsAreNamedWhereTheTextDropsThemAndStreamsCarryThem) {
  testing::TempFolder folder;
  const std::string dir = folder.Path();
  const std::string columns = "ID INTEGER, AD VARCHAR(20), NOTU MEMO, VERI BLOB";
  ASSERT_EQ(Tvx({"create", dir, "Notlar", columns, "--blob-block", "128"}).exitCode, 0);
  std::string long_note;
  for (int i = 0; i < 40; ++i) long_note += "Şubat ödemesi " + std::to_string(i) + "; ";
  testing::WriteWholeFile(folder.File("rows.csv"),
                          "ID,AD,NOTU,VERI\n1,a,\"" + long_note + "\",0x00ff10\n2,b,,\n3,c,kısa,\n");
  ASSERT_EQ(Tvx({"insert", dir, "Notlar", folder.File("rows.csv")}).exitCode, 0);
  const std::string rows = "ID,AD,NOTU,VERI\n1,a," + long_note + ",0x00ff10\n2,b,,\n3,c,kısa,\n";
  ASSERT_EQ(Tvx({"dump", dir, "Notlar"}).output, rows);

  const auto exported = Tvx({"export", dir, "Notlar", folder.File("out.txt")});
  ASSERT_EQ(exported.exitCode, 0) << exported.errors;
  EXPECT_EQ(exported.output, "3\n");
  EXPECT_EQ(exported.errors,
            "tvx: not carried (delimited text holds no memo or BLOB values): NOTU, VERI; 3 values written empty\n");
  EXPECT_EQ(testing::ReadWholeFile(folder.File("out.txt")),
            "ID,AD,NOTU,VERI\r\n1,\"a\",,\r\n2,\"b\",,\r\n3,\"c\",,\r\n");

  ASSERT_EQ(Tvx({"create", dir, "Kopya", columns}).exitCode, 0);
  testing::WriteWholeFile(folder.File("in.txt"), "AD,NOTU\r\n\"x\",\"bir not\"\r\n\"y\",\r\n");
  const auto imported = Tvx({"import", dir, "Kopya", folder.File("in.txt")});
  ASSERT_EQ(imported.exitCode, 0) << imported.errors;
  EXPECT_EQ(imported.output, "2\n");
  EXPECT_EQ(imported.errors,
            "tvx: not carried (delimited text holds no memo or BLOB values): NOTU; 1 value left NULL\n");
  EXPECT_EQ(Tvx({"dump", dir, "Kopya"}).output, "ID,AD,NOTU,VERI\n,x,,\n,y,,\n");

  // Streams carry the memo texts and the bytes.
  for (const char* mode : {"0", "1"}) {
    SCOPED_TRACE(mode);
    const std::string table = std::string("Akis") + mode;
    ASSERT_EQ(Tvx({"create", dir, table, columns}).exitCode, 0);
    ASSERT_EQ(Tvx({"stream-save", dir, "Notlar", folder.File("n.str"), "--mode", mode}).exitCode, 0);
    const auto loaded = Tvx({"stream-load", dir, table, folder.File("n.str"), "--mode", mode});
    ASSERT_EQ(loaded.exitCode, 0) << loaded.errors;
    EXPECT_EQ(Tvx({"dump", dir, table}).output, rows);
    const auto verified = Tvx({"verify", dir, table});
    EXPECT_EQ(verified.exitCode, 0) << verified.output << verified.errors;
  }
}

}  // namespace
}  // namespace tavrix
