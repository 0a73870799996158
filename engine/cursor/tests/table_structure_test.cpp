// The structure checks of a new table: one row per rule with the error it raises, and the
// values the checks complete (sizes, offsets, key lengths, names, the default indexes).
#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/table_structure.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"

namespace tavrix {
namespace {

// Fields: 1 ID integer, 2 NAME varchar(40), 3 NOTE memo, 4 PRICE decimal(,2);
// primary index on ID, secondary "ByName" on NAME.
TTableStructure SampleStructure() {
  // The sample passes the checks as it stands, so a test that changes one thing knows what caused
  // an error. Slot 0 holds the primary index, slots 1 to SecondaryCount the secondary ones, and
  // slot 31 the full-text index, which stays empty here.
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 40));
  s.Fields.push_back(TFieldDefinition::Make(3, "NOTE", FLD_BLOB, SUB_MEMO));
  s.Fields.push_back(TFieldDefinition::Make(4, "PRICE", FLD_DECIMAL, 0, 0, 2));
  // The arguments are a position in the key and a field number. Number 0 marks an unused position,
  // so ID alone is the primary key.
  s.Indexes[0].SetFieldNumber(0, 1);
  s.Indexes[1].SetName("ByName");
  s.Indexes[1].SetUnique(true);
  s.Indexes[1].SetFieldNumber(0, 2);
  s.SecondaryCount = 1;
  return s;
}

// Runs the checks under a fixed table and database name, which the error tests expect to find in
// the error's context. The errors member is built from the engine, so the engine must stay
// declared before it.
struct Checker {
  TDataEngine engine;
  TTableErrors errors{engine, "STOK", "/data/2024"};

  // Takes the structure by non-const reference because the checks write completed values back into
  // it. Tests read sizes, offsets, names and key lengths from the same object afterwards.
  void Check(TTableStructure& s) {
    CheckTableStructure(errors, s.LocaleID, s.Encrypted, s.Password, s.IndexPageSize, s.BlobBlockSize, s.Fields,
                        s.SecondaryCount, s.Indexes, false);
  }
  // Gives the code of the engine error raised by Check, or 0 when the structure passes.
  uint16_t ErrorOf(TTableStructure& s) {
    return EngineErrorCodeOf([&] { Check(s); });
  }
};

// One way to spoil a sound structure: change is applied to a fresh sample, code is the error
// expected from the checks, and name identifies the row when the expectation fails.
struct Rule {
  const char* name;
  std::function<void(TTableStructure&)> change;
  uint16_t code;
};

