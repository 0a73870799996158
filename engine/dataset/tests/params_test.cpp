// Parameters: shared values by name, type inference, and packing into field records and a
// value buffer and back.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/dataset/params.h"
#include "engine/dataset/table_component.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"
#include "engine/dataset/tests/dataset_components_helpers.h"
#include "engine/lib/field_types.h"

namespace tavrix {
namespace {

// Both parameters are two entries for one value, so a type or value set through either shows in
// both. The references are kept across later Add calls, so the list must not move its entries as
// it grows.
TEST(ParamsTest, NamesSharedWithoutCaseAndTypesInferred) {
  TTavrixParams params;
  TTavrixParam& upper = params.Add("A");
  TTavrixParam& lower = params.Add("a");
  // Set through the second entry and read through the first. An integer variant gives an untyped
  // parameter ftInteger.
  lower.SetValue(TVariant(int32_t{5}));
  EXPECT_EQ(upper.DataType(), TFieldType::ftInteger);
  EXPECT_EQ(upper.AsLargeInt(), 5);
  upper.SetAsString("x");
  EXPECT_EQ(lower.AsString(), "x");
  // Addresses are compared because both entries hold the same value. Only identity shows that the
  // lookup returns the one added first.
  EXPECT_EQ(&params.ParamByName("a"), &upper);
  EXPECT_EQ(MessageOf([&] { params.ParamByName("B"); }), "Parameter 'B' not found");

  // A currency variant on an untyped parameter gives ftBCD.
  TTavrixParam& amount = params.Add("Amount");
  amount.SetValue(TVariant(TCurrency::FromWhole(3)));
  EXPECT_EQ(amount.DataType(), TFieldType::ftBCD);
  // The type after the value clears it; the other order keeps it.
  amount.SetDataType(TFieldType::ftCurrency);
  EXPECT_TRUE(amount.IsNull());
  amount.SetValue(TVariant(TCurrency::FromWhole(3)));
  EXPECT_FALSE(amount.IsNull());
  EXPECT_TRUE(amount.Bound());
  TTavrixParam& flag = params.Add("Flag");
  flag.SetAsBoolean(false);
  EXPECT_EQ(flag.AsString(), "False");
  // A cleared boolean still reads as false, just as a stored false does. Only the text tells them
  // apart: "False" against an empty string.
  flag.Clear();
  EXPECT_EQ(flag.AsString(), "");
  EXPECT_FALSE(flag.AsBoolean());
}

// One table drives both directions. Every case is set by its own lambda, all are packed into one
// buffer, the records are checked against running offsets, and a second list is unpacked from the
// result.
TEST(ParamsTest, PackAndUnpackEveryType) {
  // The two lengths lie on either side of the string limit. 512 characters pack as FLD_STRING with
  // size 513, while 513 characters pack as a memo blob with size 12.
  const std::string text512(512, 'x'), text513(513, 'y');
  TDateTime date = 0, time = 0;
  ASSERT_TRUE(TryEncodeDate(2026, 12, 15, date));
  ASSERT_TRUE(TryEncodeTime(13, 45, 10, 250, time));
  struct Case {
    std::string name;
    std::function<void(TTavrixParam&)> set;
    uint8_t engine_type, subtype;
    // Bytes of the value alone, without the flag byte before it. A string takes its length plus
    // one, so "ab" needs 3 and a blank one 1; a blob takes 12 whatever its length.
    uint16_t size;
    // False also for "Blank": a string of spaces alone is packed without a value and comes back
    // null.
    bool has_value;
    // This can differ from the setter used: a memo, and a string too long for FLD_STRING, both
    // come back as ftBlob.
    TFieldType back;  // type read back
    // Left empty where the text is not compared. Dates, times and bytes are checked by value after
    // the loop, and for null cases the null check is enough.
    std::string text;  // AsString read back
  };
  const Case cases[] = {
      {"S", [](TTavrixParam& p) { p.SetAsSmallInt(-7); }, FLD_SMALLINT, 0, 2, true, TFieldType::ftSmallint, "-7"},
      {"W", [](TTavrixParam& p) { p.SetAsWord(65000); }, FLD_WORD, 0, 2, true, TFieldType::ftWord, "65000"},
      {"B", [](TTavrixParam& p) { p.SetAsBoolean(true); }, FLD_BOOLEAN, 0, 2, true, TFieldType::ftBoolean, "True"},
      {"I", [](TTavrixParam& p) { p.SetAsInteger(-123456); }, FLD_INTEGER, 0, 4, true, TFieldType::ftInteger,
       "-123456"},
      {"L", [](TTavrixParam& p) { p.SetAsLargeInt(1234567890123); }, FLD_LARGEINT, 0, 8, true,
       TFieldType::ftLargeint, "1234567890123"},
      {"F", [](TTavrixParam& p) { p.SetAsFloat(2.5); }, FLD_FLOAT, 0, 8, true, TFieldType::ftFloat, "2.5"},
      {"C", [](TTavrixParam& p) { p.SetAsCurrency(TCurrency::FromScaled(12345)); }, FLD_FLOAT, SUB_MONEY, 8, true,
       TFieldType::ftCurrency, "1.2345"},
      {"D", [](TTavrixParam& p) { p.SetAsBCD(TCurrency::FromScaled(-99999)); }, FLD_DECIMAL, 0, 34, true,
       TFieldType::ftBCD, "-9.9999"},
      {"T", [&](TTavrixParam& p) { p.SetAsTime(time); }, FLD_TIME, 0, 4, true, TFieldType::ftTime, ""},
      {"DA", [&](TTavrixParam& p) { p.SetAsDate(date); }, FLD_DATE, 0, 4, true, TFieldType::ftDate, ""},
      {"DT", [&](TTavrixParam& p) { p.SetAsDateTime(date + time); }, FLD_TIMESTAMP, 0, 8, true,
       TFieldType::ftDateTime, ""},
      {"S512", [&](TTavrixParam& p) { p.SetAsString(text512); }, FLD_STRING, 0, 513, true, TFieldType::ftString,
       text512},
      {"S513", [&](TTavrixParam& p) { p.SetAsString(text513); }, FLD_BLOB, SUB_MEMO, 12, true, TFieldType::ftBlob,
       text513},
      {"Blank", [](TTavrixParam& p) { p.SetAsString("   "); }, FLD_STRING, 0, 1, false, TFieldType::ftString, ""},
      {"Trim", [](TTavrixParam& p) { p.SetAsString("ab  "); }, FLD_STRING, 0, 3, true, TFieldType::ftString, "ab"},
      {"Memo", [](TTavrixParam& p) { p.SetAsMemo("satır"); }, FLD_BLOB, SUB_MEMO, 12, true, TFieldType::ftBlob,
       "satır"},
      {"Blob", [](TTavrixParam& p) { p.SetAsBlob(std::string("\0\1", 2)); }, FLD_BLOB, 0, 12, true,
       TFieldType::ftBlob, std::string("\0\1", 2)},
      {"Bytes",
       [](TTavrixParam& p) {
         // The type goes in first, since setting a type after the value clears the value.
         p.SetDataType(TFieldType::ftVarBytes);
         p.SetValue(TVariant(std::vector<uint8_t>{1, 2, 3}));
       },
       FLD_VARBYTES, 0, 3, true, TFieldType::ftVarBytes, ""},
      {"Unset", [](TTavrixParam& p) { p.SetDataType(TFieldType::ftInteger); }, FLD_INTEGER, 0, 4, false,
       TFieldType::ftInteger, ""},
  };
  TTavrixParams params;
  // All cases share one list, so each record's offset depends on the sizes of the cases before it.
  for (const Case& c : cases) c.set(params.Add(c.name));
  TPackedParams packed;
  ASSERT_EQ(params.Pack(packed), static_cast<int>(std::size(cases)));
  size_t offset = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const TFieldDefinition& r = packed.Records[i];
    // Record numbers count from 1, while the index counts from 0.
    EXPECT_EQ(r.Number(), static_cast<int16_t>(i + 1));
    EXPECT_EQ(r.Name(), c.name);
    EXPECT_EQ(r.Type(), c.engine_type);
    EXPECT_EQ(r.Subtype(), c.subtype);
    EXPECT_EQ(r.StorageSize(), c.size);
    // Only the decimal carries a scale. Its 4 matches the four decimals of the currency value,
    // where scaled -99999 reads "-9.9999".
    EXPECT_EQ(r.StorageScale(), c.engine_type == FLD_DECIMAL ? 4 : 0);
    EXPECT_EQ(r.Offset(), offset);
    // The flag byte is 1 for a value and 0 for null. A null still takes its full size, so "Unset"
    // uses 1 + 4 bytes and the fields keep their layout.
    EXPECT_EQ(packed.Buffer[offset], c.has_value ? 1 : 0);
    offset += 1u + c.size;
  }
  EXPECT_EQ(packed.Buffer.size(), offset);
  // One for each case packed as a blob: S513, Memo and Blob. Their text does not fit in the 12
  // bytes of the field, so packed has to stay alive until Unpack has run.
  EXPECT_EQ(packed.Copies.size(), 3u);
  // A date is the day number from 1 January of year 1.
  int32_t day = 0;
  // Index 9 is case "DA", so a case added before it shifts this number. Its record is at offset 81
  // and the value at 82, after the flag byte; memcpy is used since that address need not be
  // aligned for an int32_t.
  std::memcpy(&day, packed.Buffer.data() + packed.Records[9].Offset() + 1, 4);
  EXPECT_EQ(day, static_cast<int32_t>(date) + DateDelta);

