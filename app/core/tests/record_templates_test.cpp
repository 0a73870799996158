/*
 * Checks the record-number templates without a database: which templates are built in, how a
 * number becomes text, and how a template's last value is read, advanced and previewed. The tests
 * pass an in-memory table to the functions under test, which search it, create rows in it or
 * update the row it stands on. Its public rows and write-failure switch let a test set a stored
 * value or make a write fail, then see what was left behind. The last test scripts the answers to
 * the message box shown for a missing template.
 */
#include "app/core/record_templates.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/core/scripted_messages.h"
#include "app/core/transaction_kinds.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

// Rows hold Windows-1254 text while the literals here are UTF-8, so text with Turkish letters is
// converted before it is compared.
std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }
std::string Cp(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

// SABLON in memory, standing on one row at a time like the dataset.
class TMemorySablonTable : public TSablonTable {
 public:
  // Counts each search, failed ones too. A miss leaves the current row where it was, so callers
  // must go by the result and not by HasCurrent.
  bool Locate(int32_t sbno) override {
    ++locates;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].SBNO == sbno) {
        current_ = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }
  bool HasCurrent() const override { return current_ >= 0 && current_ < static_cast<int>(rows.size()); }
  TSablonRec Current() const override {
    if (!HasCurrent()) throw std::logic_error("no current row");
    return rows[current_];
  }
  // Fails before touching rows, so a refused insert leaves both the row count and the current row
  // unchanged. A successful one makes the new row current.
  void Insert(const TSablonRec& row) override {
    if (fail_writes) throw std::runtime_error("disk full");
    rows.push_back(row);
    current_ = static_cast<int>(rows.size()) - 1;
  }
  // The failure comes before next is called. When next answers nothing, the row keeps its value
  // and the caller gets nothing back; this is how an advance can be refused without a write. With
  // no current row, at() throws.
  std::optional<int32_t> UpdateValue(const std::function<std::optional<int32_t>(int32_t)>& next) override {
    if (fail_writes) throw std::runtime_error("locked");
    const std::optional<int32_t> value = next(rows.at(current_).SBVALUE);
    if (value) rows.at(current_).SBVALUE = *value;
    return value;
  }
  void StandOn(int index) { current_ = index; }

  std::vector<TSablonRec> rows;
  bool fail_writes = false;
  int locates = 0;

 private:
  int current_ = -1;
};

// Finds a built-in template by its SBNO, not by its place in the list. Throwing on a miss is what
// lets the list test use EXPECT_NO_THROW as a presence check.
TSablonRec Default(int32_t sbno) {
  for (const TSablonRec& r : SablonListesi()) {
    if (r.SBNO == sbno) return r;
  }
  throw std::logic_error("no default");
}

TEST(RecordTemplates, BuiltInList) {
  InitIslemTurleri();
  const auto& list = SablonListesi();
  ASSERT_EQ(list.size(), 19u);
  // The expected arrays run parallel to the list, and the order matters: InsertDefaultSablon takes
  // a place counted from 1. Place 9, for instance, is numbers[8] = 5, with the characters TAH.
  const int numbers[] = {30, 32, 1, 15, 9, 3, 14, 6, 5, 7, 8, 16, 17, 10, 12, 11, 13, 80, 81};
  const char* chars[] = {"FT", "İR", "ST", "Sİ", "TS", "AL", "Aİ", "ODE", "TAH", "BA",
                         "BV", "HB", "HA", "MÇ", "MS", "KÇ", "KS", "GEL", "GID"};
  for (int i = 0; i < 19; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(list[i].SBNO, numbers[i]);
    EXPECT_EQ(U(list[i].SBCHARS), chars[i]);
    EXPECT_EQ(list[i].SBUZUNLUK, 8);
    EXPECT_FALSE(list[i].SBSAYISAL);
    EXPECT_FALSE(list[i].SBRIGHT);
    // Only the first entry, FT, is padded with zeros; the others give plain numbers such as ST13.
    EXPECT_EQ(list[i].SBPADDING, i == 0);
    EXPECT_EQ(list[i].SBVALUE, 0);
  }
  // The description of 17 has a plain 's', as delivered.
  const char* const kDescriptions[] = {
      "Fatura Numaraları", "İrsaliye Numaraları", "Satış Kayıt Numaraları", "Satış İadesi Kayıt Numaraları",
      "Taksitli Satış Kayıt Numaraları", "Alış Kayıt Numaraları", "Alış İadesi Kayıt Numaraları",
      "Ödeme Kayıt Numaraları", "Tahsilat Kayıt Numaraları", "Borç Alma Kayıt Numaraları",
      "Borç Verme Kayıt Numaraları", "Hakediş-Borç Kayıt Numaraları", "Hakedis-Alacak Kayıt Numaraları",
      "Müşteri Çeki Kayıt Numaraları", "Müşteri Senedi Kayıt Numaraları", "Kendi Çekim Kayıt Numaraları",
      "Kendi Senedim Kayıt Numaraları", "Bütçe-Gelir Kayıt Numaraları", "Bütçe-Gider Kayıt Numaraları"};
  for (int i = 0; i < 19; ++i) EXPECT_EQ(U(list[i].SBACIKLAMA), kDescriptions[i]) << i;
  // Every transaction kind's template and both budget templates are among the defaults.
  for (int kind = 1; kind <= 17; ++kind) EXPECT_NO_THROW(Default(IslemTuru(kind).SablonNo)) << kind;
  EXPECT_NO_THROW(Default(80));
  EXPECT_NO_THROW(Default(81));
}

