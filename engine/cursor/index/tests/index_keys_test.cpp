// Keys: the byte layout BuildKey writes for each kind of field and index, and the order
// CompareKeys gives (nulls, descending fields, the RecordID suffix, text under locale 0 and the
// Turkish locale, partial lengths, full-text keys).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/data_file.h"
#include "engine/cursor/index/index_keys.h"
#include "engine/lib/collation.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "test_support/hex_text.h"

namespace tavrix {
namespace {

// A table's fields laid out in a record, and records built field by field.
class TRecordLayout {
 public:
  explicit TRecordLayout(std::vector<TFieldDefinition> fields) : fields_(std::move(fields)) {
    size_ = AssignFieldOffsets(fields_);
  }
  std::vector<uint8_t> NewRecord(uint32_t record_id) const {
    std::vector<uint8_t> record(size_t(size_), 0);
    StoreLE32(record.data() + record_slot::kRecordID, record_id);
    return record;
  }
  void SetBytes(std::vector<uint8_t>& record, int16_t number, const void* bytes, size_t count) const {
    const TFieldDefinition& field = fields_[size_t(number - 1)];
    record[field.Offset()] = 1;
    std::memcpy(record.data() + field.Offset() + 1, bytes, count);
  }
  void SetInteger(std::vector<uint8_t>& record, int16_t number, int32_t value) const {
    uint8_t bytes[4];
    StoreLE32(bytes, uint32_t(value));
    SetBytes(record, number, bytes, 4);
  }
  void SetText(std::vector<uint8_t>& record, int16_t number, const std::string& text) const {
    SetBytes(record, number, text.c_str(), text.size() + 1);
  }
  TIndexDescription::TFieldLookup Lookup() const {
    return [this](int16_t number) -> const TFieldDefinition* {
      return number >= 1 && size_t(number) <= fields_.size() ? &fields_[size_t(number - 1)] : nullptr;
    };
  }

 private:
  std::vector<TFieldDefinition> fields_;
  int32_t size_ = 0;
};

struct TFieldOrder {
  int16_t number;
  bool descending = false;
};

TIndexDescriptor Descriptor(const std::vector<TFieldOrder>& fields, bool unique, bool case_insensitive = false) {
  TIndexDescriptor descriptor;
  descriptor.SetName("Sira");
  descriptor.SetUnique(unique);
  descriptor.SetCaseInsensitive(case_insensitive);
  descriptor.SetKeyFieldCount(uint8_t(fields.size()));
  for (size_t i = 0; i < fields.size(); ++i) {
    descriptor.SetFieldNumber(int32_t(i), fields[i].number);
    descriptor.SetFieldDescending(int32_t(i), fields[i].descending);
  }
  return descriptor;
}

// A description of `descriptor` with its key length computed from the fields.
TIndexDescription Describe(const TRecordLayout& layout, TIndexDescriptor descriptor, uint32_t locale = 0,
                           uint8_t number = 1) {
  descriptor.SetKeyLength(int16_t(TIndexDescription::KeyLengthFor(descriptor, layout.Lookup())));
  TIndexDescription description;
  description.SetLocaleID(locale);
  description.Load(number, descriptor, layout.Lookup());
  return description;
}

std::vector<uint8_t> KeyOf(const TIndexDescription& description, const std::vector<uint8_t>& record) {
  std::vector<uint8_t> key(description.GetKeySize());
  description.BuildKey(record, key.data());
  return key;
}

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(std::toupper(c)); });
  return text;
}

std::string Hex(const std::vector<uint8_t>& bytes) { return Upper(testing::ToHex(bytes.data(), bytes.size())); }

int Compare(const TIndexDescription& description, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
            int32_t length = -1) {
  return description.CompareKeys(a.data(), b.data(), length < 0 ? description.GetKeySize() : length);
}

TEST(IndexKeysTest, PrimaryKeyOfRecordOneAndNullInteger) {
  const TRecordLayout layout({TFieldDefinition::Make(1, "MIKTAR", FLD_INTEGER)});
  const TIndexDescription primary = Describe(layout, TIndexDescriptor::DefaultPrimary(), 0, 0);
  EXPECT_EQ(primary.GetKeySize(), 5);
  EXPECT_EQ(Hex(KeyOf(primary, layout.NewRecord(1))), "0180000001");

  const TIndexDescription by_amount = Describe(layout, Descriptor({{1}}, true));
  const std::vector<uint8_t> null_key = KeyOf(by_amount, layout.NewRecord(7));
  std::vector<uint8_t> lowest = layout.NewRecord(8);
  layout.SetInteger(lowest, 1, INT32_MIN);
  const std::vector<uint8_t> lowest_key = KeyOf(by_amount, lowest);
  EXPECT_EQ(Hex(null_key), "0080000000");
  EXPECT_EQ(Hex(lowest_key), "0100000000");
  EXPECT_EQ(Compare(by_amount, null_key, lowest_key), -1);
  EXPECT_EQ(Compare(by_amount, lowest_key, null_key), 1);
}