// Proves first that the untouched sample passes, then applies one rule at a time. A new row should
// break just one thing, since only the code of the error that is raised gets compared.
TEST(TableStructure, EachRuleRaisesItsError) {
  const std::string long_text(70, 'A');
  // The page sizes 1016 and 16392 and the block sizes 56 and 65544 are multiples of eight already,
  // so rounding up to eight would not change them. Page sizes of 1024 and 16384 are accepted in
  // other tests, which makes the two page rows the nearest multiples outside the range.
  const std::vector<Rule> rules = {
      {"encrypted without a password", [](auto& s) { s.Encrypted = true; }, TAVRIX_INVALIDPASSWORD},
      {"encrypted with blanks only", [](auto& s) { s.Encrypted = true, s.Password = "   "; }, TAVRIX_INVALIDPASSWORD},
      {"password of 129 characters", [](auto& s) { s.Encrypted = true, s.Password = std::string(129, 'p'); },
       TAVRIX_INVALIDPASSWORD},
      {"locale not installed", [](auto& s) { s.LocaleID = 12345; }, TAVRIX_CANNOTLOADLDDRV},
      {"no fields", [](auto& s) { s.Fields.clear(); }, TAVRIX_FLDLIMIT},
      {"1025 fields",
       [](auto& s) {
         s.Fields.clear();
         for (int i = 1; i <= 1025; ++i)
           s.Fields.push_back(TFieldDefinition::Make(int16_t(i), "F" + std::to_string(i), FLD_SMALLINT));
       },
       TAVRIX_FLDLIMIT},
      {"index page size 1016", [](auto& s) { s.IndexPageSize = 1016; }, TAVRIX_INDEXLIMIT},
      {"index page size 16392", [](auto& s) { s.IndexPageSize = 16392; }, TAVRIX_INDEXLIMIT},
      {"31 secondary indexes", [](auto& s) { s.SecondaryCount = 31; }, TAVRIX_INDEXLIMIT},
      {"BLOB block size 56", [](auto& s) { s.BlobBlockSize = 56; }, TAVRIX_BLOBLIMIT},
      {"BLOB block size 65544", [](auto& s) { s.BlobBlockSize = 65544; }, TAVRIX_BLOBLIMIT},
      {"empty field name", [](auto& s) { s.Fields[1].SetName("  "); }, TAVRIX_INVALIDFIELDNAME},
      {"field named RecordID", [](auto& s) { s.Fields[1].SetName("recordID"); }, TAVRIX_INVALIDFIELDNAME},
      {"field named RecordHash", [](auto& s) { s.Fields[1].SetName("RECORDHASH"); }, TAVRIX_INVALIDFIELDNAME},
      {"field name starting with a digit", [](auto& s) { s.Fields[1].SetName("1NAME"); }, TAVRIX_INVALIDFIELDNAME},
      {"duplicate field name", [](auto& s) { s.Fields[3].SetName(" name "); }, TAVRIX_INVALIDFIELDNAME},
      {"duplicate field number", [](auto& s) { s.Fields[3].SetNumber(2); }, TAVRIX_INVALIDFLDTYPE},
      {"type 0", [](auto& s) { s.Fields[3].SetType(0); }, TAVRIX_INVALIDFLDTYPE},
      {"type code of no type", [](auto& s) { s.Fields[3].SetType(13); }, TAVRIX_INVALIDFLDTYPE},
      {"string of size 0", [](auto& s) { s.Fields[1].SetSize(0); }, TAVRIX_INVALIDFLDTYPE},
      {"string of size 513", [](auto& s) { s.Fields[1].SetSize(513); }, TAVRIX_INVALIDFLDTYPE},
      {"wide string of size 257",
       [](auto& s) {
         s.Fields[1].SetSubtype(SUB_WIDE);
         s.Fields[1].SetSize(257);
       },
       TAVRIX_INVALIDFLDTYPE},
      {"bytes of size 513", [](auto& s) { s.Fields[3] = TFieldDefinition::Make(4, "RAW", FLD_BYTES, 0, 513); },
       TAVRIX_INVALIDFLDTYPE},
      {"default not an integer", [](auto& s) { s.Fields[0].SetDefault("abc"); }, TAVRIX_INVALIDVCHKSTRUCT},
      {"minimum not a decimal", [](auto& s) { s.Fields[3].SetMinimum("1,5"); }, TAVRIX_INVALIDVCHKSTRUCT},
      {"maximum on a BLOB", [](auto& s) { s.Fields[2].SetMaximum("x"); }, TAVRIX_INVALIDVCHKSTRUCT},
      {"compression on an integer", [](auto& s) { s.Fields[0].SetCompression(1); }, TAVRIX_INVALIDFLDTYPE},
      {"compression 10 on a BLOB", [](auto& s) { s.Fields[2].SetCompression(10); }, TAVRIX_INVALIDFLDTYPE},
      {"computed field", [](auto& s) { s.Fields[3].SetComputed(true); }, TAVRIX_INVALIDFLDTYPE},
      {"record of 65,535 bytes",
       [](auto& s) {
         // Each string stores 513 bytes and takes one more in the record. The sample ends at 81 +
         // 34 = 115, so 128 strings reach 115 + 128 x 514 = 65,907, whereas 127 would end at
         // 65,393 and still fit in 16 bits.
         for (int i = 5; i <= 132; ++i)
           s.Fields.push_back(TFieldDefinition::Make(int16_t(i), "S" + std::to_string(i), FLD_STRING, 0, 512));
       },
       TAVRIX_RECTOOBIG},
      {"secondary index without a name", [](auto& s) { s.Indexes[1].SetName(""); }, TAVRIX_INVALIDINDEXNAME},
      {"secondary index name starting with a digit", [](auto& s) { s.Indexes[1].SetName("2nd"); },
       TAVRIX_INVALIDINDEXNAME},
      {"duplicate secondary index name",
       [](auto& s) {
         // The copy differs from "ByName" only by a leading blank and by case, so the row shows
         // that names are compared trimmed and without regard to case. SecondaryCount must rise to
         // 2 to bring slot 2 into use.
         s.Indexes[2] = s.Indexes[1];
         s.Indexes[2].SetName(" BYNAME");
         s.SecondaryCount = 2;
       },
       TAVRIX_INDEXEXISTS},
      {"key field that names no field", [](auto& s) { s.Indexes[1].SetFieldNumber(0, 9); }, TAVRIX_INVALIDIDXDESC},
      {"key fields 1, 0, 2",
       [](auto& s) {
         // Position 1 is still 0 from the sample. A zero ends the list of key fields, so a number
         // after it is an error even though fields 1 and 2 both exist.
         s.Indexes[1].SetFieldNumber(0, 1);
         s.Indexes[1].SetFieldNumber(2, 2);
       },
       TAVRIX_INVALIDIDXDESC},
      {"primary key fields 1, 0, 4", [](auto& s) { s.Indexes[0].SetFieldNumber(2, 4); }, TAVRIX_INVALIDIDXDESC},
      {"key fields 2, 0, 0, 1", [](auto& s) { s.Indexes[1].SetFieldNumber(3, 1); }, TAVRIX_INVALIDIDXDESC},
      {"key field in the last position after a gap", [](auto& s) { s.Indexes[1].SetFieldNumber(127, 1); },
       TAVRIX_INVALIDIDXDESC},
      {"BLOB key field", [](auto& s) { s.Indexes[1].SetFieldNumber(1, 3); }, TAVRIX_SEARCHCOLREQD},
      {"secondary index without key fields", [](auto& s) { s.Indexes[1].SetFieldNumber(0, 0); }, TAVRIX_INVALIDKEY},
      {"key of 4107 bytes on 16384-byte pages",
       [](auto& s) {
         // On this page size a third of the data area is (16384 - 13) / 3 = 5457 bytes, so 4107
         // fails on the 4106-byte key buffer and not on the page limit.
         s.IndexPageSize = 16384;
         // 3 + 8 x 513 = 4107 bytes of key.
         for (int i = 5; i <= 12; ++i) {
           s.Fields.push_back(TFieldDefinition::Make(int16_t(i), "S" + std::to_string(i), FLD_STRING, 0, 511));
           // Fields 5 to 12 go to positions 1 to 8, which leaves position 0 for the short field
           // set below.
           s.Indexes[1].SetFieldNumber(i - 4, int16_t(i));
         }
         // A boolean stores 2 bytes and its key part takes one more, which gives the 3 bytes that
         // push the key one past the buffer.
         s.Indexes[1].SetFieldNumber(0, 13);
         s.Fields.push_back(TFieldDefinition::Make(13, "FLAG", FLD_BOOLEAN));
         s.Indexes[1].SetFieldNumber(9, 0);
       },
       TAVRIX_INVALIDKEY},
      {"key of 338 bytes on 1024-byte pages",
       [](auto& s) {
         s.IndexPageSize = 1024;
         // The key takes 336 + 1 + 1 = 338 bytes, one more than the (1024 - 13) / 3 = 337 that the
         // page allows.
         s.Fields[1].SetSize(336);
       },
       TAVRIX_INVALIDKEY},
      {"non-unique key whose RecordID suffix passes the page limit",
       [](auto& s) {
         s.IndexPageSize = 1024;
         s.Fields[1].SetSize(333);  // 335 bytes of key, 339 with the suffix
         // As a unique key the 335 bytes would fit under 337; the 4-byte suffix of a non-unique
         // key is what breaks the limit.
         s.Indexes[1].SetUnique(false);
       },
       TAVRIX_INVALIDKEY},
      {"full-text index over an integer", [](auto& s) { s.Indexes[31].SetFieldNumber(0, 1); },
       TAVRIX_SEARCHCOLREQD},
      {"full-text index over no field", [](auto& s) { s.Indexes[31].SetFieldNumber(0, 7); }, TAVRIX_INVALIDIDXDESC},
      {"full-text index with a gap",
       [](auto& s) {
         // NAME and NOTE are both valid in a full-text index, so the empty position 1 between them
         // is the only thing wrong.
         s.Indexes[31].SetFieldNumber(0, 2);
         s.Indexes[31].SetFieldNumber(2, 3);
       },
       TAVRIX_INVALIDIDXDESC},
      {"full-text index with a wider gap",
       [](auto& s) {
         s.Indexes[31].SetFieldNumber(0, 2);
         s.Indexes[31].SetFieldNumber(5, 3);
       },
       TAVRIX_INVALIDIDXDESC},
  };
  Checker checker;
  {
    // Without this check, a sample that is broken itself could make rows pass for the wrong
    // reason. ASSERT stops the test here in that case.
    TTableStructure sound = SampleStructure();
    ASSERT_EQ(checker.ErrorOf(sound), 0);
  }
  for (const Rule& rule : rules) {
    // Each row needs a new sample, because both the change and the checks modify the structure.
    TTableStructure s = SampleStructure();
    rule.change(s);
    EXPECT_EQ(checker.ErrorOf(s), rule.code) << rule.name;
  }
}

