// Field accessors: Empty and NULL stay apart through every accessor, conversions and texts
// follow the field's type, and names compare with the locale-independent fold.
#include <gtest/gtest.h>

#include <functional>

#include "engine/dataset/base/field_classes.h"
#include "engine/dataset/base/float_format.h"
#include "engine/dataset/base/tests/vector_dataset.h"
#include "engine/lib/convert_error.h"
#include "engine/lib/format_settings.h"

namespace tavrix::testing {
namespace {

// Checks how dataset fields store, convert, format and name their values, and how field and index
// definition lists are copied and searched. The fixture gives each test a freshly opened dataset
// of one row, whose last column starts as Null. Writes go through Edit, which the dataset needs
// before it accepts a value, and then Cancel drops them or Post carries them into the row. Tests
// of ranges, currency texts and definition lists build datasets of their own, since they need
// other columns or none open.
class Fields : public ::testing::Test {
 protected:
  void SetUp() override {
    data.SetName("Kayitlar");
    // The values stand in the order of the column definitions below; a change to one list must be
    // matched in the other.
    data.AddRow({TVariant(1), TVariant("Ali"), TVariant(12.5), TVariant(true), TVariant("not"), TVariant::Null()});
    data.Open();
  }
  // FieldByName throws on an unknown name, so a misspelt column ends the test with an error
  // instead of handing back a null pointer.
  TField& F(std::string_view name) { return data.FieldByName(name); }