TEST(IndexKeysTest, DescendingIntegerPutsNullsLastAndKeepsTheSuffixAscending) {
  const TRecordLayout layout({TFieldDefinition::Make(1, "MIKTAR", FLD_INTEGER)});
  const TIndexDescription description = Describe(layout, Descriptor({{1, true}}, false));
  EXPECT_EQ(description.GetKeySize(), 9);
  struct TRow {
    const char* name;
    bool has_value;
    int32_t value;
    uint32_t record_id;
  };
  const std::vector<TRow> rows = {{"2/1", true, 2, 1}, {"null/2", false, 0, 2}, {"10/5", true, 10, 5},
                                  {"10/3", true, 10, 3}, {"-7/4", true, -7, 4},  {"null/1", false, 0, 9}};
  std::vector<std::pair<std::vector<uint8_t>, std::string>> keys;
  for (const TRow& row : rows) {
    std::vector<uint8_t> record = layout.NewRecord(row.record_id);
    if (row.has_value) layout.SetInteger(record, 1, row.value);
    keys.emplace_back(KeyOf(description, record), row.name);
  }
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) { return Compare(description, a.first, b.first) < 0; });
  std::vector<std::string> order;
  for (const auto& key : keys) order.push_back(key.second);
  EXPECT_EQ(order, (std::vector<std::string>{"10/3", "10/5", "2/1", "-7/4", "null/2", "null/1"}));
  // The suffix is the RecordID key, big-endian with the sign bit flipped.
  EXPECT_EQ(Hex(keys[0].first), "018000000A80000003");
}

TEST(IndexKeysTest, CaseInsensitiveTextUnderLocaleZero) {
  const TRecordLayout layout({TFieldDefinition::Make(1, "AD", FLD_STRING, 0, 10)});
  const TIndexDescription description = Describe(layout, Descriptor({{1}}, false, true));
  EXPECT_EQ(description.GetKeySize(), 1 + 11 + 4);
  std::vector<uint8_t> lower = layout.NewRecord(2);
  layout.SetText(lower, 1, "abc");
  std::vector<uint8_t> upper = layout.NewRecord(1);
  layout.SetText(upper, 1, "ABC");
  const std::vector<uint8_t> lower_key = KeyOf(description, lower);
  const std::vector<uint8_t> upper_key = KeyOf(description, upper);
  EXPECT_EQ(Hex(lower_key), "014142430000000000000000" "80000002");
  EXPECT_TRUE(std::equal(lower_key.begin(), lower_key.end() - 4, upper_key.begin()));
  EXPECT_EQ(Compare(description, upper_key, lower_key), -1);  // by RecordID
  EXPECT_EQ(Compare(description, upper_key, lower_key, 12), 0);
  // The record keeps its own case.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(lower.data() + 26)), "abc");
}

TEST(IndexKeysTest, KeyLayoutOfSeveralFieldTypes) {
  const TRecordLayout layout({TFieldDefinition::Make(1, "ADET", FLD_INTEGER), TFieldDefinition::Make(2, "AD", FLD_STRING, 0, 10),
                              TFieldDefinition::Make(3, "KUR", FLD_FLOAT), TFieldDefinition::Make(4, "SIRA", FLD_SMALLINT),
                              TFieldDefinition::Make(5, "BUYUK", FLD_LARGEINT), TFieldDefinition::Make(6, "EVET", FLD_BOOLEAN)});
  EXPECT_EQ(Describe(layout, Descriptor({{1}, {2}}, false)).GetKeySize(), 21);

  const TIndexDescription description = Describe(layout, Descriptor({{3}, {4}, {5}, {6}, {-1}, {-2}}, true));
  EXPECT_EQ(description.GetKeySize(), 9 + 3 + 9 + 3 + 5 + 17);
  std::vector<uint8_t> record = layout.NewRecord(0x01020304);
  uint8_t value[8];
  StoreLEDouble(value, 1.5);
  layout.SetBytes(record, 3, value, 8);
  StoreLE16(value, uint16_t(-2));
  layout.SetBytes(record, 4, value, 2);
  StoreLE64(value, uint64_t(-1));
  layout.SetBytes(record, 5, value, 8);
  StoreLE16(value, 1);
  layout.SetBytes(record, 6, value, 2);
  for (int i = 0; i < 16; ++i) record[record_slot::kRecordHash + size_t(i)] = uint8_t(0xA0 + i);
  EXPECT_EQ(Hex(KeyOf(description, record)),
            "01BFF8000000000000"           // FLOAT 1.5: sign bit set
            "017FFE"                       // SMALLINT -2
            "017FFFFFFFFFFFFFFF"           // LARGEINT -1
            "010001"                       // BOOLEAN true
            "0181020304"                   // RecordID
            "01A0A1A2A3A4A5A6A7A8A9AAABACADAEAF");  // RecordHash
}

