// Table definitions and operations of the table component: the field record and index
// descriptor a definition becomes (checked by an independent python3 reader), the type map
// both ways, the limits of the definition lists, and create, delete, empty and exists, and a
// filtered view emptied and added to.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/dataset/table_component.h"
#include "engine/dataset/table_definitions.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

const std::string kReader = std::string(TAVRIX_SOURCE_DIR) + "/engine/dataset/tests/definition_records.py";

TEST(TableDefinitionsTest, FieldRecordAndIndexDescriptorReadBackByAnIndependentReader) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 missing";
  TTavrixFieldDefs fields(nullptr);
  fields.Add(1, "ID", TFieldType::ftAutoInc, 0, false);
  fields.Add(2, "NAME", TFieldType::ftString, 30, false);
  // The four texts are, in this order, default, minimum, maximum and description. The reader
  // prints each under its own name, so two swapped arguments would show up.
  TTavrixFieldDef& code = fields.Add(3, "CODE", TFieldType::ftString, 20, true, "ABC", "A", "ZZZ", "Stok kodu",
                                     TFieldCharCase::fcUpperCase);
  TTavrixIndexDefs indexes(nullptr);
  // The key CODE;NAME becomes the field numbers 3,2, looked up in the field definitions. NAME in
  // the descending list gives the flags 0,1, one for each key field.
  TTavrixIndexDef& index = indexes.Add("ByCodeName", "CODE;NAME", ixUnique, "NAME", icTrailingByte);

  // The stored size and the offset stay 0 in a record made from a definition; the engine fills
  // them in when the table is created.
  const TFieldDefinition record = MakeFieldDefinition(code);
  const TIndexDescriptor descriptor = MakeIndexDescriptor(index, fields);
  testing::TempFolder folder;
  const std::string file = folder.Path() + "/records.bin";
  {
    // The script reads the field record first and the index descriptor right after it, with
    // nothing in between. Leaving the block closes the file, so all bytes are written before the
    // script starts.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(record.Bytes.data()), std::streamsize(record.Bytes.size()));
    out.write(reinterpret_cast<const char*>(descriptor.Bytes.data()), std::streamsize(descriptor.Bytes.size()));
  }
  const auto result = testing::RunProgram({"python3", kReader, file});
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(result.output,
            "field.number=3\nfield.name=CODE\nfield.description=Stok kodu\nfield.type=1\nfield.subtype=0\n"
            "field.size=20\nfield.scale=0\nfield.stored_size=0\nfield.stored_scale=0\nfield.offset=0\n"
            "field.required=1\nfield.case=2\nfield.minimum=A\nfield.maximum=ZZZ\nfield.default=ABC\n"
            "field.compression=0\nfield.sql_bytes=0\nfield.hidden=0\nfield.origin=\nfield.origin_number=0\n"
            "field.origin_database=\nfield.tail=0\n"
            // A descending field list marks the index descending as well.
            "index.name=ByCodeName\nindex.key_length=0\nindex.descending=1\nindex.case_insensitive=0\n"
            "index.unique=1\nindex.compression=2\nindex.count=2\nindex.fields=3,2\nindex.desc=0,1\n"
            "index.full_text=0\nindex.stray=0\n");
}