TEST(TableStructure, ErrorsNameTheFieldTheIndexTheTableAndTheDatabase) {
  Checker checker;
  TTableStructure s = SampleStructure();
  // NOTE is a BLOB, so as second key field of "ByName" it gives the error both a field name and an
  // index name to report.
  s.Indexes[1].SetFieldNumber(1, 3);
  try {
    checker.Check(s);
    FAIL() << "no error";
  } catch (const ETavrixEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TAVRIX_SEARCHCOLREQD);
    EXPECT_EQ(error.Context().ErrorFieldName, "NOTE");
    EXPECT_EQ(error.Context().ErrorIndexName, "ByName");
    EXPECT_EQ(error.Context().ErrorTableName, "STOK");
    EXPECT_EQ(error.Context().ErrorDatabaseName, "/data/2024");
    EXPECT_NE(std::string(error.what()).find("Invalid field 'NOTE' specified for the index 'ByName' in the table 'STOK'"),
              std::string::npos)
        << error.what();
  }
  // Start again from a clean sample, so that the bad key field above cannot raise its error first.
  s = SampleStructure();
  // No field has number 77, so the error carries the number as text in place of a field name. The
  // primary index has no name of its own and is reported as "Primary".
  s.Indexes[0].SetFieldNumber(0, 77);
  try {
    checker.Check(s);
    FAIL() << "no error";
  } catch (const ETavrixEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), TAVRIX_INVALIDIDXDESC);
    EXPECT_EQ(error.Context().ErrorFieldName, "77");
    EXPECT_EQ(error.Context().ErrorIndexName, "Primary");
  }
}