TEST(IndexKeysTest, PartialLengthComparesTheFirstTextBytes) {
  const TRecordLayout layout({TFieldDefinition::Make(1, "AD", FLD_STRING, 0, 10)});
  for (const uint32_t locale : {kAnsiLocaleId, kTurkishLocaleId}) {
    const TIndexDescription description = Describe(layout, Descriptor({{1}}, true), locale);
    std::vector<uint8_t> a = layout.NewRecord(1);
    std::vector<uint8_t> b = layout.NewRecord(2);
    layout.SetText(a, 1, "ABCD");
    layout.SetText(b, 1, "ABCE");
    const std::vector<uint8_t> key_a = KeyOf(description, a);
    const std::vector<uint8_t> key_b = KeyOf(description, b);
    EXPECT_EQ(Compare(description, key_a, key_b, 4), 0) << locale;
    EXPECT_EQ(Compare(description, key_a, key_b, 5), -1) << locale;
    EXPECT_EQ(Compare(description, key_a, key_b), -1) << locale;
    EXPECT_EQ(Compare(description, key_b, key_a, 1), 0) << locale;
  }
}

TEST(IndexKeysTest, TextOrderFollowsTheTableLocale) {
  const TRecordLayout layout({TFieldDefinition::Make(1, "AD", FLD_STRING, 0, 20)});
  // Windows-1254: Ç 0xC7, ı 0xFD. In Turkish Ç comes after C and before D; ı before i.
  struct TCase {
    std::string a, b;
    int ansi, turkish;
  };
  const std::vector<TCase> cases = {{"\xC7ilek", "Zeytin", 1, -1}, {"\xC7ilek", "Cilek", 1, 1},
                                    {"k\xFDr", "kir", 1, -1},       {"abc", "ABC", 1, -1}};
  for (const bool descending : {false, true}) {
    for (const TCase& c : cases) {
      std::vector<uint8_t> a = layout.NewRecord(1);
      std::vector<uint8_t> b = layout.NewRecord(2);
      layout.SetText(a, 1, c.a);
      layout.SetText(b, 1, c.b);
      const int sign = descending ? -1 : 1;
      const TIndexDescription ansi = Describe(layout, Descriptor({{1, descending}}, true), kAnsiLocaleId);
      const TIndexDescription turkish = Describe(layout, Descriptor({{1, descending}}, true), kTurkishLocaleId);
      EXPECT_EQ(Compare(ansi, KeyOf(ansi, a), KeyOf(ansi, b)), sign * c.ansi) << c.a << " " << c.b;
      EXPECT_EQ(Compare(turkish, KeyOf(turkish, a), KeyOf(turkish, b)), sign * c.turkish) << c.a << " " << c.b;
    }
  }
  // A null text still sorts first under the locale, and last when descending.
  std::vector<uint8_t> empty = layout.NewRecord(1);
  std::vector<uint8_t> text = layout.NewRecord(2);
  layout.SetText(text, 1, "");
  const TIndexDescription turkish = Describe(layout, Descriptor({{1}}, true), kTurkishLocaleId);
  EXPECT_EQ(Compare(turkish, KeyOf(turkish, empty), KeyOf(turkish, text)), -1);
  const TIndexDescription backwards = Describe(layout, Descriptor({{1, true}}, true), kTurkishLocaleId);
  EXPECT_EQ(Compare(backwards, KeyOf(backwards, empty), KeyOf(backwards, text)), 1);
}