  TVectorDataSet data{{{"ID", TFieldType::ftInteger},
                       {"NAME", TFieldType::ftString, 10},
                       {"AMOUNT", TFieldType::ftFloat},
                       {"ACTIVE", TFieldType::ftBoolean},
                       {"NOTES", TFieldType::ftMemo},
                       {"KDV\xDD", TFieldType::ftInteger}}};
};

TEST_F(Fields, DefaultFieldsFollowTheDefinitions) {
  ASSERT_EQ(data.FieldCount(), 6);
  EXPECT_TRUE(data.DefaultFields());
  EXPECT_NE(dynamic_cast<TIntegerField*>(&F("ID")), nullptr);
  EXPECT_NE(dynamic_cast<TStringField*>(&F("NAME")), nullptr);
  EXPECT_NE(dynamic_cast<TMemoField*>(&F("NOTES")), nullptr);
  EXPECT_EQ(F("NAME").Size(), 10);
  // One byte more than the size: 10 + 1.
  EXPECT_EQ(F("NAME").DataSize(), 11);
  // Field numbers count from 1, so the third definition has number 3.
  EXPECT_EQ(F("AMOUNT").FieldNo(), 3);
  EXPECT_EQ(F("AMOUNT").Alignment(), TAlignment::taRightJustify);
}

// Integer and float fields read their value once per number accessor; a Null one still reads
// as 0 through each, also while OnValidate looks at a Null about to be written.
TEST_F(Fields, NullNumbersReadAsZeroThroughEveryNumberAccessor) {
  TField& tax = F("KDV\xDD");
  TField& amount = F("AMOUNT");
  ASSERT_TRUE(tax.IsNull());
  EXPECT_EQ(tax.AsInteger(), 0);
  EXPECT_EQ(tax.AsLargeInt(), 0);
  EXPECT_EQ(tax.AsFloat(), 0.0);
  EXPECT_EQ(F("ID").AsInteger(), 1);
  EXPECT_EQ(F("ID").AsFloat(), 1.0);
  EXPECT_EQ(amount.AsFloat(), 12.5);
  EXPECT_EQ(amount.AsLargeInt(), 12);
  data.Edit();
  std::vector<double> seen;
  // Adding both accessors checks them with one number: a pending Null gives 0 + 0 = 0, and a
  // pending -3 gives -3 + -3 = -6.
  amount.OnValidate = [&](TField& field) { seen.push_back(field.AsFloat() + double(field.AsLargeInt())); };
  amount.Clear();
  amount.SetAsFloat(-3);
  EXPECT_EQ(seen, (std::vector<double>{0.0, -6.0}));
  // The handler refers to the local vector while the field belongs to the fixture, so it is taken
  // off before the field is cleared again.
  amount.OnValidate = nullptr;
  amount.Clear();
  EXPECT_EQ(amount.AsFloat(), 0.0);
  EXPECT_EQ(amount.AsInteger(), 0);
  data.Cancel();
}

TEST_F(Fields, NullAndEmptyStayApartThroughEveryAccessor) {
  data.Edit();
  TField& name = F("NAME");
  name.Clear();
  EXPECT_TRUE(name.IsNull());
  EXPECT_TRUE(name.Value().IsNull());
  EXPECT_EQ(name.AsString(), "");
  EXPECT_EQ(name.Text(), "");
  name.SetAsString("");
  EXPECT_FALSE(name.IsNull());
  // IsNull alone would not tell which kind of value came back; an empty text must still be a text
  // variant.
  EXPECT_TRUE(name.Value().IsText());
  EXPECT_EQ(name.Value().AsString(), "");
  name.SetValue(TVariant::Null());
  EXPECT_TRUE(name.IsNull());
  name.SetValue(TVariant(""));
  EXPECT_FALSE(name.IsNull());
  name.SetValue(TVariant());  // Empty writes nothing: it clears, as Null does
  EXPECT_TRUE(name.IsNull());
  // The same through numbers, booleans and memos.
  TField& amount = F("AMOUNT");
  amount.SetAsFloat(0);
  EXPECT_FALSE(amount.IsNull());
  EXPECT_EQ(amount.Value().AsFloat(), 0.0);
  amount.SetAsString("");  // an empty text clears a number
  EXPECT_TRUE(amount.IsNull());
  EXPECT_EQ(amount.AsFloat(), 0.0);
  EXPECT_TRUE(amount.Value().IsNull());
  TField& active = F("ACTIVE");
  active.SetAsBoolean(false);
  EXPECT_FALSE(active.IsNull());
  active.Clear();
  EXPECT_TRUE(active.IsNull());
  // A Null boolean reads as false, so only IsNull tells it from the false stored above.
  EXPECT_FALSE(active.AsBoolean());
  TField& notes = F("NOTES");
  notes.SetAsString("");
  // A memo keeps an empty text as a value, as a string field does, while the number field above
  // turned it into Null.
  EXPECT_FALSE(notes.IsNull());
  EXPECT_EQ(notes.AsString(), "");
  notes.Clear();
  EXPECT_TRUE(notes.IsNull());
  // Each field written here was last cleared, so Post must carry the Nulls into the row. NAME,
  // AMOUNT and NOTES began with values, which shows that the clearing itself was stored.
  data.Post();
  EXPECT_TRUE(data.RowValue(0, "NAME").IsNull());
  EXPECT_TRUE(data.RowValue(0, "AMOUNT").IsNull());
  EXPECT_TRUE(data.RowValue(0, "NOTES").IsNull());
  EXPECT_TRUE(data.RowValue(0, "KDV\xDD").IsNull());
}

TEST_F(Fields, ConversionsFollowTheFieldType) {
  EXPECT_EQ(F("ID").AsString(), "1");
  EXPECT_EQ(F("AMOUNT").AsInteger(), 12);  // 12.5 rounds to the even neighbour
  // Currency is scaled by 10,000, so 12.5 becomes 125000.
  EXPECT_EQ(F("AMOUNT").AsCurrency(), TCurrency::FromScaled(125000));
  EXPECT_EQ(F("ACTIVE").AsString(), "True");
  EXPECT_EQ(F("NOTES").AsString(), "not");
  data.Edit();
  F("ID").SetAsString("42");
  EXPECT_EQ(F("ID").AsInteger(), 42);
  // The whole text must be a number; the leading 4 is not taken on its own.
  EXPECT_THROW(F("ID").SetAsString("4x"), EConvertError);
  F("NAME").SetAsString("a much longer text");
  EXPECT_EQ(F("NAME").AsString(), "a much lon");  // cut to the field's size
  // The string field stores the number as text and converts it back on reading.
  F("NAME").SetAsInteger(7);
  EXPECT_EQ(F("NAME").AsInteger(), 7);
  try {
    F("ID").AsDateTime();
    // FAIL returns from the test body, so the message is compared only when the exception really
    // came.
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot access field 'ID' as type DateTime");
  }
  data.Cancel();
}

// A field of no dataset refuses every read and write with its name in the message.
TEST_F(Fields, AFieldOfNoDatasetRefusesReadsAndWrites) {
  TIntegerField lone;
  lone.SetFieldName("LONE");
  // The four uses cover the Null query, a read, a plain write and a write through the new value,
  // so that none of them skips the dataset check.
  const std::function<void()> uses[] = {[&] { lone.IsNull(); },
                                        [&] { lone.AsInteger(); },
                                        [&] { lone.SetAsInteger(5); },
                                        [&] { lone.SetNewValue(TVariant(5)); }};
  for (const auto& use : uses) {
    try {
      use();
      // ADD_FAILURE, unlike FAIL, does not return, so the remaining uses are still tried after one
      // goes wrong.
      ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& error) {
      EXPECT_STREQ(error.what(), "Field 'LONE' has no dataset");
    }
  }
}

TEST_F(Fields, IntegerRangesAreChecked) {
  TSmallintField small;
  small.SetFieldName("SMALL");
  TVectorDataSet numbers{{{"SMALL", TFieldType::ftSmallint}, {"WORD", TFieldType::ftWord}}};
  // The fields are attached before Open, under the names of the columns they stand for.
  small.SetDataSet(&numbers);
  TWordField word;
  word.SetFieldName("WORD");
  word.SetDataSet(&numbers);
  numbers.Open();
  numbers.Append();
  small.SetAsInteger(-32768);
  // One past the largest signed 16-bit value, 32767. The refused write must leave the -32768 from
  // before.
  EXPECT_THROW(small.SetAsInteger(32768), EDatabaseError);
  EXPECT_EQ(small.AsInteger(), -32768);
  word.SetAsInteger(65535);
  try {
    // -1 has the same 16 bits as 65535, so a write that merely cut the number would pass
    // unnoticed; the check has to come before the narrowing.
    word.SetAsInteger(-1);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "-1 is not a valid value for field 'WORD'. The allowed range is 0 to 65535");
  }
  numbers.Post();
  EXPECT_EQ(numbers.RowValue(0, "WORD").AsInteger(), 65535);
  numbers.Close();
}

TEST_F(Fields, TextsUseDisplayAndEditFormats) {
  auto& amount = dynamic_cast<TFloatField&>(F("AMOUNT"));
  EXPECT_EQ(amount.DisplayText(), "12.5");
  // The part after the semicolon formats negative numbers and brings its own minus sign.
  // DisplayText uses this format, while Text uses the edit format set next.
  amount.SetDisplayFormat(",0.00;-,0.00");
  // Each # shows a digit only where one is needed, so at most three decimals appear: 0.12345 gives
  // 0.123.
  amount.SetEditFormat("0.###");
  data.Edit();
  amount.SetAsFloat(-1234.5);
  EXPECT_EQ(amount.DisplayText(), "-1,234.50");
  amount.SetAsFloat(0.12345);
  EXPECT_EQ(amount.Text(), "0.123");
  // Rounding that carries, literals where they stand, and a negative that rounds to zero.
  const struct {
    const char* Format;
    double Value;
    const char* Text;
  } pictures[] = {{"0.00", 1.005, "1.01"},
                  {"#,##0.00", 999999.995, "1,000,000.00"},
                  {"000-000", 123456, "123-456"},
                  {"0.00;(0.00)", -0.001, "0.00"}};
  // As a double, 1.005 lies slightly below its decimal value, yet 1.01 is expected, so rounding
  // must work on the decimal digits. 999999.995 carries through every digit and gains a thousands
  // group. -0.001 rounds to zero and therefore takes the first section, without parentheses.
  for (const auto& p : pictures) {
    amount.SetDisplayFormat(p.Format);
    amount.SetAsFloat(p.Value);
    EXPECT_EQ(amount.DisplayText(), p.Text) << p.Format << " " << p.Value;
  }
  auto& id = dynamic_cast<TIntegerField&>(F("ID"));
  id.SetDisplayFormat("000-000");
  id.SetAsInteger(123456);
  EXPECT_EQ(id.DisplayText(), "123-456");
  auto& active = dynamic_cast<TBooleanField&>(F("ACTIVE"));
  // The true text comes first and the false text second, divided by the semicolon.
  active.SetDisplayValues("Evet;Hay\xFDr");
  EXPECT_EQ(active.DisplayText(), "Evet");
  active.SetAsString("hay");  // a prefix of the false text, without case
  EXPECT_FALSE(active.AsBoolean());
  // This text begins neither of the two display values, so it is refused rather than read as
  // false.
  EXPECT_THROW(active.SetAsString("belki"), EDatabaseError);
  // The handler replaces both texts, and its flag tells DisplayText from Text. It captures
  // nothing, so it may stay on the field after the test body ends.
  F("NAME").OnGetText = [](TField& field, std::string& text, bool display) {
    text = display ? "<" + field.AsString() + ">" : field.AsString();
  };
  EXPECT_EQ(F("NAME").DisplayText(), "<Ali>");
  EXPECT_EQ(F("NAME").Text(), "Ali");
  data.Cancel();
}

TEST(CurrencyText, EveryCurrencyFormatOfTheLocale) {
  TLocaleFormats locale;
  locale.CurrencyString = "TL";
  locale.ThousandSeparator = '.';
  locale.DecimalSeparator = ',';
  const char* negative[] = {"(TL1.234,50)", "-TL1.234,50",  "TL-1.234,50",  "TL1.234,50-",
                            "(1.234,50TL)", "-1.234,50TL",  "1.234,50-TL",  "1.234,50TL-",
                            "-1.234,50 TL", "-TL 1.234,50", "1.234,50 TL-", "TL 1.234,50-",
                            "TL -1.234,50", "1.234,50- TL", "(TL 1.234,50)", "(1.234,50 TL)"};
  // The code is also the index into the table, so the order of the texts matters: code 8 must give
  // "-1.234,50 TL".
  for (int code = 0; code < 16; ++code) {
    locale.NegCurrFormat = code;
    // The format is changed before the scope opens, and the scope closes at the end of each pass,
    // so every pass formats with its own code.
    TFormatSettingsScope scope(locale);
    EXPECT_EQ(CurrencyText(-1234.5), negative[code]) << code;
  }
  const char* positive[] = {"TL1.234,50", "1.234,50TL", "TL 1.234,50", "1.234,50 TL"};
  for (int code = 0; code < 4; ++code) {
    locale.CurrencyFormat = code;
    TFormatSettingsScope scope(locale);
    EXPECT_EQ(CurrencyText(1234.5), positive[code]) << code;
  }
  // The program's own settings: no currency string, formats 3 and 8.
  TLocaleFormats program;
  program.CurrencyFormat = 3;
  program.NegCurrFormat = 8;
  // This scope stays open to the end of the test, so the currency field below is formatted with
  // the same settings.
  TFormatSettingsScope scope(program);
  // Format 3 puts a space between number and currency string, and that space stays at the end even
  // with no string after it.
  EXPECT_EQ(CurrencyText(1234.5), "1,234.50 ");
  EXPECT_EQ(CurrencyText(-1234.5), "-1,234.50 ");
  EXPECT_EQ(CurrencyText(-0.001), "0.00 ");  // rounds to zero: the positive form
  EXPECT_EQ(CurrencyText(1234.56789, 4), "1,234.5679 ");
  // A half rounds away from zero in texts: 1234.5 becomes 1,235. AsInteger differs, rounding 12.5
  // to the even 12.
  EXPECT_EQ(CurrencyText(-1234.5, 0), "-1,235 ");
  TCurrencyField money;
  money.SetFieldName("MONEY");
  TVectorDataSet data{{{"MONEY", TFieldType::ftCurrency}}};
  money.SetDataSet(&data);
  data.Open();
  data.Append();
  money.SetAsFloat(-42);
  EXPECT_EQ(money.DisplayText(), "-42.00 ");
  // The edit text leaves out the currency layout, and with it the trailing space.
  EXPECT_EQ(money.Text(), "-42.00");
  data.Cancel();
  data.Close();
}

TEST_F(Fields, NamesFoldWithoutLocaleAndDotlessIStaysItself) {
  EXPECT_EQ(&data.FieldByName("name"), &F("NAME"));
  EXPECT_EQ(&data.FieldByName("kdv\xDD"), &F("KDV\xDD"));
  EXPECT_EQ(data.FindField("kdvi"), &F("KDV\xDD"));  // İ folds to i, as table file names do
  EXPECT_EQ(data.FindField("KDV\xFD"), nullptr);      // ı stays itself
  try {
    // FieldByName throws where FindField returns null, and the message repeats the name as the
    // caller wrote it.
    data.FieldByName("kdv\xFD");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Kayitlar: Field 'kdv\xFD' not found");
  }
}

TEST_F(Fields, WritesOutsideEditingAreRefused) {
  try {
    F("ID").SetAsInteger(3);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Kayitlar: Dataset not in edit or insert mode");
  }
  F("ID").SetReadOnly(true);
  // With the dataset now in edit mode, only the read-only flag can be the reason for the refusal.
  data.Edit();
  EXPECT_THROW(F("ID").SetAsInteger(3), EDatabaseError);
  data.Cancel();
}

TEST_F(Fields, ValidationSeesTheNewValueAndCanRefuseIt) {
  std::vector<std::string> seen;
  F("NAME").OnValidate = [&](TField& field) {
    // Null is asked for first because AsString would give an empty text for it. The value is
    // recorded before the throw below, so the refused "bad" is in the list too.
    seen.push_back(field.IsNull() ? "<null>" : field.AsString());
    if (field.AsString() == "bad") throw EDatabaseError("refused");
  };
  data.Edit();
  F("NAME").SetAsString("Veli");
  EXPECT_THROW(F("NAME").SetAsString("bad"), EDatabaseError);
  F("NAME").Clear();
  EXPECT_EQ(seen, (std::vector<std::string>{"Veli", "bad", "<null>"}));
  EXPECT_TRUE(F("NAME").IsNull());
  data.Cancel();
  EXPECT_EQ(F("NAME").AsString(), "Ali");
}

TEST(FieldDefs, AddFindAndUpdateCounting) {
  TVectorDataSet data{{{"ID", TFieldType::ftInteger}}};
  data.SetName("T");
  TFieldDefs& defs = data.FieldDefs();
  int changes = 0;
  defs.OnChange = [&](TCollection&, TCollectionItem*) { ++changes; };
  // Changes are held back until EndUpdate, which reports the two additions as one.
  defs.BeginUpdate();
  defs.Add("A", TFieldType::ftString, 20, true);
  defs.Add("B", TFieldType::ftInteger);
  EXPECT_EQ(changes, 0);
  defs.EndUpdate();
  EXPECT_EQ(changes, 1);
  // A definition added without a number takes its position counted from 1, so index 1 has number
  // 2.
  EXPECT_EQ(defs[1].FieldNo(), 2);
  EXPECT_TRUE(defs.Find("a").Required());
  // Duplicates are found without regard to case: "b" collides with "B".
  EXPECT_THROW(defs.Add("b", TFieldType::ftInteger), EDatabaseError);
  try {
    defs.Find("C");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "T: Field 'C' not found");
  }
  EXPECT_THROW(defs.Add("", TFieldType::ftInteger), EDatabaseError);
}