TEST(RecordTemplates, FormattingVectors) {
  auto make = [](const char* chars, int length, bool digits_only, bool right, bool padding) {
    TSablonRec r;
    // Converted first because the length is compared with Windows-1254 text, where İR takes two
    // bytes: length 6 then leaves four places, giving İR0005.
    r.SBCHARS = Cp(chars);
    r.SBUZUNLUK = length;
    r.SBSAYISAL = digits_only;
    r.SBRIGHT = right;
    r.SBPADDING = padding;
    return r;
  };
  struct {
    TSablonRec Sablon;
    int64_t Number;
    const char* Expected;
  } const cases[] = {
      {make("FT", 8, false, false, true), 1, "FT000001"},         // zero-padded
      {make("FT", 8, false, false, true), 42, "FT000042"},
      {make("ST", 8, false, false, false), 13, "ST13"},           // plain
      {make("FT", 8, false, false, true), 123456789, "FT123456789"},  // over-long: no zeros, nothing cut
      {make("FT", 8, false, false, true), 123456, "FT123456"},    // exactly full: no zeros
      {make("FT", 8, true, false, true), 13, "13"},               // digits only, whatever the characters
      {make("/A", 8, false, true, true), 7, "000007/A"},          // characters after, padded
      {make("/A", 8, false, true, false), 7, "7/A"},
      {make("  İR ", 6, false, false, true), 5, "İR0005"},        // characters are trimmed
      {make("", 4, false, false, true), 5, "0005"},
      {make("X", 0, false, false, true), 5, "X5"},                // no length: no zeros
      {make("X", -3, false, true, true), 5, "5X"},
  };
  // The zeros fill what the characters and digits leave of the length: FT with 42 uses 4 of 8, so
  // four zeros go between them. With /A after the number, 7 gets five zeros in front.
  for (const auto& c : cases) EXPECT_EQ(U(FormatSablonNumber(c.Sablon, c.Number)), c.Expected) << c.Expected;
}

TEST(RecordTemplates, NextNumberCreatesAMissingDefault) {
  TMemorySablonTable table;
  // A negative number asks for the stored value plus one. The new row still equals its default
  // afterwards, value 0 included, so asking for a number does not use it up.
  EXPECT_EQ(GetNextSablonNo(table, kSablonFatura, -1), "FT000001");
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_EQ(table.rows[0], Default(30));

  table.rows[0].SBVALUE = 41;
  EXPECT_EQ(GetNextSablonNo(table, kSablonFatura, -1), "FT000042");
  EXPECT_EQ(GetNextSablonNo(table, kSablonFatura, 7), "FT000007");  // a given number is used as it is

  TSablonRec sale = Default(1);
  sale.SBVALUE = 12;
  table.rows.push_back(sale);
  // Any negative number should act like -1: 12 + 1 gives 13, and template 1 is not padded.
  EXPECT_EQ(GetNextSablonNo(table, 1, -5), "ST13");
  EXPECT_EQ(table.rows.size(), 2u);

  // No template 2 and no default numbered 2: an unusable template gives nothing.
  EXPECT_EQ(GetNextSablonNo(table, 2, -1), "");
  EXPECT_EQ(table.rows.size(), 2u);

  // Creating the default fails: empty, and no row is left.
  table.fail_writes = true;
  EXPECT_EQ(GetNextSablonNo(table, 80, -1), "");
  EXPECT_EQ(table.rows.size(), 2u);
  table.fail_writes = false;
  // The same request succeeds once writes work again, so the earlier failure has no lasting
  // effect.
  EXPECT_EQ(GetNextSablonNo(table, 80, -1), "GEL1");
}