// A cursor copies a loaded description and then sets the table's locale on it: the order
// follows the locale the description has when it compares (bytes under locale 0, where a text
// index compares its keys as one run of bytes; the collation under any other), in either
// order of Load and SetLocaleID, and after a copy onto a description of another locale.
TEST(IndexKeysTest, TextKeysFollowTheLocaleSetLast) {
  const TRecordLayout layout(
      {TFieldDefinition::Make(1, "AD", FLD_STRING, 0, 12), TFieldDefinition::Make(2, "NO", FLD_INTEGER)});
  std::vector<uint8_t> a = layout.NewRecord(1);
  std::vector<uint8_t> b = layout.NewRecord(2);
  layout.SetText(a, 1, "\xC7ilek");  // Ç: above Z in bytes, below D in Turkish
  layout.SetText(b, 1, "Zeytin");
  layout.SetInteger(a, 2, 5);
  layout.SetInteger(b, 2, 5);
  for (const bool unique : {true, false}) {
    const TIndexDescriptor descriptor = Descriptor({{1}, {2}}, unique);
    TIndexDescription loaded_turkish = Describe(layout, descriptor, kTurkishLocaleId);
    TIndexDescription loaded_bytes = Describe(layout, descriptor, kAnsiLocaleId);
    const std::vector<uint8_t> key_a = KeyOf(loaded_bytes, a);
    const std::vector<uint8_t> key_b = KeyOf(loaded_bytes, b);
    EXPECT_EQ(Compare(loaded_turkish, key_a, key_b), -1) << unique;
    EXPECT_EQ(Compare(loaded_bytes, key_a, key_b), 1) << unique;
    loaded_turkish.SetLocaleID(kAnsiLocaleId);
    loaded_bytes.SetLocaleID(kTurkishLocaleId);
    EXPECT_EQ(Compare(loaded_turkish, key_a, key_b), 1) << unique;
    EXPECT_EQ(Compare(loaded_bytes, key_a, key_b), -1) << unique;
    TIndexDescription copy = Describe(layout, Descriptor({{2}}, true), kTurkishLocaleId);
    copy = loaded_turkish;  // locale 0 comes along
    EXPECT_EQ(Compare(copy, key_a, key_b), 1) << unique;
    copy.SetLocaleID(kTurkishLocaleId);
    EXPECT_EQ(Compare(copy, key_a, key_b), -1) << unique;
    // Equal texts under locale 0 go on to the number and the RecordID.
    std::vector<uint8_t> c = layout.NewRecord(3);
    layout.SetText(c, 1, "\xC7ilek");
    layout.SetInteger(c, 2, 4);
    EXPECT_EQ(Compare(loaded_turkish, key_a, KeyOf(loaded_turkish, c)), 1) << unique;
  }
  // A descending text field under locale 0 still reverses its bytes' order.
  const TIndexDescription backwards = Describe(layout, Descriptor({{1, true}, {2}}, true), kAnsiLocaleId);
  EXPECT_EQ(Compare(backwards, KeyOf(backwards, a), KeyOf(backwards, b)), -1);
}