TEST(FieldDefs, CopiesCarryEveryValueAndReportOnce) {
  TVectorDataSet data{{{"ID", TFieldType::ftInteger}}};
  TFieldDefs source(&data);
  // Add returns the new definition, so its attributes can be set in the same statement.
  source.Add("CODE", TFieldType::ftString, 12, true).SetAttributes(faRequired | faFixed);
  source.Add("PRICE", TFieldType::ftBCD, 2);
  TFieldDefs copy(&data);
  int changes = 0;
  copy.OnChange = [&](TCollection&, TCollectionItem*) { ++changes; };
  copy.AssignItems(source);
  EXPECT_EQ(changes, 1);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy[0].Name(), "CODE");
  EXPECT_EQ(copy[0].Size(), 12);
  EXPECT_EQ(copy[0].Attributes(), faRequired | faFixed);
  EXPECT_EQ(copy[1].FieldNo(), 2);
  // The size of a packed decimal is its number of places; the storage is 34 bytes.
  EXPECT_EQ(copy[1].DataSize(), 34);
  copy.Move(1, 0);
  EXPECT_EQ(copy[0].Name(), "PRICE");
  EXPECT_EQ(copy[0].Index(), 0);
  copy.Delete(0);
  EXPECT_EQ(copy.Count(), 1);
  // One report each for AssignItems, Move and Delete.
  EXPECT_EQ(changes, 3);
  TIndexDefs indexes(&data);
  indexes.Add("BYCODE", "CODE", ixUnique).SetDescFields("CODE");
  TIndexDefs index_copy(&data);
  index_copy.AssignItems(indexes);
  EXPECT_EQ(index_copy[0].DescFields(), "CODE");
  EXPECT_EQ(index_copy[0].Options(), ixUnique);
  EXPECT_THROW(index_copy[0].Assign(copy[0]), EDatabaseError);  // an index from a field: no
}