TEST(RecordTemplates, AdvanceReadAndPreview) {
  TMemorySablonTable table;
  EXPECT_EQ(GetSablonValue(table, 5), 0);
  EXPECT_FALSE(AdvanceSablonValue(table, 5, -1));  // advancing never creates
  EXPECT_TRUE(table.rows.empty());

  ASSERT_TRUE(InsertDefaultSablon(table, 9));  // TAH
  // Places run from 1 to 19, so 0 and 20 lie just outside on either side.
  EXPECT_FALSE(InsertDefaultSablon(table, 0));
  EXPECT_FALSE(InsertDefaultSablon(table, 20));
  int32_t stored = 0;
  // Advancing from a given number stores the one after it, 57 + 1 = 58, whatever the row held.
  // With -1 the row's own value is the base, so the next call goes from 58 to 59.
  EXPECT_TRUE(AdvanceSablonValue(table, 5, 57, &stored));
  EXPECT_EQ(stored, 58);
  EXPECT_EQ(GetSablonValue(table, 5), 58);
  EXPECT_TRUE(AdvanceSablonValue(table, 5, -1));
  EXPECT_EQ(GetSablonValue(table, 5), 59);
  EXPECT_EQ(GetNextSablonNo(table, 5, -1), "TAH60");

  // A value past the 32-bit range is refused without a write.
  EXPECT_FALSE(AdvanceSablonValue(table, 5, 2147483647));
  EXPECT_EQ(GetSablonValue(table, 5), 59);
  // The same limit reached from the stored value: 2147483647 + 1 does not fit in 32 bits either.
  table.rows[0].SBVALUE = 2147483647;
  EXPECT_FALSE(AdvanceSablonValue(table, 5, -1));
  table.rows[0].SBVALUE = 59;

  table.fail_writes = true;
  // The table throws here, but the caller sees only false, and the stored value stays 59.
  EXPECT_FALSE(AdvanceSablonValue(table, 5, -1));
  EXPECT_EQ(GetSablonValue(table, 5), 59);
  table.fail_writes = false;

  // The preview shows the number after the given one by the row being edited, without locating.
  ASSERT_TRUE(InsertDefaultSablon(table, 1));
  // Row 1 is FT and row 0 is TAH, so the expected FT000042 also proves that the current row was
  // used.
  table.StandOn(1);
  const int locates = table.locates;
  EXPECT_EQ(FormatSablonPreview(table, 41), "FT000042");
  EXPECT_EQ(table.locates, locates);
  TMemorySablonTable empty;
  EXPECT_EQ(FormatSablonPreview(empty, 41), "");
}

TEST(RecordTemplates, EditorOpener) {
  TScriptedMessageService script;
  TMessageServiceScope scope(script);
  TMemorySablonTable table;
  ASSERT_TRUE(InsertDefaultSablon(table, 1));
  std::vector<int32_t> opened;
  auto open = [&](int32_t sbno) { opened.push_back(sbno); };

  // An existing template opens on its own number, and 0 opens without a message although no such
  // row exists.
  ShowSablonForm(table, 30, open);
  ShowSablonForm(table, 0, open);
  EXPECT_TRUE(script.Messages().empty());

  // The key is queued before the call because the box is answered while ShowSablonForm runs. H and
  // E stand for the Turkish no and yes.
  script.PressKey('H');
  ShowSablonForm(table, 2, open);
  script.PressKey('E');
  ShowSablonForm(table, 2, open);
  // The first two calls give 30 and 0. Of the two calls for the missing template 2, just one opens
  // the editor, and it passes 0, not 2.
  EXPECT_EQ(opened, (std::vector<int32_t>{30, 0, 0}));
  ASSERT_EQ(script.Messages().size(), 2u);
  const auto& box = script.Messages()[0];
  EXPECT_EQ(U(box.Caption), "ŞABLON BULUNAMADI");
  EXPECT_EQ(U(box.Text), "Bu tür kayda ait numara şablonu bulunamadı !\r\rTüm şablonları görmek ister misiniz?");
  EXPECT_EQ(box.Icon, TMessageIcon::Warning);
  EXPECT_EQ(table.rows.size(), 1u);  // not created
}

}  // namespace
}  // namespace pirlev
