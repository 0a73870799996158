// Header verification and repair of the three table files: one row per problem with the
// exact log lines of the verify-only and repair passes, then repair followed by a clean
// verification (and, for the data file, a checked open).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "engine/core/tests/engine_error_helpers.h"
#include "engine/core/tests/table_file_helpers.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

// KOD at 25 (21 bytes), ADET at 47 (4), FIYAT at 52 (34), NOT at 87 (8): record size 96.
std::vector<TFieldDefinition> StockFields() {
  // Each field takes its bytes plus one more before the next begins: KOD is 20 characters and a
  // length byte, 25 + 21 = 46, so ADET starts at 47. The rows below rely on these positions, so a
  // change here moves their expected offsets and sizes too.
  return {TFieldDefinition::Make(1, "KOD", FLD_STRING, 0, 20), TFieldDefinition::Make(2, "ADET", FLD_INTEGER),
          TFieldDefinition::Make(3, "FIYAT", FLD_DECIMAL, 0, 0, 2), TFieldDefinition::Make(4, "NOT", FLD_BLOB, SUB_MEMO)};
}
// The records follow a 512-byte header and one 768-byte definition for each of the four fields, so
// the first slot is at 3584. A fifth field in StockFields would move it.
constexpr int64_t kFirstSlot = 512 + 4 * 768;
constexpr int64_t kRecordSize = 96;