TEST(IndexDefs, IndexForFieldsTakesAnExactListThenAPrefix) {
  TVectorDataSet data{{{"ID", TFieldType::ftInteger}}};
  TIndexDefs defs(&data);
  defs.Add("BYAB", "A;B");
  defs.Add("BYNAME", "AB");
  defs.Add("DESC", "C", ixDescending);
  defs.Add("NOCASE", "D;E", ixCaseInsensitive);
  // A prefix must end at a whole field name: "A" is the first field of "A;B", but only part of the
  // name "AB".
  EXPECT_EQ(defs.GetIndexForFields("A", false)->Name(), "BYAB");
  EXPECT_EQ(defs.GetIndexForFields("ab", false)->Name(), "BYNAME");
  EXPECT_EQ(defs.GetIndexForFields("C", false), nullptr);  // descending never serves
  // A request without case takes only indexes marked case-insensitive, so BYAB does not serve
  // although its fields match.
  EXPECT_EQ(defs.GetIndexForFields("A", true), nullptr);
  EXPECT_EQ(defs.GetIndexForFields("D", true)->Name(), "NOCASE");
  // FindIndexForFields throws where GetIndexForFields returns null.
  EXPECT_THROW(defs.FindIndexForFields("Z"), EDatabaseError);
  EXPECT_THROW(defs.Add("byab", "X"), EDatabaseError);
}

}  // namespace
}  // namespace tavrix::testing
