// tvx dump and count over a table whose rows the engine appended and deleted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/dates.h"
#include "engine/lib/little_endian.h"
#include "test_support/temp_folder.h"
#include "tools/tvx/tests/tvx_run_helpers.h"

namespace tavrix {
namespace {

// Writes three rows through the engine's cursor, deletes the last, then compares what separate tvx
// runs print. IDs go in as 3, 1, 2, so slot order and ID order differ and a dump in the wrong
// order shows.
TEST(TvxRows, DumpAndCountInSlotOrder) {
  testing::TempFolder folder;
  ASSERT_EQ(Tvx({"create", folder.Path(), "Cari",
                 "ID INTEGER, AD VARCHAR(20), F FLOAT, D DATE, OK BOOLEAN, S SMALLINT",
                 "--index", "PRIMARY(ID)"}).exitCode, 0);
  {
    // The cursor and the engine are destroyed at the end of this block, before tvx opens the same
    // table.
    TDataEngine engine;
    engine.Activate(TEngineActivation{});
    TDataDirectory* directory = engine.CreateSession()->OpenDirectory("", folder.Path() + "/", false);
    TDataCursor cursor(*directory);
    cursor.SetTableName("Cari");
    cursor.Open();
    struct TRow {
      int32_t id;
      const char* name;
      double f;
      int32_t day;
      bool ok;
    } rows[] = {{3, "\xDE\x65ker, \"A\"", 2.5, 738000, true}, {1, "", -0.125, 1, false}, {2, "Gone", 0, 0, false}};
    std::vector<uint8_t> record(cursor.GetRecordBuffer().size());
    for (const TRow& row : rows) {
      cursor.InitNewRecord(record);
      cursor.SetFieldData(1, record, false, false, reinterpret_cast<const uint8_t*>(&row.id));
      cursor.SetFieldData(2, record, false, false, reinterpret_cast<const uint8_t*>(row.name));
      // A zero here means the field is not set. S is set for no row, which is why the expected
      // lines end in an empty value.
      if (row.f != 0) cursor.SetFieldData(3, record, false, false, reinterpret_cast<const uint8_t*>(&row.f));
      if (row.day != 0) cursor.SetFieldData(4, record, false, false, reinterpret_cast<const uint8_t*>(&row.day));
      // The field is read through a raw pointer, so the bool is widened to a 16-bit variable
      // first.
      const int16_t ok = row.ok;
      cursor.SetFieldData(5, record, false, false, reinterpret_cast<const uint8_t*>(&ok));
      cursor.AppendRecord(record);
    }
    // Delete ID 2 (the last appended, current after the append).
    std::vector<uint8_t> current(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end());
    cursor.DeleteRecord(current);
  }
  const auto dump = Tvx({"dump", folder.Path(), "Cari", "--with-id"});
  ASSERT_EQ(dump.exitCode, 0) << dump.errors;
  const std::string date = [] {
    int y, m, d;
    DecodeDayNumber(738000, y, m, d);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
    return std::string(text);
  }();
  // The text holds a comma and quotes, so it comes out quoted with its inner quotes doubled. Day
  // number 1 is 0001-01-01.
  EXPECT_EQ(dump.output, "RecordID,ID,AD,F,D,OK,S\n"
                         "1,3,\"Şeker, \"\"A\"\"\",2.5," + date + ",true,\n"
                         "2,1,,-0.125,0001-01-01,false,\n");
  const auto count = Tvx({"count", folder.Path(), "Cari"});
  EXPECT_EQ(count.output, "2\n");
  // Without --with-id the first column is ID, so the first two characters after the header line
  // show that ID 1 leads in PRIMARY order.
  const auto by_id = Tvx({"dump", folder.Path(), "Cari", "--index", "PRIMARY"});
  EXPECT_EQ(by_id.output.substr(by_id.output.find('\n') + 1, 2), "1,");
  // A filter text keeps the matching rows; in an index's order too.
  const auto filtered = Tvx({"dump", folder.Path(), "Cari", "--with-id", "--filter", "AD LIKE 'Şek%'"});
  EXPECT_EQ(filtered.output, "RecordID,ID,AD,F,D,OK,S\n1,3,\"Şeker, \"\"A\"\"\",2.5," + date + ",true,\n");
  // Only ID 3 counts: the deleted row's ID 2 would match too and make it 2.
  EXPECT_EQ(Tvx({"count", folder.Path(), "Cari", "--filter", "ID > 1"}).output, "1\n");
  EXPECT_EQ(Tvx({"dump", folder.Path(), "Cari", "--index", "PRIMARY", "--filter", "ID >= 1"}).output,
            by_id.output);
  // The output is the RecordID, not the ID field: the row with ID 1 lies in slot 2.
  EXPECT_EQ(Tvx({"ids", folder.Path(), "Cari", "--filter", "OK = FALSE"}).output, "2\n");
  const auto bad = Tvx({"ids", folder.Path(), "Cari", "--filter", "ID >"});
  EXPECT_EQ(bad.exitCode, 1);
  // Ten characters are compared, so any error number that begins with 1005 passes.
  EXPECT_EQ(bad.errors.substr(0, 10), "error 1005") << bad.errors;
  EXPECT_NE(bad.errors.find("at line 1, column"), std::string::npos) << bad.errors;
  EXPECT_EQ(bad.output, "");
  // A missing --filter is a usage error with exit code 2, while a table that does not exist gives
  // 1.
  EXPECT_EQ(Tvx({"ids", folder.Path(), "Cari"}).exitCode, 2);
  EXPECT_EQ(Tvx({"count", folder.Path(), "Nope"}).exitCode, 1);
}

// A text ends at its first zero byte in the engine: a value holding one is refused, never cut.
TEST(TvxRows, ATextWithANulByteIsRefused) {
  testing::TempFolder folder;
  ASSERT_EQ(Tvx({"create", folder.Path(), "Cari", "ID INTEGER, AD VARCHAR(20)"}).exitCode, 0);
  const std::string csv = folder.File("rows.csv");
  // The length is given because a string built from the bare literal would end at the zero byte: 6
  // bytes of header line, then 8 of row with the zero counted.
  testing::WriteWholeFile(csv, std::string("ID,AD\n1,ab\0cd\n", 14));
  const auto inserted = Tvx({"insert", folder.Path(), "Cari", csv});
  EXPECT_EQ(inserted.exitCode, 1);
  EXPECT_NE(inserted.errors.find("NUL byte"), std::string::npos) << inserted.errors;
  EXPECT_EQ(Tvx({"count", folder.Path(), "Cari"}).output, "0\n");
}

}  // namespace
}  // namespace tavrix