// Under locale 0 a text index's keys order their records as the values do, field after field: a
// null before every text, texts as unsigned bytes with a shorter one first (a trailing blank
// counts), folded to capitals in a case-insensitive index, a descending field turned, then the
// RecordID; a key cut short after a field or inside a text compares the values that far. Text
// then number and number then text, unique and not, every pair of rows.
TEST(IndexKeysTest, TextKeysUnderLocaleZeroOrderAsTheirValues) {
  constexpr int32_t kSize = 10;
  constexpr int32_t kWidth = kSize + 1;  // the text's key bytes, its ending zero's place too
  const TRecordLayout layout(
      {TFieldDefinition::Make(1, "AD", FLD_STRING, 0, kSize), TFieldDefinition::Make(2, "NO", FLD_INTEGER)});
  struct TValues {
    std::optional<std::string> text;
    std::optional<int32_t> number;
    uint32_t record_id;
  };
  std::vector<TValues> rows;
  uint32_t id = 1;
  for (const auto& text : std::vector<std::optional<std::string>>{
           std::nullopt, "", " ", "a", "a ", "A", "ab", "aB", "abcdefghi", "abcdefghI", "abcdefghij", "abcdefgh",
           "\xC7ilek", "\xE7ilek", "Z", "zz", "\x7F", "\xFF"})
    for (const auto& number : std::vector<std::optional<int32_t>>{std::nullopt, INT32_MIN, -1, 0, 7})
      rows.push_back({text, number, id++});
  rows.push_back({"ab", 0, id++});
  rows.push_back({std::nullopt, std::nullopt, id++});
  const auto sign = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  // The first `bytes` of a text's zero-padded bytes against another's, folded when asked.
  const auto text_order = [&](const std::string& x, const std::string& y, int32_t bytes, bool fold) {
    for (int32_t i = 0; i < bytes; ++i) {
      const auto at = [&](const std::string& t) {
        const char c = size_t(i) < t.size() ? t[size_t(i)] : '\0';
        return uint8_t(fold ? UpperCaseLocaleChar(kAnsiLocaleId, c) : c);
      };
      if (const int r = sign(at(x), at(y))) return r;
    }
    return 0;
  };
  const auto has_order = [&](bool has_x, bool has_y) { return has_x != has_y ? (has_x ? 1 : -1) : 0; };
  for (const bool text_first : {true, false})
    for (const bool unique : {true, false})
      for (const bool fold : {false, true})
        for (const bool down : {false, true}) {
          const std::vector<TFieldOrder> fields =
              text_first ? std::vector<TFieldOrder>{{1, down}, {2}} : std::vector<TFieldOrder>{{2}, {1, down}};
          const TIndexDescription description = Describe(layout, Descriptor(fields, unique, fold), kAnsiLocaleId);
          ASSERT_EQ(description.PlainBytes(), !down);
          const int32_t text_at = text_first ? 0 : 5;
          const int32_t number_at = text_first ? kWidth + 1 : 0;
          // -1, 0 or 1 over the key's first `length` bytes (cut inside the text, or after a field).
          const auto expected = [&](const TValues& x, const TValues& y, int32_t length) {
            int text = 0;
            if (length > text_at) {
              text = has_order(x.text.has_value(), y.text.has_value());
              const int32_t bytes = std::min(length - text_at - 1, kWidth);
              if (text == 0 && x.text && bytes > 0) text = text_order(*x.text, *y.text, bytes, fold);
              if (down) text = -text;
            }
            int number = 0;
            if (length > number_at) {
              number = has_order(x.number.has_value(), y.number.has_value());
              if (number == 0 && x.number && length >= number_at + 5) number = sign(*x.number, *y.number);
            }
            const int fields_order = text_first ? (text != 0 ? text : number) : (number != 0 ? number : text);
            if (fields_order != 0 || unique || length < kWidth + 1 + 5 + 4) return fields_order;
            return sign(x.record_id, y.record_id);
          };
          std::vector<int32_t> lengths = {0, 1, 5, 5 + 1 + kWidth, description.GetKeySize()};
          for (int32_t cut = 1; cut <= kWidth; ++cut) lengths.push_back(text_at + 1 + cut);
          std::vector<std::vector<uint8_t>> keys;
          for (const TValues& x : rows) {
            std::vector<uint8_t> record = layout.NewRecord(x.record_id);
            if (x.text) layout.SetText(record, 1, *x.text);
            if (x.number) layout.SetInteger(record, 2, *x.number);
            keys.push_back(KeyOf(description, record));
          }
          for (size_t i = 0; i < rows.size(); ++i)
            for (size_t j = 0; j < rows.size(); ++j)
              for (const int32_t length : lengths)
                ASSERT_EQ(Compare(description, keys[i], keys[j], length), expected(rows[i], rows[j], length))
                    << rows[i].record_id << " " << rows[j].record_id << " length " << length << " text first "
                    << text_first << " unique " << unique << " folded " << fold << " descending " << down;
        }
}

// Texts that share long starts, end inside or at the end of an eight-byte run, or differ only by
// case far from where they first differ: a key compares as the collation compares the texts
// (then the next field, then the RecordID), ascending and descending, whole and cut short.
TEST(IndexKeysTest, TurkishTextKeysCompareAsTheCollationAfterLongSharedStarts) {
  const TRecordLayout layout({TFieldDefinition::Make(1, "AD", FLD_STRING, 0, 30),
                              TFieldDefinition::Make(2, "NO", FLD_INTEGER)});
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"Zeytin Zeytin \xDDnci", "Zeytin Zeytin \xDDnce"},  // İnci, İnce (Windows-1254)
      {"Zeytin Zeytin ", "Zeytin Zeytin \xDDnci"},
      {"Zeytinli", "Zeytinli"},
      {"Zeytinl", "Zeytinli"},
      {"abcdefgh", "abcdefgh"},
      {"abcdefgh", "abcdefghi"},
      {"abcdefghABCDEFGHa", "abcdefghABCDEFGHb"},
      {"Kalem kalem \xE7ok", "kalem Kalem \xE7ok"},  // case decides after the letters
      {"kalem kalem kalem k\xFDr", "kalem kalem kalem kir"},  // ı < i
      {"caf\xE9 caf\xE9 caf\xE9 x", "cafe cafe cafe x"},  // é weighs as e
      {"\xC7ilek \xC7ilek \xC7ilek", "Cilek Cilek Cilek"},
      {"abcdefgh\xADij", "abcdefghij"},            // the soft hyphen weighs nothing
      {"abcdefgh\x8C" "a", "abcdefghOEa"},        // Œ expands to two letters
      {"abcdefg\x9C", "abcdefgoe"},
      {"", "a"},
  };
  for (const bool descending : {false, true}) {
    const TIndexDescription index = Describe(layout, Descriptor({{1, descending}, {2}}, false), kTurkishLocaleId);
    const int sign = descending ? -1 : 1;
    for (const auto& [text_a, text_b] : pairs) {
      SCOPED_TRACE(text_a + " / " + text_b + (descending ? ", descending" : ""));
      std::vector<uint8_t> a = layout.NewRecord(1);
      std::vector<uint8_t> b = layout.NewRecord(2);
      layout.SetText(a, 1, text_a);
      layout.SetText(b, 1, text_b);
      layout.SetInteger(a, 2, 7);
      layout.SetInteger(b, 2, 7);
      const int texts = CompareLocaleStrings(kTurkishLocaleId, text_a, text_b, false);
      // Equal texts and numbers: the RecordID suffix, always ascending.
      const int whole = texts != 0 ? sign * texts : -1;
      EXPECT_EQ(Compare(index, KeyOf(index, a), KeyOf(index, b)), whole);
      EXPECT_EQ(Compare(index, KeyOf(index, b), KeyOf(index, a)), -whole);
      for (const int32_t bytes : {1, 7, 8, 9, 16, 17}) {
        const int cut = CompareLocaleStrings(kTurkishLocaleId, text_a, text_b, false, size_t(bytes));
        EXPECT_EQ(Compare(index, KeyOf(index, a), KeyOf(index, b), 1 + bytes), sign * cut) << bytes;
      }
      if (texts == 0) {
        layout.SetInteger(b, 2, 6);
        EXPECT_EQ(Compare(index, KeyOf(index, a), KeyOf(index, b)), 1);
      }
    }
  }
}