// Feeds in sizes that are wrong or left out and expects the checks to work out storage sizes and
// offsets from the field types, in field order.
TEST(TableStructure, CompletesSizesOffsetsAndScales) {
  Checker checker;
  TTableStructure s = SampleStructure();
  s.Fields[0].SetSize(10);   // a size on an integer is dropped
  s.Fields[0].SetScale(3);   // so is a scale
  // The checks must derive the stored size again from the type and size: 40 characters + 1 = 41.
  s.Fields[1].SetStorageSize(0);
  s.Fields.push_back(TFieldDefinition::Make(5, "WIDE", FLD_STRING, SUB_WIDE, 256));
  s.Fields.push_back(TFieldDefinition::Make(6, "WHEN", FLD_TIMESTAMP));
  s.Fields.push_back(TFieldDefinition::Make(7, "RAW", FLD_VARBYTES, 0, 512));
  s.Fields.push_back(TFieldDefinition::Make(8, "OK", FLD_BOOLEAN));
  s.Fields.push_back(TFieldDefinition::Make(9, "LONG", FLD_STRING, 0, 512));
  checker.Check(s);
  struct Expected {
    uint16_t size, storage, offset;
    uint8_t scale;
  };
  // Each offset is the previous offset plus that field's stored size plus one byte: 25 + 4 + 1 =
  // 30, then 30 + 41 + 1 = 72. Changing one stored size therefore shifts the offsets of the fields
  // after it.
  const std::vector<Expected> expected = {
      {0, 4, 25, 0},     // ID
      {40, 41, 30, 0},   // NAME: 40 + 1
      {0, 8, 72, 0},     // NOTE
      {0, 34, 81, 2},    // PRICE keeps its scale
      {256, 513, 116, 0},  // WIDE: 2 x 256 + 1
      {0, 8, 630, 0},    // WHEN
      {512, 512, 639, 0},  // RAW
      {0, 2, 1152, 0},   // OK
      {512, 513, 1155, 0},  // LONG
  };
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(s.Fields[i].Name());
    EXPECT_EQ(s.Fields[i].Size(), expected[i].size);
    EXPECT_EQ(s.Fields[i].StorageSize(), expected[i].storage);
    EXPECT_EQ(s.Fields[i].Offset(), expected[i].offset);
    EXPECT_EQ(s.Fields[i].Scale(), expected[i].scale);
    EXPECT_EQ(s.Fields[i].StorageScale(), expected[i].scale);
  }
}