TEST(TableDefinitionsTest, TypeMapBothWays) {
  using T = TFieldType;
  struct Case {
    T type;
    uint8_t engine_type, subtype;
    T back;  // what the engine's codes read back as
  };
  // The map is not one to one. ftMemo and ftFmtMemo both become 3/22 and read back as ftMemo;
  // ftParadoxOle becomes 3/0 and reads back as ftBlob. Often just the subtype tells types apart,
  // as with ftFloat 7/0 and ftCurrency 7/21. Types the engine has no code for give 0/0 and come
  // back as ftUnknown.
  const Case cases[] = {
      {T::ftUnknown, 0, 0, T::ftUnknown},         {T::ftString, 1, 0, T::ftString},
      {T::ftSmallint, 5, 0, T::ftSmallint},       {T::ftInteger, 6, 0, T::ftInteger},
      {T::ftWord, 12, 0, T::ftWord},              {T::ftBoolean, 4, 0, T::ftBoolean},
      {T::ftFloat, 7, 0, T::ftFloat},             {T::ftCurrency, 7, 21, T::ftCurrency},
      {T::ftBCD, 8, 0, T::ftBCD},                 {T::ftDate, 2, 0, T::ftDate},
      {T::ftTime, 10, 0, T::ftTime},              {T::ftDateTime, 11, 0, T::ftDateTime},
      {T::ftBytes, 9, 0, T::ftBytes},             {T::ftVarBytes, 15, 0, T::ftVarBytes},
      {T::ftAutoInc, 6, 29, T::ftAutoInc},        {T::ftBlob, 3, 0, T::ftBlob},
      {T::ftMemo, 3, 22, T::ftMemo},              {T::ftGraphic, 3, 26, T::ftGraphic},
      {T::ftFmtMemo, 3, 22, T::ftMemo},           {T::ftParadoxOle, 3, 0, T::ftBlob},
      {T::ftDBaseOle, 3, 0, T::ftBlob},           {T::ftTypedBinary, 3, 0, T::ftBlob},
      {T::ftCursor, 17, 0, T::ftUnknown},         {T::ftFixedChar, 1, 31, T::ftFixedChar},
      {T::ftWideString, 1, 32, T::ftWideString},  {T::ftLargeint, 18, 0, T::ftLargeint},
      {T::ftADT, 20, 0, T::ftADT},                {T::ftArray, 21, 0, T::ftArray},
      {T::ftReference, 22, 0, T::ftReference},    {T::ftDataSet, 23, 0, T::ftDataSet},
      {T::ftOraBlob, 3, 0, T::ftBlob},            {T::ftOraClob, 3, 0, T::ftBlob},
      {T::ftVariant, 0, 0, T::ftUnknown},         {T::ftInterface, 0, 0, T::ftUnknown},
      {T::ftIDispatch, 0, 0, T::ftUnknown},       {T::ftGuid, 1, 50, T::ftGuid},
      {T::ftTimeStamp, 0, 0, T::ftUnknown},       {T::ftFMTBcd, 0, 0, T::ftUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FieldTypeName(c.type)));
    const TEngineTypeCode code = EngineTypeCode(c.type);
    EXPECT_EQ(code.Type, c.engine_type);
    EXPECT_EQ(code.Subtype, c.subtype);
    EXPECT_EQ(EngineFieldType(code.Type, code.Subtype), c.back);
  }
  // Engine codes with no type of their own.
  EXPECT_EQ(EngineFieldType(13, 0), T::ftInteger);
  EXPECT_EQ(EngineFieldType(19, 0), T::ftLargeint);
  EXPECT_EQ(EngineFieldType(3, 24), T::ftMemo);
  EXPECT_EQ(EngineFieldType(3, 33), T::ftMemo);
  EXPECT_EQ(EngineFieldType(3, 30), T::ftBlob);
  // 17 is listed although ftCursor is written as 17: that code goes out but has no way back.
  for (uint8_t other : {14, 16, 17, 24, 200}) EXPECT_EQ(EngineFieldType(other, 0), T::ftUnknown);
}

TEST(TableDefinitionsTest, SizesScalesAndKeyFieldNumbers) {
  TTavrixFieldDefs fields(nullptr);
  fields.Add(1, "G", TFieldType::ftGuid, kGuidSize, false);
  fields.Add(2, "AMOUNT", TFieldType::ftBCD, 4, false);
  fields.Add(3, "N", TFieldType::ftInteger, 0, false);
  fields.Add(4, "W", TFieldType::ftWideString, 10, false);
  // A GUID is held as text: 32 hex digits, 4 hyphens and 2 braces make 38 characters.
  EXPECT_EQ(MakeFieldDefinition(fields[0]).Size(), 38);
  EXPECT_EQ(MakeFieldDefinition(fields[1]).Size(), 0);
  // For a BCD field the number given as size means decimal places, so the 4 lands in the scale and
  // the size stays 0.
  EXPECT_EQ(MakeFieldDefinition(fields[1]).Scale(), 4);
  EXPECT_EQ(MakeFieldDefinition(fields[2]).Size(), 0);
  EXPECT_EQ(MakeFieldDefinition(fields[3]).Size(), 10);

  TTavrixIndexDefs indexes(nullptr);
  // The first two names are not in the field list. They are found in any letter case and get
  // numbers from the top of the 16-bit range, far above the 1024 fields a table can have.
  const TIndexDescriptor system = MakeIndexDescriptor(indexes.Add("Sys", "recordid;RECORDHASH;N", 0), fields);
  ASSERT_EQ(system.KeyFieldCount(), 3);
  // The cast compares unsigned 16-bit numbers; the same bits read as signed would be -1 here and
  // -2 on the next line.
  EXPECT_EQ(static_cast<uint16_t>(system.FieldNumber(0)), 65535);
  EXPECT_EQ(static_cast<uint16_t>(system.FieldNumber(1)), 65534);
  EXPECT_EQ(system.FieldNumber(2), 3);
  EXPECT_EQ(MessageOf([&] { MakeIndexDescriptor(indexes.Add("Bad", "N;MISSING", 0), fields); }),
            "Field 'MISSING' not found");
  // At most 128 key fields are taken.
  std::string many;
  // The list names N 130 times. Repeats are allowed, and the last two are dropped without an
  // error.
  for (int i = 0; i < 130; ++i) many += (i ? ";" : "") + std::string("N");
  EXPECT_EQ(MakeIndexDescriptor(indexes.Add("Many", many, 0), fields).KeyFieldCount(), 128);
}