TEST(IndexKeysTest, FullTextKeysOrderByFieldThenWordThenRecord) {
  TIndexDescriptor text;
  text.SetName(kFullTextIndexName);
  text.SetKeyLength(kFullTextKeyLength);
  text.SetCompression(icFull);
  text.SetFullText(true);
  TIndexDescription description;
  description.SetLocaleID(kTurkishLocaleId);
  description.Load(kFullTextIndexNumber, text, {});
  EXPECT_TRUE(description.FullText());
  EXPECT_EQ(description.GetKeySize(), 68);
  const auto word_key = [](uint16_t field, const std::string& word, int32_t record_id) {
    std::vector<uint8_t> key(68, 0);
    key[0] = 1;
    key[1] = uint8_t(field >> 8);
    key[2] = uint8_t(field);
    std::memcpy(key.data() + 3, word.data(), word.size());
    key[64] = uint8_t(uint32_t(record_id) >> 24 ^ 0x80);
    key[65] = uint8_t(record_id >> 16);
    key[66] = uint8_t(record_id >> 8);
    key[67] = uint8_t(record_id);
    return key;
  };
  // Ç (0xC7) is above D in bytes but below it in Turkish.
  const std::vector<std::vector<uint8_t>> ordered = {word_key(2, "ZEYT\xDDN", 9), word_key(3, "\xC7" "AY", 5),
                                                     word_key(3, "\xC7" "AY", 6), word_key(3, "DAL", 1),
                                                     word_key(4, "A", 1)};
  for (size_t i = 0; i + 1 < ordered.size(); ++i) {
    EXPECT_EQ(Compare(description, ordered[i], ordered[i + 1]), -1) << i;
    EXPECT_EQ(Compare(description, ordered[i + 1], ordered[i]), 1) << i;
  }
  // The length argument does not cut a full-text comparison.
  EXPECT_EQ(Compare(description, ordered[1], ordered[2], 3), -1);
}