  // A fresh list, so names, types and values can come only from the records and the buffer.
  TTavrixParams back;
  back.Unpack(static_cast<int>(packed.Records.size()), packed.Records.data(), packed.Buffer.data(),
              packed.Buffer.size());
  ASSERT_EQ(back.Count(), static_cast<int>(std::size(cases)));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const TTavrixParam& p = back[static_cast<int>(i)];
    EXPECT_EQ(p.Name(), c.name);
    EXPECT_EQ(p.DataType(), c.back);
    EXPECT_EQ(p.IsNull(), !c.has_value);
    if (!c.text.empty()) {
      EXPECT_EQ(p.AsString(), c.text);
    }
  }
  // The expected time goes through the same stored form, so rounding in that conversion does not
  // count as a difference.
  EXPECT_DOUBLE_EQ(back.ParamByName("T").Value().AsDateTime(), StoredTimeToDateTime(DateTimeToStoredTime(time)));
  EXPECT_DOUBLE_EQ(back.ParamByName("DA").Value().AsDateTime(), date);
  // The tolerance is in days: 1e-8 of a day is about 0.86 milliseconds.
  EXPECT_NEAR(back.ParamByName("DT").Value().AsDateTime(), date + time, 1e-8);
  EXPECT_EQ(back.ParamByName("Bytes").Value().AsBytes(), (std::vector<uint8_t>{1, 2, 3}));