TEST(TableStructure, NamesAreTrimmedAndCutToSixtyCharacters) {
  Checker checker;
  TTableStructure s = SampleStructure();
  s.Fields[0] = TFieldDefinition::Make(1, std::string(70, 'F'), FLD_INTEGER);
  s.Fields[1].SetName("  " + std::string(58, 'N'));
  // The blank counts towards the 60 characters: the cut leaves a blank and 59 letters, and
  // trimming then leaves 59. Trimming first would have left 60.
  s.Indexes[1].SetName(" " + std::string(70, 'i'));
  checker.Check(s);
  EXPECT_EQ(s.Fields[0].Name(), std::string(60, 'F'));
  EXPECT_EQ(s.Fields[1].Name(), std::string(58, 'N'));
  EXPECT_EQ(s.Indexes[1].Name(), std::string(59, 'i'));
}

TEST(TableStructure, KeyLengthsAndTheDefaultIndexes) {
  Checker checker;
  TTableStructure s = SampleStructure();
  // An empty primary index that has only a name and a direction is replaced as a whole by the
  // default one, so neither setting survives.
  s.Indexes[0] = TIndexDescriptor();
  s.Indexes[0].SetName("anything");
  s.Indexes[0].SetDescending(true);
  s.Indexes[2].SetName("ByID");
  s.Indexes[2].SetFieldNumber(0, 1);  // non-unique: 4 + 1 + 4
  s.Indexes[3].SetName("ByPrice");
  s.Indexes[3].SetUnique(true);
  // The key does not use the stored size of a decimal, which is 34 bytes.
  s.Indexes[3].SetFieldNumber(0, 4);    // decimal keys as 8 bytes: 8 + 1
  s.Indexes[3].SetFieldNumber(1, -1);   // RecordID: 5
  s.Indexes[3].SetFieldNumber(2, -2);   // RecordHash: 17
  s.Indexes[31].SetFieldNumber(0, 2);
  s.Indexes[31].SetFieldNumber(1, 3);
  // The count covers slots 1 to 3; the full-text index in slot 31 is not part of it.
  s.SecondaryCount = 3;
  checker.Check(s);

  EXPECT_EQ(s.Indexes[0].Bytes, TIndexDescriptor::DefaultPrimary().Bytes);
  EXPECT_EQ(s.Indexes[0].KeyLength(), 5);
  // NAME stores 41 bytes and its key part takes one more. The index is unique, so no 4-byte suffix
  // follows.
  EXPECT_EQ(s.Indexes[1].KeyLength(), 42);
  EXPECT_EQ(s.Indexes[1].KeyFieldCount(), 1);
  EXPECT_EQ(s.Indexes[2].KeyLength(), 9);
  EXPECT_EQ(s.Indexes[3].KeyLength(), 9 + 5 + 17);
  EXPECT_EQ(s.Indexes[3].KeyFieldCount(), 3);
  const TIndexDescriptor& text = s.Indexes[31];
  // The test set only key fields on slot 31; name, key length, compression and the full-text flag
  // are filled in by the checks.
  EXPECT_EQ(text.Name(), "Sys Text");
  EXPECT_EQ(text.KeyLength(), 68);
  EXPECT_EQ(text.Compression(), icFull);
  EXPECT_TRUE(text.FullText());
  EXPECT_EQ(text.KeyFieldCount(), 2);

  // A named primary index loses its name and becomes unique.
  TTableStructure p = SampleStructure();
  p.Indexes[0].SetName("PK");
  p.Indexes[0].SetUnique(false);
  checker.Check(p);
  EXPECT_EQ(p.Indexes[0].Name(), "");
  EXPECT_TRUE(p.Indexes[0].Unique());
  // The length is 4 + 1 without the 4-byte suffix, so the index was made unique before its key was
  // measured.
  EXPECT_EQ(p.Indexes[0].KeyLength(), 5);
}