// Keys of number fields order as their values, field after field (a null before every
// value), with either field descending or none, over the whole key and over each field
// boundary; the RecordID suffix decides between equal values.
TEST(IndexKeysTest, NumberFieldKeysOrderAsTheirValuesFieldAfterField) {
  const TRecordLayout layout(
      {TFieldDefinition::Make(1, "MIKTAR", FLD_INTEGER), TFieldDefinition::Make(2, "GUN", FLD_SMALLINT)});
  struct TValues {
    bool has_a;
    int32_t a;
    bool has_b;
    int16_t b;
    uint32_t record_id;
  };
  std::vector<TValues> rows;
  uint32_t id = 1;
  for (const int32_t a : {INT32_MIN, -70000, -1, 0, 1, 255, 256, 70000, INT32_MAX})
    for (const int16_t b : {int16_t(-32768), int16_t(-1), int16_t(0), int16_t(2), int16_t(32767)})
      rows.push_back({true, a, true, b, id++});
  rows.push_back({false, 0, true, 5, id++});
  rows.push_back({true, 3, false, 0, id++});
  rows.push_back({true, 3, false, 0, id++});
  const auto sign = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  // -1, 0 or 1 on the values as ordered: a null before every value; descending turns it.
  const auto value_order = [&](bool has_x, auto x, bool has_y, auto y, bool descending) {
    const int r = has_x != has_y ? (has_x ? 1 : -1) : (has_x ? sign(x, y) : 0);
    return descending ? -r : r;
  };
  for (const auto& [down_a, down_b] : {std::pair{false, false}, {true, false}, {false, true}}) {
    const TIndexDescription description = Describe(layout, Descriptor({{1, down_a}, {2, down_b}}, false));
    ASSERT_EQ(description.GetKeySize(), 5 + 3 + 4);
    for (const TValues& x : rows) {
      std::vector<uint8_t> record_x = layout.NewRecord(x.record_id);
      if (x.has_a) layout.SetInteger(record_x, 1, x.a);
      if (x.has_b) layout.SetBytes(record_x, 2, &x.b, 2);
      const std::vector<uint8_t> key_x = KeyOf(description, record_x);
      for (const TValues& y : rows) {
        std::vector<uint8_t> record_y = layout.NewRecord(y.record_id);
        if (y.has_a) layout.SetInteger(record_y, 1, y.a);
        if (y.has_b) layout.SetBytes(record_y, 2, &y.b, 2);
        const std::vector<uint8_t> key_y = KeyOf(description, record_y);
        const int first = value_order(x.has_a, x.a, y.has_a, y.a, down_a);
        const int second = first != 0 ? first : value_order(x.has_b, x.b, y.has_b, y.b, down_b);
        const int whole = second != 0 ? second : sign(x.record_id, y.record_id);
        ASSERT_EQ(Compare(description, key_x, key_y, 5), first) << x.record_id << " " << y.record_id;
        ASSERT_EQ(Compare(description, key_x, key_y, 8), second) << x.record_id << " " << y.record_id;
        ASSERT_EQ(Compare(description, key_x, key_y), whole) << x.record_id << " " << y.record_id;
      }
    }
  }
}

