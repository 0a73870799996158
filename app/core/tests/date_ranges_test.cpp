/*
 * Checks how preset kinds and month codes become first and last dates, and how such ranges are
 * read from edits, put into edits and written as text. Program clock scopes fix today, so the
 * presets have exact answers. Range turns a record into two ISO dates for comparison, and a
 * python3 script gives a second opinion over three years. The edit tests use a fake edit, and a
 * scripted message service answers the warning boxes, so a key has to be queued before each call
 * that shows one.
 */
#include "app/core/date_ranges.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "app/core/program_clock.h"
#include "app/core/scripted_messages.h"
#include "engine/os/win1254.h"
#include "app/core/tests/reference_script_helpers.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

using tavrix::TDateTime;

std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }
std::string Cp(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

// Throws on an impossible date, so a mistyped test row stops the test instead of comparing against
// day 0.
TDateTime Day(int y, int m, int d) {
  TDateTime t = 0;
  if (!tavrix::TryEncodeDate(y, m, d, t)) throw std::logic_error("bad test date");
  return t;
}

// A date that cannot be decoded gives a fixed word, so a bad result shows up as a readable
// mismatch.
std::string Iso(TDateTime t) {
  int y, m, d;
  if (!tavrix::DecodeDate(t, y, m, d)) return "out-of-calendar";
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

std::string Range(const TTarihSecimRec& r) { return Iso(r.IlkTarih) + " " + Iso(r.SonTarih); }

// The preset on `today`, the clock standing in the afternoon.
std::string Preset(TDateTime today, int kind) {
  // A day counts as 1.0, so 0.635 is 15:14:24. Being past noon, it would give tomorrow if a preset
  // rounded the clock instead of cutting the time off.
  TProgramClockScope clock([today] { return tavrix::ComposeDateTime(today, 0.635); });
  TTarihSecimRec r;
  Get_TarihSecimRec(kind, 0, r);
  return Range(r);
}

// Weeks run from Monday to Sunday. For Thursday 1 January 2026 the Monday is three days back, 29
// December, and the Sunday is 4 January; last week is both dates less seven. The "last N days"
// kinds subtract N from today and keep today, so 3 January less 7 gives 27 December. The fallback
// covers a range with either end outside years 1 to 9999: the week of 30 December 9999 would end
// in year 10000.
TEST(DatePresets, FixedClockCases) {
  struct {
    TDateTime Today;
    int Kind;
    const char* Expected;
  } const cases[] = {
      // Across a year end: Wednesday 31 December 2025 and Thursday 1 January 2026.
      {Day(2025, 12, 31), tpBugun, "2025-12-31 2025-12-31"},
      {Day(2025, 12, 31), tpBuHafta, "2025-12-29 2026-01-04"},
      {Day(2026, 1, 1), tpBuHafta, "2025-12-29 2026-01-04"},
      {Day(2026, 1, 1), tpDun, "2025-12-31 2025-12-31"},
      {Day(2026, 1, 1), tpGecenHafta, "2025-12-22 2025-12-28"},
      {Day(2026, 1, 1), tpBuYil, "2026-01-01 2026-12-31"},
      {Day(2026, 1, 1), tpGecenYil, "2025-01-01 2025-12-31"},
      {Day(2026, 1, 3), tpSon7Gun, "2025-12-27 2026-01-03"},  // eight calendar days, today included
      {Day(2026, 1, 3), tpSon15Gun, "2025-12-19 2026-01-03"},
      {Day(2026, 1, 3), tpSon30Gun, "2025-12-04 2026-01-03"},
      // "Last month" in January is December of the year before.
      {Day(2026, 1, 15), tpGecenAy, "2025-12-01 2025-12-31"},
      {Day(2024, 3, 31), tpGecenAy, "2024-02-01 2024-02-29"},  // leap February
      {Day(2023, 3, 1), tpGecenAy, "2023-02-01 2023-02-28"},
      {Day(2024, 2, 10), tpBuAy, "2024-02-01 2024-02-29"},
      // A Sunday belongs to the week that started six days before.
      {Day(2024, 12, 8), tpBuHafta, "2024-12-02 2024-12-08"},
      // 1 January 2021 (a Friday) lies in the last ISO week of 2020.
      {Day(2021, 1, 1), tpBuHafta, "2020-12-28 2021-01-03"},
      // Impossible years fall back to today .. today + 1.
      {Day(1, 1, 20), tpGecenYil, "0001-01-20 0001-01-21"},
      {Day(1, 1, 20), tpGecenAy, "0001-01-20 0001-01-21"},
      {Day(1, 1, 3), tpSon7Gun, "0001-01-03 0001-01-04"},
      {Day(9999, 12, 30), tpBuHafta, "9999-12-30 9999-12-31"},
  };
  for (const auto& c : cases) EXPECT_EQ(Preset(c.Today, c.Kind), c.Expected) << Iso(c.Today) << " kind " << c.Kind;
}

TEST(DatePresets, KindsWithoutPresetAndTheRecordsOtherFields) {
  TProgramClockScope clock([] { return Day(2024, 6, 5); });
  TTarihSecimRec r;
  r.Secili = true;
  r.Baslik = "caption";
  r.IlkTarih = Day(2000, 1, 1);
  r.SonTarih = Day(2000, 1, 2);
  // These numbers have no preset. The dates must stay as they were, yet the second argument still
  // lands in Tur.
  for (int kind : {3, 4, 5, 14, -1}) {
    Get_TarihSecimRec(kind, 7, r);
    EXPECT_EQ(Range(r), "2000-01-01 2000-01-02") << kind;
    EXPECT_EQ(r.Tur, 7);
  }
  Get_TarihSecimRec(tpBugun, 2, r);
  EXPECT_EQ(Range(r), "2024-06-05 2024-06-05");
  EXPECT_EQ(r.IlkTarih, Day(2024, 6, 5));  // whole days
  EXPECT_EQ(r.Tur, 2);
  EXPECT_TRUE(r.Secili);
  EXPECT_EQ(r.Baslik, "caption");

  const char* captions[] = {"Bugün",      "Bu Hafta",   "Bu Ay",       "Bu Yıl",   "Dün",      "Son 7 gün",
                            "Son 15 gün", "Son 30 gün", "Geçen Hafta", "Geçen Ay", "Geçen Yıl"};
  // A tag is the preset's kind, not its place in the menu: "Dün" stands fifth but carries 10. The
  // numbers 3, 4 and 5 are absent, in line with the kinds above that change nothing.
  const int tags[] = {0, 1, 2, 6, 10, 11, 12, 13, 7, 8, 9};
  ASSERT_EQ(TarihPresetMenu().size(), 11u);
  for (size_t i = 0; i < 11; ++i) {
    EXPECT_EQ(TarihPresetMenu()[i].Tag, tags[i]);
    EXPECT_EQ(U(TarihPresetMenu()[i].Caption), captions[i]);
  }
}

TEST(DatePresets, MonthCodes) {
  // Today matters only for the rows whose year is outside the calendar; the others depend on code
  // and year alone.
  TProgramClockScope clock([] { return Day(2025, 7, 9); });
  // Codes 13 to 16 are quarters, so 14 runs from 1 April to 30 June, and 17 is the whole year. The
  // February rows pin the century rule: 2100 is not a leap year, 2000 is.
  struct {
    int Code, Year;
    const char* Expected;
  } const cases[] = {
      {2, 2024, "2024-02-01 2024-02-29"}, {2, 2100, "2100-02-01 2100-02-28"}, {2, 2000, "2000-02-01 2000-02-29"},
      {12, 2024, "2024-12-01 2024-12-31"}, {13, 2024, "2024-01-01 2024-03-31"}, {14, 2024, "2024-04-01 2024-06-30"},
      {15, 2024, "2024-07-01 2024-09-30"}, {16, 2024, "2024-10-01 2024-12-31"}, {17, 2024, "2024-01-01 2024-12-31"},
      // A year outside the calendar: today .. today + 1.
      {3, 0, "2025-07-09 2025-07-10"},    {17, 10000, "2025-07-09 2025-07-10"},
  };
  for (const auto& c : cases) {
    TTarihSecimRec r;
    Get_IkiTarihSecimRec(c.Code, c.Year, r);
    EXPECT_EQ(Range(r), c.Expected) << c.Code << " " << c.Year;
  }
  TTarihSecimRec r;
  r.IlkTarih = Day(2001, 1, 1);
  r.SonTarih = Day(2001, 1, 1);
  // 0 and 18 lie just outside the valid codes 1 to 17, so the record must keep its dates.
  Get_IkiTarihSecimRec(0, 2024, r);
  Get_IkiTarihSecimRec(18, 2024, r);
  EXPECT_EQ(Range(r), "2001-01-01 2001-01-01");
}

// Every preset and month code for every day of 2023 to 2025 against python3's datetime.
TEST(DatePresets, AgreeWithPythonDatetime) {
  if (!tavrix::testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  tavrix::testing::TempFolder temp;
  std::string days;
  // Adding 1 moves one calendar day on, and the last day is included.
  for (TDateTime t = Day(2023, 1, 1); t <= Day(2025, 12, 31); t += 1) days += Iso(t) + "\n";
  tavrix::testing::WriteWholeFile(temp.File("days.txt"), days);
  int compared = 0;
  for (const auto& f : testing::RunReferenceScript("date_presets_reference.py", {temp.File("days.txt")})) {
    // today, tag, first, last; or today, "M", month code, first, last
    int y = 0, m = 0, d = 0;
    ASSERT_EQ(std::sscanf(f[0].c_str(), "%d-%d-%d", &y, &m, &d), 3);
    // The clock is set anew from the row's own date and lasts for this pass of the loop. The added
    // 0.99 puts it shortly before midnight, where rounding up would show as the next day.
    TProgramClockScope clock([t = Day(y, m, d)] { return t + 0.99; });
    TTarihSecimRec r;
    const bool month = f[1] == "M";
    ASSERT_EQ(f.size(), month ? 5u : 4u);
    if (month) {
      Get_IkiTarihSecimRec(std::stoi(f[2]), y, r);
    } else {
      Get_TarihSecimRec(std::stoi(f[1]), 0, r);
    }
    // Both row shapes end with the first and last date, so counting from the back serves presets
    // and month codes alike.
    ASSERT_EQ(Range(r), f[f.size() - 2] + " " + f.back()) << f[0] << " " << f[1];
    ++compared;
  }
  // 365 + 366 + 365 days, each with 11 presets and 17 month codes. The exact count catches a
  // script that stops early.
  EXPECT_EQ(compared, 1096 * 28);
}

// An edit that can be written to and made to fail. The constructor takes text and date separately,
// so the caller must pass a matching pair; SetDate keeps them in step and writes the text in ISO
// form, which the menu test compares. The two flags make reading or writing throw, and focused
// counts the focus calls.
class TFakeDateEdit : public TDateEdit {
 public:
  explicit TFakeDateEdit(std::string text, TDateTime date = 0) : text_(std::move(text)), date_(date) {}
  std::string Text() const override { return text_; }
  TDateTime Date() const override {
    if (unreadable) throw std::runtime_error("not a date");
    return date_;
  }
  void SetDate(TDateTime date) override {
    if (refuse_dates) throw std::runtime_error("read only");
    date_ = date;
    text_ = Iso(date);
  }
  void SetFocus() override { ++focused; }
  bool unreadable = false;
  bool refuse_dates = false;
  int focused = 0;

 private:
  std::string text_;
  TDateTime date_;
};

TEST(DateRangeEdits, ReadingAndItsMessages) {
  TScriptedMessageService script;
  TMessageServiceScope scope(script);
  TTarihSecimRec r;

  TFakeDateEdit a("04.12.2024", Day(2024, 12, 4)), b("04.12.2024", Day(2024, 12, 4));
  ReadDateRangeEdits(a, b, Cp("İŞLEM"), r);
  EXPECT_TRUE(r.Secili);  // equal dates are a range of one day
  EXPECT_EQ(Range(r), "2024-12-04 2024-12-04");

  TFakeDateEdit earlier("03.12.2024", Day(2024, 12, 3));
  // The key is queued first because the box is answered while ReadDateRangeEdits is still running.
  script.PressEnter();
  ReadDateRangeEdits(a, earlier, Cp("İŞLEM TARİHİ"), r);
  // Secili was true after the first reading, so a refused range must clear it. The focus goes to
  // the last date, the one to be corrected.
  EXPECT_FALSE(r.Secili);
  EXPECT_EQ(earlier.focused, 1);
  script.PressEnter();
  ReadDateRangeEdits(a, earlier, "", r);

  TFakeDateEdit empty("");
  script.PressEnter();
  ReadDateRangeEdits(empty, b, "", r);
  EXPECT_EQ(empty.focused, 1);
  script.PressEnter();
  // The same fake now stands in as the last date, so its focus count goes from 1 to 2.
  ReadDateRangeEdits(a, empty, Cp("vade"), r);
  EXPECT_EQ(empty.focused, 2);
  EXPECT_FALSE(r.Secili);

  // Four refused readings gave four boxes, and the valid one gave none. The assertion also guards
  // the indexing below.
  ASSERT_EQ(script.Messages().size(), 4u);
  EXPECT_EQ(U(script.Messages()[0].Caption), "Hatalı Tarih");
  // The name passed in capitals appears in title case by Turkish rules, "İŞLEM TARİHİ" as "İşlem
  // Tarihi". Without a name the sentence itself starts with the capital.
  EXPECT_EQ(U(script.Messages()[0].Text), "İşlem Tarihi bitiş tarihi başlangıç tarihinden önce olamaz.\r\rLütfen düzeltiniz.");
  EXPECT_EQ(U(script.Messages()[1].Text), "Bitiş tarihi başlangıç tarihinden önce olamaz.\r\rLütfen düzeltiniz.");
  EXPECT_EQ(U(script.Messages()[2].Caption), "Başlangıç tarihi");
  EXPECT_EQ(U(script.Messages()[2].Text), "Lütfen  başlangıç tarihini giriniz");  // two blanks without a name
  EXPECT_EQ(U(script.Messages()[3].Caption), "Bitiş tarihi");
  EXPECT_EQ(U(script.Messages()[3].Text), "Lütfen vade bitiş tarihini giriniz");
  for (const auto& box : script.Messages()) EXPECT_EQ(box.Icon, TMessageIcon::Warning);

  // An edit that cannot be read ends it without a message.
  TFakeDateEdit broken("31.02.2024");
  broken.unreadable = true;
  // Set beforehand, so that the false below must come from the call.
  r.Secili = true;
  ReadDateRangeEdits(a, broken, "", r);
  EXPECT_FALSE(r.Secili);
  EXPECT_EQ(script.Messages().size(), 4u);
}

TEST(DateRangeEdits, MenuChoiceFillsEachEditSeparately) {
  TProgramClockScope clock([] { return Day(2026, 1, 15) + 0.5; });
  TFakeDateEdit a(""), b("");
  // The first argument says how to read the second: 0 takes it as a preset kind, 1 as a month code
  // for the year that follows.
  ApplyDateMenuChoice(0, tpGecenAy, 0, a, b);
  EXPECT_EQ(a.Text() + " " + b.Text(), "2025-12-01 2025-12-31");
  ApplyDateMenuChoice(1, 14, 2024, a, b);
  EXPECT_EQ(a.Text() + " " + b.Text(), "2024-04-01 2024-06-30");
  ApplyDateMenuChoice(0, 4, 0, a, b);  // no preset: the edits stay
  ApplyDateMenuChoice(1, 0, 2024, a, b);
  EXPECT_EQ(a.Text() + " " + b.Text(), "2024-04-01 2024-06-30");
  // The first edit now throws when written. The failure must neither escape nor keep the second
  // edit from getting its date, so the old first date ends up beside the new last one.
  a.refuse_dates = true;
  ApplyDateMenuChoice(0, tpBugun, 0, a, b);
  EXPECT_EQ(a.Text() + " " + b.Text(), "2024-04-01 2026-01-15");
}

TEST(DateTexts, SqlLiteralAndFormattedRanges) {
  EXPECT_EQ(SqlDateStr(Day(2024, 12, 4)), "'2024-12-04'");
  // The quotes belong to the result, and the time of day, here 18:00, is dropped.
  EXPECT_EQ(SqlDateStr(Day(2024, 12, 4) + 0.75), "'2024-12-04'");
  EXPECT_EQ(SqlDateStr(Day(1, 1, 1)), "'0001-01-01'");
  // A billion days lies far past year 9999. The literal throws for it, while FormatDateRange below
  // returns an empty text.
  EXPECT_THROW(SqlDateStr(1e9), std::invalid_argument);

  EXPECT_EQ(FormatDateRange(Day(2024, 2, 1), Day(2024, 2, 29)), "01.02.2024 - 29.02.2024");
  // One format serves both dates, with the separator between them; the shorter overload uses
  // day.month.year and " - ".
  EXPECT_EQ(FormatDateRange("yyyy", "/", Day(2023, 2, 1), Day(2024, 2, 29)), "2023/2024");
  EXPECT_EQ(FormatDateRange(Day(2024, 2, 1), 1e9), "");
  TTarihSecimRec r;
  r.IlkTarih = Day(2024, 1, 1);
  r.SonTarih = Day(2024, 1, 31);
  r.Baslik = "Ocak";
  // The range is written although Secili has not been set, whereas the caption stays empty until
  // it is.
  EXPECT_EQ(FormatTarihSecimRec(r), "01.01.2024 - 31.01.2024");
  EXPECT_EQ(GetTarihSecimCaption(r), "");
  r.Secili = true;
  EXPECT_EQ(GetTarihSecimCaption(r), "Ocak");
}

}  // namespace
}  // namespace pirlev