TEST(TableDefinitionsTest, ListLimitsRefusedBeforeTheSlotsFill) {
  TTavrixFieldDefs fields(nullptr);
  for (int i = 1; i <= 1024; ++i) fields.Add(i, "F" + std::to_string(i), TFieldType::ftSmallint, 0, false);
  TTavrixIndexDefs indexes(nullptr);
  // 1024 is still accepted; the limit is checked against the number of definitions, so the next
  // Add is the first one too many.
  EXPECT_EQ(BuildTableStructure({}, fields, indexes).Fields.size(), 1024u);
  fields.Add(1025, "F1025", TFieldType::ftSmallint, 0, false);
  EXPECT_EQ(MessageOf([&] { BuildTableStructure({}, fields, indexes); }), "Too many field definitions (at most 1024)");
  // Delete takes a position counted from 0, so this removes the 1025th field and the list is valid
  // again.
  fields.Delete(1024);

  // 30 secondary indexes fit; a 31st does not, with or without a primary.
  for (int i = 1; i <= 30; ++i) indexes.Add("I" + std::to_string(i), "F" + std::to_string(i), 0);
  // The structure has fixed places: 0 for the primary, 1 to 30 for secondary indexes and 31 for
  // the engine's text index. A 31st secondary index would land on the text index, hence the limit
  // of 30.
  TTableStructure s = BuildTableStructure({}, fields, indexes);
  EXPECT_EQ(s.SecondaryCount, 30);
  EXPECT_EQ(s.Indexes[0].KeyFieldCount(), 0);  // the engine's own primary
  EXPECT_EQ(s.Indexes[30].Name(), "I30");
  EXPECT_EQ(s.Indexes[31].Name(), "Sys Text");
  EXPECT_TRUE(s.Indexes[31].FullText());
  // Added last, the primary still goes to place 0. It does not count as secondary, so the 30
  // others keep their places and the list stays within the limit.
  indexes.Add("P", "F100", ixPrimary | ixUnique);
  s = BuildTableStructure({}, fields, indexes);
  EXPECT_EQ(s.SecondaryCount, 30);
  EXPECT_EQ(s.Indexes[0].Name(), "P");
  EXPECT_EQ(s.Indexes[1].Name(), "I1");
  indexes.Add("I31", "F31", 0);
  EXPECT_EQ(MessageOf([&] { BuildTableStructure({}, fields, indexes); }),
            "Too many index definitions (at most 30 secondary indexes)");
  // I31 is still in the list, so both rules are broken now; the second primary is the one
  // reported.
  indexes.Add("P2", "F200", ixPrimary);
  EXPECT_EQ(MessageOf([&] { BuildTableStructure({}, fields, indexes); }), "Only one primary index allowed per table");
}

struct TableOperationsTest : CursorDataSetFixture {
  // An alter's work table goes to the session's private folder (else the current one).
  TableOperationsTest() { database.Session()->SetPrivateDir(folder.Path()); }
  void Name(TTavrixTable& table, const std::string& name) {
    table.SetDatabaseName("Work");
    table.SetTableName(name);
  }
};

TEST_F(TableOperationsTest, CreateRenumbersFieldsAndPutsThePrimaryFirst) {
  TTavrixTable table;
  Name(table, "Stock");
  TTavrixFieldDefs fields(nullptr);
  // The numbers 7, 9 and 3 do not survive the create. Fields are numbered 1, 2, 3 by their place
  // in the list, not by the numbers given, and the component's own list is changed to match.
  fields.Add(7, "ID", TFieldType::ftAutoInc, 0, false);
  fields.Add(9, "CODE", TFieldType::ftString, 20, true, "X", {}, {}, {}, TFieldCharCase::fcUpperCase);
  fields.Add(3, "NAME", TFieldType::ftString, 40, false);
  table.SetTableFieldDefs(fields);
  TTavrixIndexDefs indexes(nullptr);
  indexes.Add("ByName", "NAME", ixCaseInsensitive);
  indexes.Add("ByCode", "CODE", ixUnique, {}, icDuplicateByte);
  // The primary comes last in the list but is read back first; ByName and ByCode keep their order
  // behind it.
  indexes.Add("", "ID", ixPrimary | ixUnique);
  table.SetIndexDefs(indexes);
  EXPECT_FALSE(table.Exists());
  table.CreateTable();
  EXPECT_TRUE(table.Exists());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(table.TableFieldDefs()[i].FieldNo(), i + 1);

  // A second component reads everything back, so the values come from the created table and not
  // from the lists handed to `table`.
  TTavrixTable back;
  Name(back, "Stock");
  back.UpdateIndexDefs();
  ASSERT_EQ(back.IndexDefs().Count(), 3);
  EXPECT_EQ(back.IndexDefs()[0].Fields(), "ID");
  EXPECT_NE(back.IndexDefs()[0].Options() & ixPrimary, 0);
  EXPECT_EQ(back.IndexDefs()[1].Name(), "ByName");
  EXPECT_NE(back.IndexDefs()[1].Options() & ixCaseInsensitive, 0);
  EXPECT_EQ(back.IndexDefs()[2].Name(), "ByCode");
  EXPECT_EQ(back.IndexDefs()[2].Compression(), icDuplicateByte);
  back.Open();
  EXPECT_EQ(back.TableFieldDefs()[1].Name(), "CODE");
  EXPECT_EQ(back.TableFieldDefs()[1].FieldNo(), 2);
  EXPECT_TRUE(back.TableFieldDefs()[1].Required());
  EXPECT_EQ(back.TableFieldDefs()[1].DefaultValue(), "X");
  EXPECT_EQ(back.TableFieldDefs()[1].CharCase(), TFieldCharCase::fcUpperCase);
  // The engine completed the stored size of a 20-character text.
  EXPECT_EQ(back.Cursor()->FieldDefinitions()[1].StorageSize(), 21);
  back.Close();

  // A second create of the same table is the engine's refusal.
  EXPECT_EQ(EngineErrorOf([&] { table.CreateTable(); }), 13060);
}