// The word-wise comparison against a byte-by-byte one: every length up to 20, the first
// difference at every place, each byte pair below, equal to and above the other (high bits
// set too, where a signed comparison would go wrong).
TEST(IndexKeysTest, KeyBytesCompareAsUnsignedBytesAtEveryLengthAndPlace) {
  const auto sign = [](int v) { return (v > 0) - (v < 0); };
  const uint8_t values[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
  for (int32_t length = 0; length <= 20; ++length) {
    for (int32_t at = 0; at < std::max(length, 1); ++at) {
      for (const uint8_t x : values) {
        for (const uint8_t y : values) {
          std::vector<uint8_t> a(size_t(length) + 1, 0x5A), b(size_t(length) + 1, 0x5A);
          a[size_t(at)] = x;
          b[size_t(at)] = y;
          // Bytes past the length differ and must not count.
          a[size_t(length)] = 0x00;
          b[size_t(length)] = 0xFF;
          const int expected = sign(std::memcmp(a.data(), b.data(), size_t(length)));
          EXPECT_EQ(CompareKeyBytes(a.data(), b.data(), length), expected)
              << "length " << length << " at " << at << " " << int(x) << " " << int(y);
        }
      }
    }
  }
}

TEST(IndexKeysTest, NaturalOrderAndSlots) {
  TIndexDescription description;
  description.Load(kNaturalOrderIndex, TIndexDescriptor::DefaultPrimary(), {});
  EXPECT_TRUE(description.IsNaturalOrder());
  EXPECT_EQ(description.GetKeySize(), 4);
  EXPECT_EQ(description.KeyFieldCount(), 0);
  EXPECT_EQ(description.IndexName(), "");
  EXPECT_EQ(TIndexDescription::CompareSlots(-1, 1), -1);
  EXPECT_EQ(TIndexDescription::CompareSlots(INT32_MAX, INT32_MIN), 1);
  EXPECT_EQ(TIndexDescription::CompareSlots(7, 7), 0);
}

TEST(IndexKeysTest, AKeyLengthShorterThanItsFieldsNeverWritesPastTheKey) {
  const TRecordLayout layout({TFieldDefinition::Make(1, "AD", FLD_STRING, 0, 30)});
  TIndexDescriptor damaged = Descriptor({{1}}, false);
  damaged.SetKeyLength(6);
  TIndexDescription description;
  description.Load(1, damaged, layout.Lookup());
  std::vector<uint8_t> record = layout.NewRecord(3);
  layout.SetText(record, 1, "UZUN BIR METIN");
  std::vector<uint8_t> key(16, 0xEE);
  description.BuildKey(record, key.data());
  EXPECT_EQ(Hex(key), "01555A554E20EEEEEEEEEEEEEEEEEEEE");
  // A field outside a short record keys as null.
  const std::vector<uint8_t> short_record(20, 0);
  description.BuildKey(short_record, key.data());
  EXPECT_EQ(Hex(std::vector<uint8_t>(key.begin(), key.begin() + 6)), "000000000000");
}

// A write skips the key builds of an index when SameKeyBytes holds: it may hold only where the
// two keys are equal, and should hold when only bytes outside the index's fields differ.
TEST(IndexKeysTest, SameKeyBytesHoldsOnlyForEqualKeysAndIgnoresOtherFields) {
  const TRecordLayout layout({TFieldDefinition::Make(1, "NO", FLD_INTEGER),
                              TFieldDefinition::Make(2, "AD", FLD_STRING, 0, 12),
                              TFieldDefinition::Make(3, "TUTAR", FLD_INTEGER)});
  std::vector<uint8_t> base = layout.NewRecord(41);
  layout.SetInteger(base, 1, 7);
  layout.SetText(base, 2, "Kalem");
  layout.SetInteger(base, 3, 250);
  const struct {
    const char* name;
    TIndexDescription description;
  } indexes[] = {
      {"primary", Describe(layout, TIndexDescriptor::DefaultPrimary(), 0, 0)},
      {"unique NO", Describe(layout, Descriptor({{1}}, true))},
      {"AD, NO descending, not unique", Describe(layout, Descriptor({{2}, {1, true}}, false))},
      {"AD case-insensitive, Turkish", Describe(layout, Descriptor({{2}}, true, true), kTurkishLocaleId)},
  };
  for (const auto& index : indexes) {
    SCOPED_TRACE(index.name);
    const std::vector<uint8_t> base_key = KeyOf(index.description, base);
    EXPECT_TRUE(index.description.SameKeyBytes(base, base));
    int32_t skipped = 0;
    for (size_t at = 0; at < base.size(); ++at) {
      std::vector<uint8_t> changed = base;
      changed[at] ^= 0x5A;
      const bool same = index.description.SameKeyBytes(base, changed);
      EXPECT_EQ(same, index.description.SameKeyBytes(changed, base)) << "byte " << at;
      if (same) {
        EXPECT_EQ(Hex(KeyOf(index.description, changed)), Hex(base_key)) << "byte " << at;
        ++skipped;
      }
    }
    // TUTAR is in no index: its has-value byte and value bytes never need a key built.
    EXPECT_GE(skipped, 5);
    // A record too short for a key field keys it as null.
    for (size_t size = 0; size < base.size(); ++size) {
      const std::vector<uint8_t> cut(base.begin(), base.begin() + std::ptrdiff_t(size));
      if (index.description.SameKeyBytes(base, cut)) {
        EXPECT_EQ(Hex(KeyOf(index.description, cut)), Hex(base_key)) << "size " << size;
      }
    }
  }
}

// SameRangeBytes compares in words that may overlap at a range's end: for every size a key
// range can have and every byte that differs, its answer is memcmp's; a range past the end of
// one record only is not the same, past the end of both it is.
TEST(IndexKeysTest, SameRangeBytesAgreesWithMemcmpAtEverySizeAndByte) {
  std::vector<uint8_t> a(80);
  for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 37 + 11);
  for (uint32_t offset : {0u, 3u, 8u}) {
    for (uint32_t size = 0; size <= 40; ++size) {
      const TKeyByteRange range{offset, size};
      EXPECT_TRUE(SameRangeBytes(range, a, a)) << offset << "+" << size;
      for (size_t at = 0; at < a.size(); ++at) {
        std::vector<uint8_t> b = a;
        b[at] ^= 0x80;
        const bool expected = std::memcmp(a.data() + offset, b.data() + offset, size) == 0;
        EXPECT_EQ(SameRangeBytes(range, a, b), expected) << offset << "+" << size << " byte " << at;
        EXPECT_EQ(SameRangeBytes(range, b, a), expected) << offset << "+" << size << " byte " << at;
      }
      const std::span<const uint8_t> whole(a);
      const size_t end = offset + size;
      EXPECT_TRUE(SameRangeBytes(range, whole.first(end), whole)) << offset << "+" << size;
      if (end > 0) {
        EXPECT_FALSE(SameRangeBytes(range, whole.first(end - 1), whole)) << offset << "+" << size;
        EXPECT_FALSE(SameRangeBytes(range, whole, whole.first(end - 1))) << offset << "+" << size;
        EXPECT_TRUE(SameRangeBytes(range, whole.first(end - 1), whole.first(0))) << offset << "+" << size;
      }
    }
  }
}

}  // namespace
}  // namespace tavrix