TEST(TableStructure, PageLimitIsAThirdOfTheDataArea) {
  Checker checker;
  // For a string the key takes size + 2 bytes, and 4 more if it is not unique. Each pair of rows
  // sits on both sides of 337: 331 + 2 + 4 = 337 passes, 332 + 2 + 4 = 338 fails.
  for (auto [size, unique, code] : std::vector<std::tuple<uint16_t, bool, uint16_t>>{
           {335, true, 0},                 // 337 bytes: the limit (1024 - 13) / 3
           {336, true, TAVRIX_INVALIDKEY}, // 338
           {331, false, 0},                // 333 + 4
           {332, false, TAVRIX_INVALIDKEY},
       }) {
    TTableStructure s = SampleStructure();
    s.IndexPageSize = 1024;
    s.Fields[1].SetSize(size);
    s.Indexes[1].SetUnique(unique);
    EXPECT_EQ(checker.ErrorOf(s), code) << size << (unique ? " unique" : " non-unique");
  }
  // The key buffer holds 4106 bytes whatever the page size.
  TTableStructure s = SampleStructure();
  // The largest page raises the page limit to 5457 bytes, so the buffer's 4106 is the limit that
  // decides below.
  s.IndexPageSize = 16384;
  for (int i = 5; i <= 12; ++i) {
    s.Fields.push_back(TFieldDefinition::Make(int16_t(i), "S" + std::to_string(i), FLD_STRING, 0, 511));
    s.Indexes[1].SetFieldNumber(i - 5, int16_t(i));  // 8 x 513 = 4104 bytes
  }
  EXPECT_EQ(checker.ErrorOf(s), 0);
  s.Indexes[1].SetUnique(false);  // 4108 with the suffix
  EXPECT_EQ(checker.ErrorOf(s), TAVRIX_INVALIDKEY);
  s.Indexes[1].SetUnique(true);
  s.Indexes[1].SetFieldNumber(8, 1);  // + 5 = 4109
  EXPECT_EQ(checker.ErrorOf(s), TAVRIX_INVALIDKEY);
}