  // A record that points outside the buffer is refused.
  EXPECT_EQ(MessageOf([&] { back.Unpack(1, packed.Records.data(), packed.Buffer.data(), 2); }),
            "Parameter 'S' lies outside its value buffer");
}

// Pack refuses a parameter it cannot describe, naming it in the message, and Add refuses an entry
// beyond the limit.
TEST(ParamsTest, PackErrorsAndTheListLimit) {
  TTavrixParams params;
  params.Add("U");
  TPackedParams packed;
  EXPECT_EQ(MessageOf([&] { params.Pack(packed); }), "No parameter type for parameter 'U'");
  // A type can be set and still not be packable. ftTimeStamp gives the same message as no type at
  // all, ftCursor a different one.
  params[0].SetDataType(TFieldType::ftTimeStamp);
  EXPECT_EQ(MessageOf([&] { params.Pack(packed); }), "No parameter type for parameter 'U'");
  params[0].SetDataType(TFieldType::ftCursor);
  EXPECT_EQ(MessageOf([&] { params.Pack(packed); }), "Field 'U' is of an unsupported type");

  TTavrixParams many;
  for (int i = 0; i < kMaxParams; ++i) many.Add("P" + std::to_string(i)).SetAsSmallInt(1);
  EXPECT_EQ(many.Pack(packed), kMaxParams);
  // A full list still packs; it is Add that refuses the next entry, and the count stays as it was.
  EXPECT_EQ(MessageOf([&] { many.Add("Extra"); }), "Too many parameters (at most 1024)");
  EXPECT_EQ(many.Count(), kMaxParams);
}

