// Field and index definitions: the default sizes and size rules, descending fields and
// options, the index that serves a field list, and engine types read back as dataset types.
#include <gtest/gtest.h>

#include "engine/core/field_definition.h"
#include "engine/dataset/tavrix_defs.h"
#include "engine/dataset/tests/dataset_components_helpers.h"
#include "engine/lib/field_types.h"

namespace tavrix {
namespace {

TEST(TavrixFieldDef, TypesGetTheirDefaultSizeAndSizesAreChecked) {
  TTavrixFieldDefs defs(nullptr);
  TTavrixFieldDef& def = defs.AddFieldDef();
  def.SetDataType(TFieldType::ftString);
  EXPECT_EQ(def.Size(), 20);
  // A rejected size must leave the old one in place, so the 20 is checked again after the throw.
  EXPECT_EQ(MessageOf([&] { def.SetSize(600); }), "Invalid field size");
  EXPECT_EQ(def.Size(), 20);
  def.SetSize(0);  // no check for 0
  EXPECT_EQ(def.Size(), 0);

  // The good size goes straight to CheckFieldSize and the bad one through SetSize, so the rule is
  // tested both on its own and as the setter applies it.
  struct Case {
    TFieldType type;
    int32_t default_size;
    int32_t good;
    int32_t bad;
  };
  const Case cases[] = {
      {TFieldType::ftBytes, 16, 512, 513},  {TFieldType::ftVarBytes, 16, 1, 513},
      {TFieldType::ftBCD, 4, 32, 33},       {TFieldType::ftGuid, 38, 38, 600},
      {TFieldType::ftInteger, 0, 0, 4},     {TFieldType::ftFixedChar, 20, 512, 513},
      {TFieldType::ftWideString, 20, 1, 513},
  };
  // One definition serves every row, so SetDataType has to replace the size left by the row
  // before: ftVarBytes leaves 16, and ftBCD must then show 4.
  for (const Case& c : cases) {
    def.SetDataType(c.type);
    EXPECT_EQ(def.Size(), c.default_size) << FieldTypeName(c.type);
    EXPECT_NO_THROW(CheckFieldSize(c.type, c.good)) << FieldTypeName(c.type);
    EXPECT_EQ(MessageOf([&] { def.SetSize(c.bad); }), "Invalid field size") << FieldTypeName(c.type);
  }
  def.SetDataType(TFieldType::ftArray);
  EXPECT_EQ(def.Size(), 10);
}

TEST(TavrixFieldDef, AddTakesEveryValueAndRemovesAnItemThatFails) {
  TTavrixFieldDefs defs(nullptr);
  TTavrixFieldDef& def = defs.Add(3, "NAME", TFieldType::ftString, 30, true, "x", "a", "z", "The name",
                                  TFieldCharCase::fcUpperCase, 0);
  EXPECT_EQ(def.FieldNo(), 3);
  EXPECT_EQ(def.Size(), 30);
  EXPECT_TRUE(def.Required());
  EXPECT_EQ(def.DefaultValue(), "x");
  EXPECT_EQ(def.MaxValue(), "z");
  EXPECT_EQ(def.CharCase(), TFieldCharCase::fcUpperCase);
  // Both calls throw, one for the empty name and one because ftInteger takes no size of 4. The
  // count of 1 afterwards shows that neither left a half-filled item behind.
  EXPECT_EQ(MessageOf([&] { defs.Add(4, "", TFieldType::ftInteger, 0, false); }), "Field name missing");
  EXPECT_EQ(MessageOf([&] { defs.Add(4, "BAD", TFieldType::ftInteger, 4, false); }), "Invalid field size");
  EXPECT_EQ(defs.Count(), 1);
  EXPECT_EQ(MessageOf([&] { defs.Find("Nope"); }), "Field 'Nope' not found");

  // Into a plain definition and back: the engine's extras only between our own.
  TFieldDefs plain(nullptr);
  def.AssignTo(plain.AddFieldDef());
  EXPECT_EQ(plain[0].Name(), "NAME");
  EXPECT_EQ(plain[0].Size(), 30);
  // The reference def is read again after this add, so the collection must not move its existing
  // items when it grows.
  TTavrixFieldDef& copy = defs.AddFieldDef();
  copy.Assign(def);
  EXPECT_EQ(copy.Description(), "The name");
  TTavrixFieldDef& from_plain = defs.AddFieldDef();
  // A plain definition carries the name and size but no description, so the text is lost on this
  // route while the 30 survives.
  from_plain.Assign(plain[0]);
  EXPECT_EQ(from_plain.Description(), "");
  EXPECT_EQ(from_plain.Size(), 30);
}

TEST(TavrixIndexDef, DescendingFieldsOptionsAndExpressions) {
  TTavrixIndexDefs defs(nullptr);
  TTavrixIndexDef& byname = defs.Add("ByName", "NAME", 0);
  byname.SetDescFields("NAME");
  EXPECT_NE(byname.Options() & ixDescending, 0);

  TTavrixIndexDef& both = defs.Add("Both", "A;B", 0);
  // This is the reverse of the case above: setting the flag with no descending list makes every
  // field of the index descending, here both A and B.
  both.SetOptions(ixDescending);
  EXPECT_EQ(both.DescFields(), "A;B");

  // With ixExpression the second argument is not kept as a field list, so Fields() is empty.
  // Setting fields later turns the index back into an ordinary one by clearing the flag.
  TTavrixIndexDef& expr = defs.Add("Expr", "A", ixExpression);
  EXPECT_EQ(expr.Fields(), "");
  expr.SetFields("A");
  EXPECT_EQ(expr.Options() & ixExpression, 0);
  EXPECT_EQ(expr.Fields(), "A");

  // Names are compared without regard to case, so this clashes with "ByName"; the message quotes
  // the name as it was passed in.
  EXPECT_EQ(MessageOf([&] { defs.Add("byname", "X", 0); }), "Duplicate index name 'byname'");
  TTavrixIndexDef& desc = defs.Add("Desc", "C", 0, "C", icFull);
  EXPECT_NE(desc.Options() & ixDescending, 0);
  EXPECT_EQ(desc.Compression(), icFull);
  TTavrixIndexDef& primary = defs.Add("", "ID", ixPrimary);
  EXPECT_EQ(primary.DisplayName(), "<Primary>");
}

TEST(TavrixIndexDef, TheIndexForAFieldListMayBeLongerButNotAnotherName) {
  TTavrixIndexDefs defs(nullptr);
  // AB is a single field whose name merely starts with A. It is added first, so a plain text
  // prefix match would return it instead of ByAThenB.
  defs.Add("ByAB", "AB", 0);
  defs.Add("ByAThenB", "A;B", 0);
  TIndexDef* found = defs.GetIndexForFields("A", false);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Name(), "ByAThenB");
  EXPECT_EQ(defs.GetIndexForFields("A", true), nullptr) << "only case-insensitive ones when asked";
  // Added last and in lower case, this index still wins over ByAThenB, so an exact list is
  // preferred whatever the order of adding, and field names match without regard to case.
  defs.Add("ByA", "a", 0);
  EXPECT_EQ(defs.GetIndexForFields("A", false)->Name(), "ByA") << "an exact list comes first";
  // B is only the second field of "A;B", and a longer index serves a list only from its leading
  // fields. FindIndexForFields throws where GetIndexForFields returns null.
  EXPECT_EQ(MessageOf([&] { defs.FindIndexForFields("B"); }), "No index for fields 'B'");
}

TEST(EngineFieldAttributes, EngineTypesReadBackAsDatasetTypes) {
  struct Case {
    uint8_t type;
    uint8_t subtype;
    TFieldType expected;
  };
  // The subtype decides within a type: for blobs 24 and 33 read as memos, while 23 and 36 stay
  // ftBlob. Types without a counterpart, such as 0 and 14, give ftUnknown rather than an error.
  const Case cases[] = {
      {FLD_STRING, 0, TFieldType::ftString},       {FLD_STRING, SUB_FIXED, TFieldType::ftFixedChar},
      {FLD_STRING, SUB_WIDE, TFieldType::ftWideString}, {FLD_STRING, SUB_GUID, TFieldType::ftGuid},
      {FLD_BLOB, SUB_MEMO, TFieldType::ftMemo},    {FLD_BLOB, 24, TFieldType::ftMemo},
      {FLD_BLOB, 33, TFieldType::ftMemo},          {FLD_BLOB, SUB_GRAPHIC, TFieldType::ftGraphic},
      {FLD_BLOB, 23, TFieldType::ftBlob},          {FLD_BLOB, 36, TFieldType::ftBlob},
      {FLD_INTEGER, SUB_AUTOINC, TFieldType::ftAutoInc}, {FLD_INTEGER, 0, TFieldType::ftInteger},
      {FLD_FLOAT, SUB_MONEY, TFieldType::ftCurrency}, {FLD_DECIMAL, 0, TFieldType::ftBCD},
      {FLD_TIMESTAMP, 0, TFieldType::ftDateTime},  {FLD_WORD, 0, TFieldType::ftWord},
      {13, 0, TFieldType::ftInteger},              {14, 0, TFieldType::ftUnknown},
      {FLD_VARBYTES, 0, TFieldType::ftVarBytes},   {19, 0, TFieldType::ftLargeint},
      {21, 0, TFieldType::ftArray},                {24, 0, TFieldType::ftUnknown},
      {0, 0, TFieldType::ftUnknown},
  };
  // The casts make a failure print numbers, since a uint8_t would be streamed as a character.
  for (const Case& c : cases)
    EXPECT_EQ(EngineFieldType(c.type, c.subtype), c.expected) << int(c.type) << "/" << int(c.subtype);

  TFieldDefinition name = TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 40);
  name.SetDescription("Adı");
  name.SetRequired(true);
  name.SetCharCase(2);
  name.SetDefault("yok");
  const TEngineFieldAttributes a = GetEngineFieldAttributes(name);
  EXPECT_EQ(a.FieldNo, 2);
  EXPECT_EQ(a.Size, 40);
  EXPECT_TRUE(a.Required);
  EXPECT_EQ(a.CharCase, TFieldCharCase::fcUpperCase);
  EXPECT_EQ(a.DefaultValue, "yok");
  EXPECT_EQ(a.Description, "Adı");
  // For a decimal the size comes from the last argument, 2, whereas the string above takes its
  // length of 40; an integer reports 0.
  EXPECT_EQ(GetEngineFieldAttributes(TFieldDefinition::Make(3, "AMOUNT", FLD_DECIMAL, 0, 0, 2)).Size, 2);
  EXPECT_EQ(GetEngineFieldAttributes(TFieldDefinition::Make(4, "N", FLD_INTEGER)).Size, 0);
}

}  // namespace
}  // namespace tavrix