TEST(TableStructure, FieldNumbersOfThePseudoFieldsMayRepeat) {
  Checker checker;
  TTableStructure s = SampleStructure();
  // Two fields numbered -1 pass, while the rule table shows that two fields numbered 2 do not.
  s.Fields[2].SetNumber(-1);
  s.Fields[3].SetNumber(-1);
  s.Indexes[1].SetFieldNumber(0, 2);
  EXPECT_EQ(checker.ErrorOf(s), 0);
}

// Calls the field checks directly, because the outcome depends on their last argument: with true a
// preset offset and a computed field are accepted, with false the same fields raise an error.
TEST(TableStructure, InstalledDefinitionsKeepTheirOffsetsAndMayBeComputed) {
  Checker checker;
  std::vector<TFieldDefinition> fields = {TFieldDefinition::Make(1, "A", FLD_INTEGER),
                                          TFieldDefinition::Make(2, "B", FLD_INTEGER)};
  fields[0].SetOffset(100);
  fields[1].SetComputed(true);
  CheckFieldDefinitions(checker.errors, false, fields, true);
  EXPECT_EQ(fields[0].Offset(), 100);
  EXPECT_EQ(EngineErrorCodeOf([&] { CheckFieldDefinitions(checker.errors, false, fields, false); }),
            TAVRIX_INVALIDFLDTYPE);
}

// Expects the smallest page size that suits the longest key: up to 256 bytes give 4096, up to 512
// give 8192, and 513 gives 16384. The suffix of a non-unique key counts too, so size 251 needs 251
// + 2 + 4 = 257.
TEST(TableStructure, BuildIndexDescriptorsChoosesThePageSize) {
  struct Case {
    uint16_t string_size;
    bool unique;
    uint32_t page_size;
  };
  for (const Case& c : std::vector<Case>{{254, true, 4096},    // 256
                                         {250, false, 4096},   // 252 + 4
                                         {251, false, 8192},   // 257
                                         {510, true, 8192},    // 512
                                         {511, true, 16384}}) {
    TTableStructure s = SampleStructure();
    s.Fields[1].SetSize(c.string_size);
    s.Indexes[1].SetUnique(c.unique);
    // Cleared so that the expectation below can tell whether the call wrote a key length.
    s.Indexes[1].SetKeyLength(0);
    EXPECT_EQ(BuildIndexDescriptors(s.Fields, s.SecondaryCount, s.Indexes), c.page_size) << c.string_size;
    EXPECT_EQ(s.Indexes[1].KeyLength(), 0) << "stores nothing but the primary index";
  }
  TTableStructure s = SampleStructure();
  s.Indexes[0] = TIndexDescriptor();
  // CheckTableStructure raises an error for such a number; here it is skipped, and the key stays
  // at 42 bytes, which keeps the smallest page.
  s.Indexes[1].SetFieldNumber(1, 99);  // names no field: adds nothing
  EXPECT_EQ(BuildIndexDescriptors(s.Fields, s.SecondaryCount, s.Indexes), 4096u);
  EXPECT_EQ(s.Indexes[0].Bytes, TIndexDescriptor::DefaultPrimary().Bytes);
}

// Covers values just above a multiple (1017, 57), one halfway (1020), an exact multiple that must
// not grow (1024), and zero, which stays zero.
TEST(TableStructure, SizesRoundUpToMultiplesOfEight) {
  EXPECT_EQ(RoundUpToEight(1020), 1024u);
  EXPECT_EQ(RoundUpToEight(1017), 1024u);
  EXPECT_EQ(RoundUpToEight(1024), 1024u);
  EXPECT_EQ(RoundUpToEight(57), 64u);
  EXPECT_EQ(RoundUpToEight(0), 0u);
}

}  // namespace
}  // namespace tavrix