// The older stored form, written here byte by byte from its layout.
struct LegacyData {
  std::vector<uint8_t> bytes;
  void U32(uint32_t v) {
    // Low byte first, so 5 is written as 05 00 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Text(const std::string& text) {
    // The length comes first and no terminator follows, so a value may itself hold zero bytes.
    U32(static_cast<uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
  }
  void Param(const std::string& name, TFieldType type, const std::string& value, bool null, bool bound) {
    Text(name);
    bytes.push_back(static_cast<uint8_t>(type));
    // An untyped parameter has no value part, not even a zero length; its two flags follow the
    // type byte directly.
    if (type != TFieldType::ftUnknown) Text(value);
    bytes.push_back(null ? 1 : 0);
    bytes.push_back(bound ? 1 : 0);
  }
};

TEST(ParamsTest, OlderStoredFormIsRead) {
  LegacyData data;
  // The count of parameters leads the data and must match the Param calls below.
  data.U32(5);
  // The stored length of 4 includes the closing zero, which is dropped on reading: the text comes
  // back as "ABC".
  data.Param("Code", TFieldType::ftString, std::string("ABC\0", 4), false, true);
  data.Param("Qty", TFieldType::ftInteger, std::string("\x2A\0\0\0", 4), false, true);
  data.Param("Note", TFieldType::ftMemo, "uzun metin", false, true);
  // The null flag wins over the stored value: 1 is in the data, yet the parameter reads as null.
  data.Param("Gone", TFieldType::ftInteger, std::string("\x01\0\0\0", 4), true, false);
  data.Param("Loose", TFieldType::ftUnknown, "", true, false);
  TTavrixParams params;
  params.ReadLegacyData(data.bytes);
  ASSERT_EQ(params.Count(), 5);
  EXPECT_EQ(params[0].DataType(), TFieldType::ftString);
  EXPECT_EQ(params[0].AsString(), "ABC");
  EXPECT_EQ(params[1].AsLargeInt(), 42);
  EXPECT_EQ(params[2].DataType(), TFieldType::ftBlob);
  EXPECT_EQ(params[2].AsString(), "uzun metin");
  EXPECT_TRUE(params[3].IsNull());
  EXPECT_FALSE(params[3].Bound());
  EXPECT_EQ(params[4].DataType(), TFieldType::ftUnknown);

  // Every cut of the data is refused, never read past its end.
  for (size_t cut = 0; cut < data.bytes.size(); ++cut) {
    // The cuts run from no bytes at all, where even the count is missing, to one byte short of the
    // end.
    std::vector<uint8_t> part(data.bytes.begin(), data.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    TTavrixParams cut_params;
    EXPECT_EQ(MessageOf([&] { cut_params.ReadLegacyData(part); }), "Parameter data is cut short") << cut;
  }
  // A value too short for its type.
  LegacyData short_value;
  short_value.U32(1);
  // The data is complete here, but the value has 2 bytes where an integer needs 4, so the error
  // names the parameter.
  short_value.Param("Qty", TFieldType::ftInteger, "ab", false, true);
  EXPECT_EQ(MessageOf([&] { params.ReadLegacyData(short_value.bytes); }),
            "Parameter 'Qty' lies outside its value buffer");
}

TEST(ParamsTest, ListsCopyCompareAndTakeValuesByName) {
  TTavrixParams source;
  source.Add("Code").SetAsString("K1");
  source.Add("Qty").SetAsInteger(3);
  source.Add("Empty").SetDataType(TFieldType::ftDate);
  TTavrixParams copy;
  copy.Assign(source);
  EXPECT_TRUE(copy.IsEqual(source));
  copy[1].SetAsInteger(4);
  EXPECT_FALSE(copy.IsEqual(source));
  // Unbinding in between does not keep the copy from being equal again once its value is back to
  // 3.
  copy[1].SetBound(false);
  copy[1].SetAsInteger(3);
  EXPECT_TRUE(copy.IsEqual(source));

  TTavrixParams target;
  target.Add("QTY");
  target.Add("Other").SetAsInteger(9);
  // Values go by name, without regard to case or position: "Qty" is second in the source and fills
  // "QTY", first in the target. "Other" has no match and keeps 9.
  target.AssignValues(source);
  EXPECT_EQ(target.ParamByName("qty").AsLargeInt(), 3);
  EXPECT_EQ(target.ParamByName("Other").AsLargeInt(), 9);
}

struct ParamsFieldTest : CursorDataSetFixture {};

TEST_F(ParamsFieldTest, ValuesFromAndToFields) {
  CreateItemsTable(Directory(), "Items", 2);
  TTavrixTable items;
  items.SetDatabaseName("Work");
  items.SetTableName("Items");
  items.Open();
  TTavrixParams params;
  TTavrixParam& code = params.Add("X");
  // The parameter takes the field's name as well as its type and value, so "X" becomes "CODE".
  code.AssignField(items.FieldByName("CODE"));
  EXPECT_EQ(code.Name(), "CODE");
  EXPECT_EQ(code.DataType(), items.FieldByName("CODE").DataType());
  EXPECT_EQ(code.AsLargeInt(), 1);
  EXPECT_TRUE(code.Bound());
  TTavrixParam& name = params.Add("N");
  name.AssignField(items.FieldByName("NAME"));
  items.Edit();
  code.SetValue(TVariant(int32_t{77}));
  code.AssignToField(items.FieldByName("CODE"));
  TTavrixParam& blank = params.Add("B");
  // A parameter with a type but no value writes null into the field.
  blank.SetDataType(TFieldType::ftString);
  blank.AssignToField(items.FieldByName("NAME"));
  EXPECT_EQ(items.FieldByName("CODE").AsInteger(), 77);
  EXPECT_TRUE(items.FieldByName("NAME").IsNull());
  items.Cancel();
}

}  // namespace
}  // namespace tavrix