TEST_F(TableOperationsTest, NoIndexDefinitionsGiveOnePrimaryIndex) {
  TTavrixTable table;
  Name(table, "Plain");
  TTavrixFieldDefs fields(nullptr);
  fields.Add(1, "A", TFieldType::ftInteger, 0, false);
  table.SetTableFieldDefs(fields);
  // With no index definitions the primary's place goes to the engine empty, and the engine builds
  // a primary on its own RecordID field, which is not among the table's fields.
  table.CreateTable();
  TTavrixTable back;
  Name(back, "Plain");
  back.UpdateIndexDefs();
  ASSERT_EQ(back.IndexDefs().Count(), 1);
  EXPECT_NE(back.IndexDefs()[0].Options() & ixPrimary, 0);
  EXPECT_EQ(back.IndexDefs()[0].Fields(), "RecordID");
}

TEST_F(TableOperationsTest, EmptyDeleteAndExists) {
  CreateItemsTable(Directory(), "Items", 3);
  TTavrixTable items;
  Name(items, "Items");
  EXPECT_TRUE(items.Exists());
  // Closed: through a cursor of its own.
  items.EmptyTable();
  EXPECT_EQ(TableRecordCount(Directory(), "Items"), 0u);
  // One row again, so that the second emptying has something to remove.
  AppendItem(Directory(), "Items", 5);
  // Open and exclusive: through its own cursor, the view emptied too.
  items.SetExclusive(true);
  items.Open();
  EXPECT_EQ(items.RecordCount(), 1);
  items.EmptyTable();
  EXPECT_TRUE(items.Eof());
  EXPECT_EQ(items.RecordCount(), 0);
  EXPECT_TRUE(items.Exists());
  // The open table is refused even though this component itself holds it exclusively; the delete
  // has to follow its Close.
  EXPECT_EQ(MessageOf([&] { items.DeleteTable(); }), "Cannot perform this operation on an open dataset");
  items.Close();
  items.DeleteTable();
  EXPECT_FALSE(items.Exists());
  TTavrixTable unnamed;
  // Asking about a table without a name is answered with false and raises nothing.
  EXPECT_FALSE(unnamed.Exists());
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// "Stock": ID autoinc (primary), CODE varchar(10), QTY integer; rows A, B, C.
void CreateStock(TTavrixTable& table) {
  TTavrixFieldDefs fields(nullptr);
  fields.Add(1, "ID", TFieldType::ftAutoInc, 0, false);
  fields.Add(2, "CODE", TFieldType::ftString, 10, false);
  fields.Add(3, "QTY", TFieldType::ftInteger, 0, false);
  table.SetTableFieldDefs(fields);
  TTavrixIndexDefs indexes(nullptr);
  indexes.Add("", "ID", ixPrimary | ixUnique);
  indexes.Add("ByCode", "CODE", 0);
  table.SetIndexDefs(indexes);
  TTableCreateOptions options;
  options.UserMinorVersion = 7;
  options.Description = "Stok kartları";
  options.IndexPageSize = 8192;
  options.BlobBlockSize = 1024;
  // Numbering goes on from here: the three rows below get the IDs 41, 42 and 43, so the table's
  // last value ends as 43.
  options.LastAutoIncValue = 40;
  table.CreateTable(options);
  table.Open();
  // Entered out of alphabetical order on purpose of the checks: ID order is C, A, B and ByCode
  // order is A, B, C, so a result shows which order it was read in.
  for (const char* code : {"C", "A", "B"}) {
    table.Append();
    table.FieldByName("CODE").SetAsString(code);
    // QTY is the letter's character code: 67 for C, 65 for A and 66 for B.
    table.FieldByName("QTY").SetAsInteger(int32_t(code[0]));
    table.Post();
  }
  // Left closed, because altering and optimizing refuse an open table.
  table.Close();
}

std::vector<std::string> Column(TTavrixTable& table, const std::string& field) {
  std::vector<std::string> values;
  // The table is left open or closed as it was found, so an operation that needs it closed can
  // follow directly. Rows come in the order of the chosen index; a table that was open is left
  // past its last row.
  const bool was_active = table.Active();
  if (!was_active) table.Open();
  for (table.First(); !table.Eof(); table.Next()) values.push_back(table.FieldByName(field).AsString());
  if (!was_active) table.Close();
  return values;
}

// CODE of the live records as the data file holds them.
std::vector<std::string> SlotOrder(TDataDirectory& directory, const std::string& table) {
  TDataCursor cursor(directory);
  cursor.SetTableName(table);
  cursor.Open();
  std::vector<std::string> codes;
  // Slots count from 1 and are read in file order, with no index involved. Those not in use are
  // passed over by their status, so what remains is the physical order of the records.
  for (uint32_t slot = 1; slot <= cursor.GetRecordSlotCount(); ++slot) {
    cursor.ReadRecordBySlot(slot);
    const auto record = cursor.GetRecordBuffer();
    if (TCursorStorage::GetRecordStatus(record) == kSlotInUse) codes.push_back(GetText(cursor, record, "CODE"));
  }
  return codes;
}

TEST_F(TableOperationsTest, HeaderValuesOfAClosedAndAnOpenTable) {
  TTavrixTable table;
  Name(table, "Stock");
  CreateStock(table);
  // Closed: read from the header without opening.
  EXPECT_EQ(table.GetLastAutoIncValue(), 43);
  EXPECT_FALSE(table.Active());
  EXPECT_EQ(table.GetIndexPageSize(), 8192);
  EXPECT_EQ(table.GetBlobBlockSize(), 1024);
  EXPECT_EQ(table.GetLocaleID(), 1055);
  // Only the minor version was set in the options; 1 is what the major gets when it is not given.
  EXPECT_EQ(table.GetUserMajorVersion(), 1);
  EXPECT_EQ(table.GetUserMinorVersion(), 7);
  EXPECT_FALSE(table.GetEncrypted());
  EXPECT_EQ(table.GetPassword(), "");
  EXPECT_EQ(table.GetDescription(), "Stok kartları");
  table.Open();
  EXPECT_EQ(table.GetLastAutoIncValue(), 43);
  EXPECT_EQ(table.GetUserMinorVersion(), 7);
  table.Close();
  TTavrixTable missing;
  Name(missing, "Nothing");
  // MessageOf returns "(nothing raised)" when the call succeeds, so this asks for an error of any
  // kind and not for one certain text.
  EXPECT_NE(MessageOf([&] { missing.GetLastAutoIncValue(); }), "(nothing raised)");
}

TEST_F(TableOperationsTest, AlterKeepsNumbersAndNumbersNewFieldsAboveTheLargest) {
  TTavrixTable table;
  Name(table, "Stock");
  CreateStock(table);
  TTavrixTable alter;
  Name(alter, "Stock");
  // Opening reads the table's field definitions into the component, and they stay after the close.
  // The new list starts as a copy of them, so that ID, CODE and QTY keep the numbers by which
  // their data is found.
  alter.Open();
  alter.Close();
  TTavrixFieldDefs fields(nullptr);
  fields.AssignItems(alter.TableFieldDefs());
  // Number 0 marks a field as new; the alter gives it the next free number.
  fields.Add(0, "NOTE", TFieldType::ftString, 20, false);
  fields.Add(0, "PRICE", TFieldType::ftFloat, 0, false);
  alter.SetTableFieldDefs(fields);
  TTavrixIndexDefs indexes(nullptr);
  // The list is the complete new set of indexes: ByQty is added, and ByCode is no longer named.
  indexes.Add("", "ID", ixPrimary | ixUnique);
  indexes.Add("ByQty", "QTY", 0);
  alter.SetIndexDefs(indexes);
  alter.AlterTable();
  // New fields were numbered 4 and 5 after the largest, 3.
  EXPECT_EQ(alter.TableFieldDefs()[3].FieldNo(), 4);
  EXPECT_EQ(alter.TableFieldDefs()[4].FieldNo(), 5);
  alter.Open();
  EXPECT_EQ(alter.FieldByName("CODE").FieldNo(), 2);
  EXPECT_EQ(alter.FieldByName("NOTE").FieldNo(), 4);
  EXPECT_EQ(alter.FieldByName("PRICE").FieldNo(), 5);
  alter.Close();
  // Still the order of entry, so the rows came through the alter with their IDs.
  EXPECT_EQ(Column(alter, "CODE"), (std::vector<std::string>{"C", "A", "B"}));
  alter.SetIndexName("ByQty");
  EXPECT_EQ(Column(alter, "QTY"), (std::vector<std::string>{"65", "66", "67"}));
  // Alter with no auto-increment value given keeps the table's.
  EXPECT_EQ(alter.GetLastAutoIncValue(), 43);
}

TEST_F(TableOperationsTest, AFieldAddedWhileTheLastIsDroppedStartsEmpty) {
  TTavrixTable table;
  Name(table, "Notes");
  TTavrixFieldDefs fields(nullptr);
  fields.Add(1, "ID", TFieldType::ftInteger, 0, false);
  fields.Add(2, "NOTE", TFieldType::ftString, 20, false);
  table.SetTableFieldDefs(fields);
  table.CreateTable();
  table.Open();
  table.Append();
  table.FieldByName("ID").SetAsInteger(1);
  table.FieldByName("NOTE").SetAsString("eski not");
  table.Post();
  table.Close();
  // NOTE (number 2) goes and REMARK comes in one alter: REMARK must not take NOTE's number.
  TTavrixFieldDefs altered(nullptr);
  altered.Add(1, "ID", TFieldType::ftInteger, 0, false);
  altered.Add(0, "REMARK", TFieldType::ftString, 40, false);
  table.SetTableFieldDefs(altered);
  std::vector<TDataLossCause> losses;
  // Dropping NOTE loses its data, so the alter asks first and goes on because the handler sets
  // continue_work.
  table.OnDataLost = [&](TTavrixDataSet&, TDataLossCause cause, const std::string&, bool& continue_work, bool&) {
    losses.push_back(cause);
    continue_work = true;
  };
  table.AlterTable();
  EXPECT_EQ(losses, std::vector<TDataLossCause>{TDataLossCause::dlFieldDeletion});
  // New numbers start above the largest in the stored table, 2, and not above the largest in the
  // new list, which is 1. With number 2, REMARK would have taken over the text "eski not".
  EXPECT_EQ(table.TableFieldDefs()[1].FieldNo(), 3);
  table.Open();
  EXPECT_TRUE(table.FieldByName("REMARK").IsNull());
  EXPECT_EQ(table.FieldByName("ID").AsInteger(), 1);
  table.Close();
}

TEST_F(TableOperationsTest, CopyOptimizeVerifyAndRepair) {
  TTavrixTable table;
  Name(table, "Stock");
  CreateStock(table);
  table.CopyTable("", "StockCopy");
  TTavrixTable copy;
  Name(copy, "StockCopy");
  EXPECT_EQ(Column(copy, "CODE"), (std::vector<std::string>{"C", "A", "B"}));
  copy.UpdateIndexDefs();
  EXPECT_EQ(copy.IndexDefs().Count(), 2);

  // An open table copies what it shows and stays on its record.
  table.SetIndexName("ByCode");
  table.Open();
  // Each SetKeyBuffer opens a key buffer for the field writes that follow, and the Post after it
  // closes that buffer without storing a record. ApplyRange then uses the two buffers and limits
  // the view to the codes B through C.
  table.SetKeyBuffer(TTavrixDataSet::kkRangeStart, true);
  table.FieldByName("CODE").SetAsString("B");
  table.Post();
  table.SetKeyBuffer(TTavrixDataSet::kkRangeEnd, true);
  table.FieldByName("CODE").SetAsString("C");
  table.Post();
  table.ApplyRange();
  table.Last();
  table.CopyTable("", "StockRange");
  EXPECT_EQ(table.FieldByName("CODE").AsString(), "C");
  // Copying works on an open table, but optimizing the same table does not.
  EXPECT_EQ(MessageOf([&] { table.OptimizeTable(); }), "Cannot perform this operation on an open dataset");
  table.Close();
  TTavrixTable range;
  Name(range, "StockRange");
  // Primary (ID) order: C came first.
  EXPECT_EQ(Column(range, "CODE"), (std::vector<std::string>{"C", "B"}));

  // Without the index name the reads below go by ID, so a change in the file's physical order can
  // be told from a change in the logical one.
  table.SetIndexName("");
  EXPECT_EQ(SlotOrder(Directory(), "Stock"), (std::vector<std::string>{"C", "A", "B"}));
  table.OptimizeTable("ByCode", true);
  EXPECT_EQ(SlotOrder(Directory(), "Stock"), (std::vector<std::string>{"A", "B", "C"}));
  // The records moved in the file but kept their IDs, so the primary still gives the order of
  // entry.
  EXPECT_EQ(Column(table, "CODE"), (std::vector<std::string>{"C", "A", "B"}));
  EXPECT_TRUE(table.VerifyTable());
  EXPECT_TRUE(table.RepairTable(true));
  EXPECT_EQ(Column(table, "QTY"), (std::vector<std::string>{"67", "65", "66"}));
}

TEST_F(TableOperationsTest, EventsReachOnlyWhenAssigned) {
  TTavrixTable table;
  Name(table, "Stock");
  CreateStock(table);
  EXPECT_TRUE(table.VerifyTable());
  std::vector<std::string> steps, log;
  table.OnVerifyProgress = [&](TTavrixDataSet& t, const std::string& step, int32_t) {
    EXPECT_EQ(&t, &table);
    steps.push_back(step);
  };
  // The first verify ran with no handler at all; this one must report its steps and give the same
  // answer.
  EXPECT_TRUE(table.VerifyTable());
  EXPECT_FALSE(steps.empty());
  EXPECT_TRUE(log.empty());
  table.OnRepairLog = [&](TTavrixDataSet&, const std::string& text) { log.push_back(text); };
  // Emptied first, so that any step found after the repair could come only from the repair.
  steps.clear();
  EXPECT_TRUE(table.RepairTable(true));
  EXPECT_TRUE(steps.empty());  // the verify event is not the repair's

  // -1 is no percentage, so a handler that was never called cannot pass for one that reported
  // progress. Each variable keeps the last value reported, which has to be 100.
  int optimize_percent = -1, copy_percent = -1;
  table.OnOptimizeProgress = [&](TTavrixDataSet&, int32_t percent) { optimize_percent = percent; };
  table.OnCopyProgress = [&](TTavrixDataSet&, int32_t percent) { copy_percent = percent; };
  table.OptimizeTable({}, true);
  table.CopyTable("", "Copied");
  EXPECT_EQ(optimize_percent, 100);
  EXPECT_EQ(copy_percent, 100);
}

TEST_F(TableOperationsTest, AlterThatLosesAFieldNeedsTheDataLostEvent) {
  TTavrixTable table;
  Name(table, "Stock");
  CreateStock(table);
  // The open and close fill TableFieldDefs, which the shortened list is copied from. The remaining
  // fields thereby keep their old numbers, 1 and 3.
  table.Open();
  table.Close();
  TTavrixFieldDefs fields(nullptr);
  fields.AssignItems(table.TableFieldDefs());
  fields.Delete(1);  // CODE
  table.SetTableFieldDefs(fields);
  TTavrixIndexDefs indexes(nullptr);
  indexes.Add("", "ID", ixPrimary | ixUnique);
  table.SetIndexDefs(indexes);
  // With no OnDataLost handler there is nobody to agree to the loss, so the alter raises an error.
  // The next line shows that the table, CODE included, is as it was.
  EXPECT_NE(MessageOf([&] { table.AlterTable(); }), "(nothing raised)");
  EXPECT_EQ(Column(table, "CODE"), (std::vector<std::string>{"C", "A", "B"}));

  std::vector<TDataLossCause> causes;
  table.OnDataLost = [&](TTavrixDataSet&, TDataLossCause cause, const std::string&, bool& continue_work, bool&) {
    causes.push_back(cause);
    continue_work = true;
  };
  int last_percent = -1;
  table.OnAlterProgress = [&](TTavrixDataSet&, int32_t percent) { last_percent = percent; };
  // Both lists are given again, because Column opened the table after the failed attempt; the
  // second alter thus starts from the shortened lists.
  table.SetTableFieldDefs(fields);
  table.SetIndexDefs(indexes);
  table.AlterTable({}, true);
  // An assertion and not an expectation, since the next line reads the first element.
  ASSERT_FALSE(causes.empty());
  EXPECT_EQ(causes[0], dlFieldDeletion);
  EXPECT_EQ(last_percent, 100);
  EXPECT_EQ(Column(table, "QTY"), (std::vector<std::string>{"67", "65", "66"}));
  table.Open();
  EXPECT_EQ(table.FindField("CODE"), nullptr);
  // QTY, now second, kept its data by its number; the engine numbers the new table 1 to n.
  ASSERT_EQ(table.Cursor()->GetFieldCount(), 2);
  EXPECT_EQ(table.Cursor()->FieldDefinitions()[1].Name(), "QTY");
  table.Close();
}

TEST_F(TableOperationsTest, CreateWithoutTableDefinitionsTakesTheDatasetsFieldDefs) {
  TTavrixTable table;
  Name(table, "Plain");
  // FieldDefs is the dataset's general list, whose entries are added here without field numbers.
  // It is used because TableFieldDefs of this component was never filled.
  table.FieldDefs().Add("A", TFieldType::ftInteger, 0, true);
  table.FieldDefs().Add("B", TFieldType::ftString, 12);
  table.CreateTable();
  TTavrixTable back;
  Name(back, "Plain");
  back.Open();
  ASSERT_EQ(back.TableFieldDefs().Count(), 2);
  EXPECT_TRUE(back.TableFieldDefs()[0].Required());
  EXPECT_EQ(back.TableFieldDefs()[1].Name(), "B");
  EXPECT_EQ(back.TableFieldDefs()[1].Size(), 12);
  back.Close();
  // An open table is refused.
  back.Open();
  EXPECT_EQ(MessageOf([&] { back.CreateTable(); }), "Cannot perform this operation on an open dataset");
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// A record whose memo cannot be read leaves the table when the data-lost answer is to go on
// in an alter that adds the full-text index: the table that remains is whole (its count is its
// records, its indexes verify, the others' memos read). An optimize that rebuilds the index
// stops with the memo's error instead and leaves the table as it was.
TEST_F(TableOperationsTest, ARecordWithAnUnreadableMemoLeavesTheTableWhole) {
  for (const bool alter : {true, false}) {
    SCOPED_TRACE(alter ? "alter adding the full-text index" : "optimize rebuilding it");
    // In lower case because the name also serves below to build the path of the .blb file.
    const std::string name = alter ? "notesa" : "noteso";
    TTavrixTable table;
    Name(table, name);
    TTavrixFieldDefs fields(nullptr);
    fields.Add(1, "ID", TFieldType::ftInteger, 0, false);
    fields.Add(2, "NOTE", TFieldType::ftMemo, 0, false);
    table.SetTableFieldDefs(fields);
    TTavrixIndexDefs indexes(nullptr);
    indexes.Add("", "ID", ixPrimary | ixUnique);
    table.SetIndexDefs(indexes);
    TTableCreateOptions text;
    text.TextIndexFields = "NOTE";
    // For the alter the table starts without the text index, so that the alter has to build it;
    // for the optimize it has the index from the start and rebuilds it.
    table.CreateTable(alter ? TTableCreateOptions{} : text);
    table.Open();
    for (int32_t id = 1; id <= 12; ++id) {
      table.Append();
      table.FieldByName("ID").SetAsInteger(id);
      table.FieldByName("NOTE").SetAsString("not " + std::to_string(id) + " kalem");
      table.Post();
    }
    table.Close();
    // Record 6's memo block (one 512-byte block a memo, after the 512-byte header) claims
    // more data than a block holds.
    const std::string blobs = folder.Path() + "/" + name + ".blb";
    std::vector<uint8_t> raw = testing::ReadFileBytes(blobs);
    // The header and six blocks take 512 + 3072 = 3584 bytes; in a shorter file the writes below
    // would go past the end of the buffer.
    ASSERT_GE(raw.size(), size_t(512 + 6 * 512));
    // Record 6 has the sixth block, which starts at 512 + 5 * 512 = 3072. Bytes 8 and 9 of it, at
    // 3080 and 3081, now read as 65535, far more than 512. The table is closed while the file is
    // changed.
    raw[512 + 5 * 512 + 8] = 0xFF;
    raw[512 + 5 * 512 + 9] = 0xFF;
    testing::WriteFileBytes(blobs, raw);

    int losses = 0;
    // Assigned in both passes. The optimize must stop with the memo's error even though this
    // handler would agree to go on.
    table.OnDataLost = [&](TTavrixDataSet&, TDataLossCause, const std::string&, bool& continue_work, bool&) {
      ++losses;
      continue_work = true;
    };
    if (!alter) {
      // Stays 0 if the optimize raises nothing, and the comparison below then fails.
      uint16_t code = 0;
      try {
        table.OptimizeTable({}, true);
      } catch (const ETavrixEngineError& error) {
        code = error.ErrorCode();
      }
      EXPECT_EQ(code, TAVRIX_MEMOCORRUPT);
      table.Open();
      // All 12 records are still there, the damaged one among them: the stopped optimize removed
      // nothing.
      EXPECT_EQ(table.Cursor()->GetTableRecordCount(), 12u);
      // Counts the memos compared, so that a loop which finds no rows cannot pass. Record 6 is
      // left out because its block is still damaged in this pass.
      int32_t read = 0;
      for (table.First(); !table.Eof(); table.Next())
        if (table.FieldByName("ID").AsInteger() != 6) {
          EXPECT_EQ(table.FieldByName("NOTE").AsString(),
                    "not " + std::to_string(table.FieldByName("ID").AsInteger()) + " kalem");
          ++read;
        }
      table.Close();
      EXPECT_EQ(read, 11);
      continue;
    }
    table.SetTableFieldDefs(fields);
    table.SetIndexDefs(indexes);
    // `text` names NOTE for the new full-text index. Building it reads the memos, and that is
    // where record 6 fails.
    table.AlterTable(text, true);
    // One loss for one bad memo: the other 11 records cause no question.
    EXPECT_EQ(losses, 1);
    EXPECT_TRUE(table.VerifyTable());
    // Collected only to be printed if the repair does not succeed.
    std::vector<std::string> repair_log;
    table.OnRepairLog = [&](TTavrixDataSet&, const std::string& line) { repair_log.push_back(line); };
    EXPECT_TRUE(table.RepairTable(false)) << ::testing::PrintToString(repair_log);
    table.Open();
    EXPECT_EQ(table.Cursor()->GetTableRecordCount(), 11u);
    std::vector<std::string> notes;
    for (table.First(); !table.Eof(); table.Next()) notes.push_back(table.FieldByName("NOTE").AsString());
    table.Close();
    // The loop below indexes `notes` up to 10, so a shorter list has to end the test here.
    ASSERT_EQ(notes.size(), 11u);
    // `id` runs over the 12 original records and `at` over the 11 that remain. They run together
    // until 6 is skipped: id 5 is compared with notes[4] and id 7 with notes[5].
    for (int32_t id = 1, at = 0; id <= 12; ++id)
      if (id != 6) {
        EXPECT_EQ(notes[size_t(at++)], "not " + std::to_string(id) + " kalem");
      }
  }
}


// A filtered view emptied and then added to shows the new records that pass its filter.
TEST_F(TableOperationsTest, RecordsAddedAfterEmptyingPassTheFilter) {
  CreateItemsTable(Directory(), "Items", 20);
  TTavrixTable items;
  Name(items, "Items");
  items.SetExclusive(true);
  items.SetFilter("NAME = 'Sivas'");
  items.SetFiltered(true);
  items.Open();
  // The table is emptied through the open, filtered view, and the same view has to take the new
  // records without being reopened.
  items.EmptyTable();
  EXPECT_EQ(items.RecordCount(), 0);
  for (const auto& [code, name] : {std::pair{31, "Sivas"}, {32, "Tokat"}, {33, "Sivas"}}) {
    items.Append();
    items.FieldByName("CODE").SetAsInteger(code);
    items.FieldByName("NAME").SetAsString(name);
    items.Post();
  }
  // All three records were posted, but 32 is "Tokat" and fails the filter, so the view counts just
  // 31 and 33.
  EXPECT_EQ(items.RecordCount(), 2);
  std::vector<int> codes;
  for (items.First(); !items.Eof(); items.Next()) codes.push_back(items.FieldByName("CODE").AsInteger());
  EXPECT_EQ(codes, (std::vector<int>{31, 33}));
}
}  // namespace
}  // namespace tavrix