// Opening for both reading and writing keeps the rest of the file, where an output-only stream
// would truncate it. The bytes reach the file when the stream is destroyed on return, so the next
// open sees them.
void Patch(const std::string& path, int64_t at, std::vector<uint8_t> bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(at);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Adds zero bytes at the end. The temporary stream closes with the statement, so a Patch that
// follows works on the longer file.
void Append(const std::string& path, size_t count) {
  std::ofstream(path, std::ios::binary | std::ios::app) << std::string(count, '\0');
}

// Header counters are little-endian on disk, so 11 becomes the bytes 11, 0, 0, 0 on any host.
std::vector<uint8_t> U32(uint32_t value) {
  std::vector<uint8_t> bytes(4);
  StoreLE32(bytes.data(), value);
  return bytes;
}

// Builds a stored string, a length byte followed by the characters: "kod " gives 4, k, o, d,
// space. The length must fit one byte, and no terminator or padding is added, so old bytes after
// the text stay in the file.
std::vector<uint8_t> Text(std::string_view text) {
  std::vector<uint8_t> bytes(text.size() + 1);
  bytes[0] = uint8_t(text.size());
  std::copy(text.begin(), text.end(), bytes.begin() + 1);
  return bytes;
}

// File position of a byte inside the definition of a field counted from 1. Definition(2, 2), the
// name of ADET, is 512 + 768 + 2 = 1282.
int64_t Definition(int field, int at) { return 512 + 768 * (field - 1) + at; }

// The table repair opens a damaged layout without the layout checks of an ordinary open.
void OpenForRepair(TDataFile& data) {
  // Must be set before Open, which is where it takes effect. It stays set on this object, so a
  // test that wants the ordinary checks uses a fresh one.
  data.CheckLayoutOnOpen = false;
  data.Open();
}

// Collects what one repair pass reports. A new log is used for each pass so that lines of the
// verify-only pass cannot satisfy a check on the repair pass.
struct TLog {
  std::vector<std::string> lines;
  TStructureLog Callback() {
    // The callback holds a pointer to this log, so the log must stay alive and in place for as
    // long as the callback may be called.
    return [this](const std::string& line) { lines.push_back(line); };
  }
  // Compares whole lines. A line ending in ", error fixed" therefore does not match the
  // verify-only text, which keeps the two passes distinct.
  bool Has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  std::string All() const {
    std::string all;
    for (const auto& line : lines) all += line + "\n";
    return all;
  }
};

// The engine and the folder belong to the fixture and so outlive the tables that the tests create
// on them.
class StructureRepairTest : public ::testing::Test {
 protected:
  void SetUp() override { engine_.Activate(TEngineActivation{}); }
  TDataEngine engine_;
  testing::TempFolder folder_;
};

// One kind of damage and what is expected of it. The damage is done to the bytes of a closed file,
// and each expected line has to be in its log in full, though other lines may stand beside it.
struct TDataRow {
  const char* what;
  std::function<void(const std::string& data_path)> damage;
  std::string verify_line;
  std::string repair_line;
  // False where the repair can report the damage but has no value to put in its place, such as an
  // unknown field type. The damage must then still be reported after the repair has been written
  // back.
  bool fixable;
  // Looks at the repaired table while it is still open, before anything is written back. Null
  // where the log lines and the final clean pass are enough.
  std::function<void(TDataFile&)> after;
  // Whether VerifyStructure catches it (the BLOB field count is only a repair check).
  bool verified = true;
};

// Each row goes through four stages: create a sound table, damage its file, verify and repair it
// with the layout checks off, then open it again from disk to see whether the repair held.
TEST_F(StructureRepairTest, DataFileRows) {
  // The row that uses this writes the 60 characters and then raises the length byte to 61, one
  // more than the characters present. The repair is expected to bring back exactly these 60.
  const std::string long_name(60, 'X');
  const std::vector<TDataRow> rows = {
      {"blank name", [](auto& p) { Patch(p, Definition(2, 2), {0}); },
       "Invalid field name (blank) for field # 2 in table header",
       "Invalid field name (blank) for field # 2 in table header, error fixed", true,
       [](TDataFile& d) { EXPECT_EQ(d.GetFieldDefinition(2)->Name(), "Repaired_Fld2"); }},
      {"first character", [](auto& p) { Patch(p, Definition(2, 2), Text("1ABC")); },
       "Invalid field name (first character) for field 1ABC in table header",
       "Invalid field name (first character) for field 1ABC in table header, error fixed", true,
       [](TDataFile& d) { EXPECT_EQ(d.GetFieldDefinition(2)->Name(), "_1ABC"); }},
      {"too long", [&](auto& p) { Patch(p, Definition(2, 2), Text(long_name)), Patch(p, Definition(2, 2), {61}); },
       "Invalid field name (too long) for field " + long_name + " in table header",
       "Invalid field name (too long) for field " + long_name + " in table header, error fixed", true,
       [&](TDataFile& d) { EXPECT_EQ(d.GetFieldDefinition(2)->Name(), long_name); }},
      {"duplicate", [](auto& p) { Patch(p, Definition(2, 2), Text("kod ")); },
       "Invalid field name (duplicate) for field kod  in table header",
       "Invalid field name (duplicate) for field KOD in table header, error fixed", true,
       [](TDataFile& d) {
         // The first field of the pair is the one renamed, which leaves the second unique. The
         // second keeps its trailing space, although that space and the lower case did not stop it
         // from counting as a duplicate of KOD.
         EXPECT_EQ(d.GetFieldDefinition(1)->Name(), "_1KOD");
         EXPECT_EQ(d.GetFieldDefinition(2)->Name(), "kod ");
       }},
      {"type 0", [](auto& p) { Patch(p, Definition(2, 164), {0}); },
       "Invalid field data type (Unknown) for field ADET in table header",
       "Invalid field data type (Unknown) for field ADET in table header, error cannot be fixed", false, nullptr},
      {"string too long", [](auto& p) { Patch(p, Definition(1, 166), {0x58, 0x02}); },
       "Invalid field length for field KOD in table header (600)",
       "Invalid field length for field KOD in table header (600), error fixed", true,
       [](TDataFile& d) {
         // The patched bytes 0x58, 0x02 are 600 in little-endian order, which the repair cuts to
         // 512.
         EXPECT_EQ(d.GetFieldDefinition(1)->Size(), 512);
         // A changed length moves the fields after it. KOD now takes 512 characters, a length byte
         // and the one byte between fields, 514 in all, so ADET goes from 47 to 539.
         EXPECT_EQ(d.GetFieldDefinition(2)->Offset(), 25 + 514);
       }},
      {"string size 0", [](auto& p) { Patch(p, Definition(1, 166), {0, 0}); },
       "Invalid field length for field KOD in table header (0)",
       "Invalid field length for field KOD in table header (0), error cannot be fixed", false, nullptr},
      {"size on an integer", [](auto& p) { Patch(p, Definition(2, 166), {5, 0}); },
       "Invalid field length for field ADET in table header",
       "Invalid field length for field ADET in table header, error fixed", true,
       [](TDataFile& d) { EXPECT_EQ(d.GetFieldDefinition(2)->Size(), 0); }},
      {"default", [](auto& p) { Patch(p, Definition(2, 378), Text("abc")); },
       "Invalid default value for field ADET in table header",
       "Invalid default value for field ADET in table header, error fixed", true,
       [](TDataFile& d) { EXPECT_EQ(d.GetFieldDefinition(2)->Default(), ""); }},
      {"minimum", [](auto& p) { Patch(p, Definition(2, 176), Text("x1")); },
       "Invalid minimum value for field ADET in table header",
       "Invalid minimum value for field ADET in table header, error fixed", true, nullptr},
      {"maximum", [](auto& p) { Patch(p, Definition(4, 277), Text("9")); },
       "Invalid maximum value for field NOT in table header",
       "Invalid maximum value for field NOT in table header, error fixed", true, nullptr},
      {"scale", [](auto& p) { Patch(p, Definition(2, 168), {2}); },
       "Invalid field decimals for field ADET in table header",
       "Invalid field decimals for field ADET in table header, error fixed", true, nullptr},
      {"offset", [](auto& p) { Patch(p, Definition(2, 172), {48, 0}); },
       "Invalid field offset for field ADET in table header",
       "Invalid field offset for field ADET in table header, error fixed", true,
       [](TDataFile& d) { EXPECT_EQ(d.GetFieldDefinition(2)->Offset(), 47); }},
      {"number", [](auto& p) { Patch(p, Definition(2, 0), {9, 0}); },
       "Invalid field number for field ADET in table header",
       "Invalid field number for field ADET in table header, error fixed", true,
       [](TDataFile& d) { EXPECT_EQ(d.GetFieldDefinition(2)->Number(), 2); }},
      {"record size", [](auto& p) { Patch(p, 45, {104, 0}); }, "Invalid physical record length in table header",
       "Invalid physical record length in table header, error fixed", true,
       [](TDataFile& d) { EXPECT_EQ(d.GetRecordSize(), 96); }},
      {"record count",
       [](auto& p) {
         // Twelve whole records are present while the header says 11. The value at 29 is the next
         // slot to use, so the right one is 12 + 1 = 13.
         Append(p, 12 * kRecordSize);
         Patch(p, 29, U32(11));
       },
       "Physical record count not correct", "Physical record count not correct, error fixed", true,
       [](TDataFile& d) { EXPECT_EQ(d.GetNextSlot(), 13u); }},
      {"stray bytes",
       [](auto& p) {
         // Three whole records and 50 bytes of a fourth. The 4 written to the header is already
         // the right next slot for three records, so the incomplete tail is the sole fault.
         Append(p, 3 * kRecordSize + 50);
         Patch(p, 29, U32(4));
       },
       "Physical records not aligned on even record size boundaries",
       "Physical records not aligned on even record size boundaries, error fixed", true,
       [](TDataFile& d) {
         // The tail is cut off and the whole records stay: 3584 + 3 * 96 = 3872 bytes.
         EXPECT_EQ(d.GetFileSize(), uint64_t(kFirstSlot + 3 * kRecordSize));
         EXPECT_EQ(d.GetNextSlot(), 4u);
       }},
      {"free slot", [](auto& p) { Patch(p, 25, U32(99)); }, "Invalid next free record pointer",
       "Invalid next free record pointer, error fixed", true, nullptr},
      {"BLOB count", [](auto& p) { Patch(p, 49, {0, 0}); }, "Invalid BLOB field count in table header",
       "Invalid BLOB field count in table header, error fixed", true,
       [](TDataFile& d) { EXPECT_EQ(d.GetBlobFieldCount(), 1); }, false},
  };
  int n = 0;
  for (const TDataRow& row : rows) {
    SCOPED_TRACE(row.what);
    // A folder for each row keeps the damage of one row out of the next, since every row uses the
    // same table name.
    const std::string folder = folder_.Path() + "/t" + std::to_string(n++);
    std::filesystem::create_directory(folder);
    {
      // The inner scope ends the table object before the damage is done, so the bytes are patched
      // in a file this table no longer holds open.
      TTestTableFiles table(engine_, folder);
      table.Create(StockFields());
    }
    const std::string path = folder + "/stok.dat";
    row.damage(path);
    // Kept to show below that the verify-only pass leaves the file byte for byte as it found it.
    const std::string damaged = testing::ReadWholeFile(path);
    {
      TTestTableFiles table(engine_, folder);
      OpenForRepair(table.data);
      // Done before any repair, while the damage is still in memory. The BLOB count row expects 0
      // here, yet the verify-only pass below must report it.
      EXPECT_EQ(EngineErrorCodeOf([&] { table.data.VerifyStructure(); }), row.verified ? TAVRIX_HEADERCORRUPT : 0);
      TLog checked;
      EXPECT_FALSE(table.data.RepairStructure(checked.Callback(), true));
      EXPECT_TRUE(checked.Has(row.verify_line)) << checked.All();
      EXPECT_EQ(testing::ReadWholeFile(path), damaged);
      TLog repaired;
      // The result tells whether the structure was found sound, not whether the repair worked: it
      // is false even when every fault was fixed, and true when there was nothing to report.
      EXPECT_FALSE(table.data.RepairStructure(repaired.Callback(), false));
      EXPECT_TRUE(repaired.Has(row.repair_line)) << repaired.All();
      if (row.after) row.after(table.data);
      // Both marks are expected for every row, also for those that damage just the header and for
      // those that cannot be fixed.
      EXPECT_TRUE(table.data.HeaderChanged());
      EXPECT_TRUE(table.data.DefinitionsChanged());
      // Header and definitions are written separately, and both are needed: a renamed field lives
      // in the definitions, a corrected record size in the header. The checks below read them back
      // from disk.
      table.data.WriteHeader(false);
      table.data.WriteFieldDefinitions();
    }
    TTestTableFiles table(engine_, folder);
    // This damage is still in the file, so the table is opened without layout checks again and
    // must give the same line as before the repair.
    if (!row.fixable) {
      OpenForRepair(table.data);
      TLog still;
      EXPECT_FALSE(table.data.RepairStructure(still.Callback(), true));
      EXPECT_TRUE(still.Has(row.verify_line)) << still.All();
      continue;
    }
    // An ordinary open with the layout checks on, which is the proof that the written repair gives
    // a usable table.
    table.data.Open();
    EXPECT_EQ(EngineErrorCodeOf([&] { table.data.VerifyStructure(); }), 0);
    TLog again;
    EXPECT_TRUE(table.data.RepairStructure(again.Callback(), true)) << again.All();
  }
}

TEST_F(StructureRepairTest, DuplicateNamesLogOncePerFieldAndLocaleIsChecked) {
  {
    TTestTableFiles table(engine_, folder_.Path());
    table.Create(StockFields());
  }
  const std::string path = folder_.File("stok.dat");
  // Field 4 now has the name of field 1 in lower case, with two other fields between them, so the
  // duplicate check cannot rely on comparing neighbours.
  Patch(path, Definition(4, 2), Text("kod"));
  Patch(path, 189, U32(99999));
  TTestTableFiles table(engine_, folder_.Path());
  OpenForRepair(table.data);
  // Both faults are present, and the locale error is the one raised rather than the header error
  // for the duplicate names. The repair logs below do not mention the locale.
  EXPECT_EQ(EngineErrorCodeOf([&] { table.data.VerifyStructure(); }), TAVRIX_CANNOTLOADLDDRV);
  TLog checked;
  table.data.RepairStructure(checked.Callback(), true);
  // Nothing is renamed in a verify-only pass, so KOD and kod each still find the other and both
  // are logged.
  EXPECT_EQ(checked.All(),
            "Invalid field name (duplicate) for field KOD in table header\n"
            "Invalid field name (duplicate) for field kod in table header\n");
  TLog repaired;
  table.data.RepairStructure(repaired.Callback(), false);
  // Here KOD is renamed as soon as it is reached, so kod has no duplicate left when its turn comes
  // and a single line is logged.
  EXPECT_EQ(repaired.All(), "Invalid field name (duplicate) for field KOD in table header, error fixed\n");
}

// Unlike the data file rows, the damage is done through the setters of an open index file. Every
// verify line has to be logged, but just one repair line is looked for, because fixing one fault
// can remove another.
struct TIndexRow {
  const char* what;
  std::function<void(TIndexFile&)> damage;
  std::vector<std::string> verify_lines;
  std::string repair_line;
  std::function<void(TIndexFile&)> after;
  // Whether VerifyStructure catches it (stored key lengths and counts are repair checks).
  bool verified = true;
};

// The key is 22 bytes: the 21 stored bytes of KOD and one more.
TIndexDescriptor ByCode(const std::string& name = "ByCode") { return SecondaryDescriptor(name, {1}, 22); }

TEST_F(StructureRepairTest, IndexFileRows) {
  const std::vector<TIndexRow> rows = {
      {"free page", [](TIndexFile& x) { x.SetFirstFreePage(99); }, {"Invalid free index page pointer"},
       "Invalid free index page pointer, error fixed", nullptr},
      {"first character", [](TIndexFile& x) { x.SetIndexDescriptor(1, ByCode("1Ad")); },
       {"Invalid index name for index 1Ad"}, "Invalid index name for index 1Ad, error fixed",
       [](TIndexFile& x) { EXPECT_EQ(x.GetDescriptor(1).Name(), "_1Ad"); }},
      {"too long",
       [](TIndexFile& x) {
         TIndexDescriptor d = ByCode(std::string(60, 'I'));
         // Byte 0 is the length of the name. Raising it after the name is set gives 61 for 60
         // stored characters, the same damage as in the data file rows.
         d.Bytes[0] = 61;
         x.SetIndexDescriptor(1, d);
       },
       {"Invalid index name (too long) for index " + std::string(60, 'I')},
       "Invalid index name (too long) for index " + std::string(60, 'I') + ", error fixed", nullptr},
      {"duplicate",
       [](TIndexFile& x) {
         // The count has to be raised so that descriptor 2 counts as an index in use.
         x.SetSecondaryIndexCount(2);
         x.SetIndexDescriptor(2, ByCode(" BYCODE"));
       },
       {"Duplicate index name for index ByCode", "Duplicate index name for index  BYCODE"},
       "Duplicate index name for index ByCode, error fixed",
       [](TIndexFile& x) {
         // As with fields, the first of the two is renamed. The second keeps its leading space and
         // upper case, neither of which hid the duplicate.
         EXPECT_EQ(x.GetDescriptor(1).Name(), "_ByCode");
         EXPECT_EQ(x.GetDescriptor(2).Name(), " BYCODE");
       }},
      {"primary",
       [](TIndexFile& x) {
         TIndexDescriptor d = TIndexDescriptor::DefaultPrimary();
         d.SetName("Ana");
         d.SetUnique(false);
         x.SetIndexDescriptor(0, d);
       },
       {"Invalid primary index definition"}, "Invalid primary index definition, error fixed",
       [](TIndexFile& x) { EXPECT_TRUE(x.GetDescriptor(0).Unique()); }},
      {"field 0 inside",
       [](TIndexFile& x) {
         // The zero stands between two real fields. The key length is 22 for KOD and 4 + 1 for
         // ADET, and the count is set to 2, the number of real fields, so the gap is the fault
         // under test.
         TIndexDescriptor d = SecondaryDescriptor("ByCode", {1, 0, 2}, 22 + 5);
         d.SetKeyFieldCount(2);
         x.SetIndexDescriptor(1, d);
       },
       {"Invalid field number 0 in index ByCode"},
       "Invalid field number 0 in index ByCode, error fixed and field removed from index",
       [](TIndexFile& x) {
         // Removing the zero moves the later field forward, so 1, 0, 2 becomes 1, 2 with zeros
         // after it.
         EXPECT_EQ(x.GetDescriptor(1).FieldNumber(0), 1);
         EXPECT_EQ(x.GetDescriptor(1).FieldNumber(1), 2);
         EXPECT_EQ(x.GetDescriptor(1).FieldNumber(2), 0);
       }},
      {"unknown field", [](TIndexFile& x) { x.SetIndexDescriptor(1, SecondaryDescriptor("ByCode", {1, 77}, 22)); },
       {"Invalid field number 77 in index ByCode", "Invalid key field count of 2 for index ByCode"},
       "Invalid field number 77 in index ByCode, error fixed and field removed from index",
       [](TIndexFile& x) { EXPECT_EQ(x.GetDescriptor(1).KeyFieldCount(), 1); }},
      {"key too big for the page",
       [](TIndexFile& x) {
         x.SetSecondaryIndexCount(2);
         // Sixteen times the 22 bytes of KOD is 352. The length agrees with the fields, so it is
         // rejected for its size and not as a miscount.
         x.SetIndexDescriptor(1, SecondaryDescriptor("Big", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 352));
         x.SetIndexDescriptor(2, ByCode());
       },
       {"Invalid key size of 352 for index Big"}, "Invalid key size of 352 for index Big, error fixed and index removed",
       [](TIndexFile& x) {
         // The oversized index is dropped and ByCode moves from position 2 to 1. Code that holds
         // index numbers across a repair cannot count on them.
         EXPECT_EQ(x.GetSecondaryIndexCount(), 1);
         EXPECT_EQ(x.GetDescriptor(1).Name(), "ByCode");
       }},
      {"key length", [](TIndexFile& x) { x.SetIndexDescriptor(1, SecondaryDescriptor("ByCode", {1}, 30, false)); },
       {"Invalid key size of 30 for index ByCode"}, "Invalid key size of 30 for index ByCode, error fixed",
       [](TIndexFile& x) { EXPECT_EQ(x.GetDescriptor(1).KeyLength(), 26); }, false},
      {"key field count",
       [](TIndexFile& x) {
         TIndexDescriptor d = ByCode();
         // The count says three while the descriptor lists one field.
         d.SetKeyFieldCount(3);
         x.SetIndexDescriptor(1, d);
       },
       {"Invalid key field count of 3 for index ByCode"}, "Invalid key field count of 3 for index ByCode, error fixed",
       nullptr, false},
      {"root page", [](TIndexFile& x) { x.SetRootPage(1, 5); }, {"Invalid root page pointer for index ByCode"},
       "Invalid root page pointer for index ByCode, error fixed", nullptr},
      {"parameter page", [](TIndexFile& x) { x.SetParamsPage(31, 5); },
       {"Invalid data root page pointer for index Sys Text"}, "Invalid data root page pointer for index Sys Text, error fixed",
       nullptr},
      {"full-text descriptor", [](TIndexFile& x) { x.SetIndexDescriptor(31, TIndexDescriptor{}); },
       {"Invalid index definition for index "}, "Invalid index definition for index , error fixed",
       [](TIndexFile& x) {
         // The wiped descriptor has no name, which is why the expected log lines end in an empty
         // one. The repair puts the full definition back, name and key length included.
         EXPECT_EQ(x.GetDescriptor(31).Name(), "Sys Text");
         EXPECT_EQ(x.GetDescriptor(31).KeyLength(), 68);
       }},
  };
  int n = 0;
  for (const TIndexRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string folder = folder_.Path() + "/i" + std::to_string(n++);
    std::filesystem::create_directory(folder);
    TTestTableFiles table(engine_, folder);
    table.Create(StockFields(), 1024);
    table.index.AddSecondaryIndex(ByCode());
    // Shows that the index is sound before the damage, so an error after it comes from the row.
    EXPECT_EQ(EngineErrorCodeOf([&] { table.index.VerifyStructure(); }), 0);
    row.damage(table.index);
    EXPECT_EQ(EngineErrorCodeOf([&] { table.index.VerifyStructure(); }), row.verified ? TAVRIX_HEADERCORRUPT : 0);
    TLog checked;
    EXPECT_FALSE(table.index.RepairStructure(checked.Callback(), true));
    for (const std::string& line : row.verify_lines) EXPECT_TRUE(checked.Has(line)) << checked.All();
    TLog repaired;
    EXPECT_FALSE(table.index.RepairStructure(repaired.Callback(), false));
    EXPECT_TRUE(repaired.Has(row.repair_line)) << repaired.All();
    if (row.after) row.after(table.index);
    // The table repair checks the mended header before it reads a record.
    EXPECT_EQ(EngineErrorCodeOf([&] { table.index.VerifyStructure(); }), 0);
    // The table repair empties the index file before it rebuilds the indexes.
    table.index.ResetToEmpty();
    // Writing, closing and opening again makes the last checks read the header from disk and not
    // from the object that was just repaired.
    table.Flush();
    table.Close();
    table.Open();
    EXPECT_EQ(EngineErrorCodeOf([&] { table.index.VerifyStructure(); }), 0);
    TLog again;
    EXPECT_TRUE(table.index.RepairStructure(again.Callback(), true)) << again.All();
  }
}

TEST_F(StructureRepairTest, BlobFileRows) {
  struct TBlobRow {
    const char* what;
    std::function<void(const std::string&)> damage;
    std::string line;
  };
  // Each row adds two whole blocks, for which the right value at 29 is 3. The first row has 100
  // bytes too many, the second a wrong count of 7, and the third a free pointer to block 3 where
  // just 1 and 2 exist.
  const std::vector<TBlobRow> rows = {
      {"stray bytes", [](auto& p) { Append(p, 2 * 512 + 100), Patch(p, 29, U32(3)); },
       "BLOB blocks not aligned on even block size boundaries"},
      {"block count", [](auto& p) { Append(p, 2 * 512), Patch(p, 29, U32(7)); }, "Physical BLOB block count not correct"},
      {"free block", [](auto& p) { Append(p, 2 * 512), Patch(p, 29, U32(3)), Patch(p, 25, U32(3)); },
       "Invalid free BLOB block pointer in header"},
  };
  int n = 0;
  for (const TBlobRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string folder = folder_.Path() + "/b" + std::to_string(n++);
    std::filesystem::create_directory(folder);
    {
      TTestTableFiles table(engine_, folder);
      table.Create(StockFields());
    }
    row.damage(folder + "/stok.blb");
    TTestTableFiles table(engine_, folder);
    // An ordinary open is enough here, as these faults in the BLOB file do not stop the table from
    // opening.
    table.Open();
    TLog checked;
    EXPECT_FALSE(table.blob.RepairStructure(checked.Callback(), true));
    EXPECT_TRUE(checked.Has(row.line)) << checked.All();
    TLog repaired;
    EXPECT_FALSE(table.blob.RepairStructure(repaired.Callback(), false));
    EXPECT_TRUE(repaired.Has(row.line + ", error fixed")) << repaired.All();
    table.Flush();
    table.Close();
    table.Open();
    // The same size for every row: the 512-byte header and both whole blocks stay, 1536 bytes in
    // all, and the 100 stray bytes of the first row are gone.
    EXPECT_EQ(table.blob.GetFileSize(), 512u + 2 * 512);
    EXPECT_EQ(EngineErrorCodeOf([&] { table.blob.VerifyStructure(); }), 0);
    TLog again;
    EXPECT_TRUE(table.blob.RepairStructure(again.Callback(), true)) << again.All();
  }
}

TEST_F(StructureRepairTest, RandomHeadersNeverCrashTheChecks) {
  {
    TTestTableFiles table(engine_, folder_.Path());
    table.Create(StockFields(), 1024);
    table.index.AddSecondaryIndex(ByCode());
    table.Flush();
  }
  const std::string saved_data = testing::ReadWholeFile(folder_.File("stok.dat"));
  const std::string saved_index = testing::ReadWholeFile(folder_.File("stok.idx"));
  // A fixed seed gives the same headers on every run, so a failing round can be repeated.
  std::mt19937 data_random(2122);
  for (int round = 0; round < 300; ++round) {
    std::string image = saved_data;
    for (int i = 0; i < 12; ++i) {
      // Half of the changes hit header bytes 25 to 54, where the counters and sizes patched in the
      // rows above are. The other half fall anywhere in the four field definitions.
      const size_t at = i < 6 ? 25 + data_random() % 30 : 512 + data_random() % (4 * 768);
      image[at] = char(data_random());
    }
    // Up to 299 extra bytes, so most rounds also have a file size that does not match whole
    // records.
    image.append(data_random() % 300, 'x');
    std::ofstream(folder_.File("stok.dat"), std::ios::binary) << image;
    TTestTableFiles table(engine_, folder_.Path());
    const uint16_t open = EngineErrorCodeOf([&] { OpenForRepair(table.data); });
    // Damage may be refused or let through, but any other error code means that a check stumbled
    // over the values it was meant to judge.
    ASSERT_TRUE(open == 0 || open == TAVRIX_HEADERCORRUPT) << open;
    if (open != 0) continue;
    const uint16_t verify = EngineErrorCodeOf([&] { table.data.VerifyStructure(); });
    ASSERT_TRUE(verify == 0 || verify == TAVRIX_HEADERCORRUPT || verify == TAVRIX_CANNOTLOADLDDRV) << verify;
    TLog log;
    // The result is not looked at, since random damage may or may not be found. What counts is
    // that the repair returns without an exception.
    table.data.RepairStructure(log.Callback(), false);
  }
  // The index rounds need a sound data file, as each one opens it before the index.
  std::ofstream(folder_.File("stok.dat"), std::ios::binary) << saved_data;
  std::mt19937 random(2125);
  for (int round = 0; round < 200; ++round) {
    std::string image = saved_index;
    for (int i = 0; i < 40; ++i) {
      // Twenty changes go into header bytes 25 to 324 and twenty into the first three 768-byte
      // descriptors, which start at 512.
      const size_t at = i < 20 ? 25 + random() % 300 : 512 + random() % (3 * 768);
      image[at] = char(random());
    }
    image[8] = 6;
    std::ofstream(folder_.File("stok.idx"), std::ios::binary) << image;
    TTestTableFiles table(engine_, folder_.Path());
    table.data.Open();
    const uint16_t open = EngineErrorCodeOf([&] { table.index.Open(); });
    ASSERT_TRUE(open == 0 || open == TAVRIX_HEADERCORRUPT) << open;
    if (open != 0) continue;
    const uint16_t verify = EngineErrorCodeOf([&] { table.index.VerifyStructure(); });
    ASSERT_TRUE(verify == 0 || verify == TAVRIX_HEADERCORRUPT) << verify;
    TLog log;
    table.index.RepairStructure(log.Callback(), false);
    table.index.ResetToEmpty();
    // Emptying the file after the repair must leave a header that verifies, whatever the damage
    // was. The log is printed on failure to show what the repair had found.
    ASSERT_EQ(EngineErrorCodeOf([&] { table.index.VerifyStructure(); }), 0) << log.All();
  }
}

}  // namespace
}  // namespace tavrix
