/*
 * Turns preset periods and month codes into a first and last day, puts them into date edits, and
 * reads edits back into a checked record. The calculations work on whole day numbers and throw
 * TOutOfCalendar when a step leaves the calendar. FillRange is the one place that catches it, so
 * helpers that can throw it must run inside the function handed to FillRange. The preset and month
 * routines leave Secili alone; ReadDateRangeEdits is what sets it.
 */
#include "app/core/date_ranges.h"

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "app/core/message_box.h"
#include "app/core/program_clock.h"
#include "app/core/turkish_text.h"
#include "engine/lib/date_format.h"
#include "engine/lib/text_utils.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

std::string Cp(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

// A date outside the calendar met while computing a range.
struct TOutOfCalendar {};

int32_t DayOf(tavrix::TDateTime date) { return tavrix::DateTimeToTimeStamp(date).Date; }

// The limits are tested on the 64-bit number before the cast, so a value too large for int32_t is
// refused and not cut down to some other valid day.
tavrix::TDateTime Checked(int64_t day_number) {
  int y, m, d;
  if (day_number < 1 || day_number > tavrix::MaxDayNumber ||
      !tavrix::DecodeDayNumber(static_cast<int32_t>(day_number), y, m, d)) {
    throw TOutOfCalendar{};
  }
  return tavrix::StoredDateToDateTime(static_cast<int32_t>(day_number));
}

// Turns a failed encoding, such as a year beyond the calendar, into the exception FillRange
// handles.
tavrix::TDateTime DateOf(int year, int month, int day) {
  int32_t n = 0;
  if (!tavrix::TryEncodeDayNumber(year, month, day, n)) throw TOutOfCalendar{};
  return tavrix::StoredDateToDateTime(n);
}

tavrix::TDateTime LastDayOf(int year, int month) { return DateOf(year, month, tavrix::DaysInMonth(year, month)); }

struct TRange {
  tavrix::TDateTime First, Last;
};

// The ISO week (Monday to Sunday) that contains the day.
TRange WeekOf(int64_t day) {
  // Monday counts as 1 and Sunday as 7: a Wednesday (3) gives day - 2 to day + 4.
  const int iso = tavrix::IsoDayOfWeek(Checked(day));
  return {Checked(day - (iso - 1)), Checked(day + (7 - iso))};
}

// Runs `compute`; a date outside the calendar gives today to today + 1.
template <typename F>
void FillRange(TTarihSecimRec& rec, F compute) {
  // Read once, so the range and the fallback rest on the same day even when midnight passes in
  // between.
  const tavrix::TDateTime today = ProgramToday();
  try {
    // Both ends are computed before either field is written, so an exception cannot leave a
    // half-filled record.
    const TRange r = compute(DayOf(today));
    rec.IlkTarih = r.First;
    rec.SonTarih = r.Last;
  } catch (const TOutOfCalendar&) {
    rec.IlkTarih = today;
    rec.SonTarih = today + 1;
  }
}

void YearMonthOf(int64_t day, int& year, int& month) {
  int d;
  if (!tavrix::DecodeDayNumber(static_cast<int32_t>(day), year, month, d)) throw TOutOfCalendar{};
}

// Must name the same kinds that Get_TarihSecimRec handles. A kind missing here is ignored by the
// menu; one listed only here would put the zero dates of a fresh record into the edits.
bool IsTarihPreset(int kind) {
  switch (kind) {
    case tpBugun: case tpBuHafta: case tpBuAy: case tpBuYil: case tpGecenHafta: case tpGecenAy:
    case tpGecenYil: case tpDun: case tpSon7Gun: case tpSon15Gun: case tpSon30Gun:
      return true;
    default:
      return false;
  }
}

}  // namespace

const std::vector<TMenuItemRec>& TarihPresetMenu() {
  // Built on the first call; later calls return the same list.
  static const std::vector<TMenuItemRec> items = [] {
    const std::pair<int, const char*> rows[] = {
        {tpBugun, "Bugün"},         {tpBuHafta, "Bu Hafta"},          {tpBuAy, "Bu Ay"},
        {tpBuYil, "Bu Yıl"},        {tpDun, "Dün"},                   {tpSon7Gun, "Son 7 gün"},
        {tpSon15Gun, "Son 15 gün"}, {tpSon30Gun, "Son 30 gün"},       {tpGecenHafta, "Geçen Hafta"},
        {tpGecenAy, "Geçen Ay"},    {tpGecenYil, "Geçen Yıl"}};
    std::vector<TMenuItemRec> v;
    for (const auto& [tag, caption] : rows) v.push_back({tag, Cp(caption)});
    return v;
  }();
  return items;
}

void Get_TarihSecimRec(int kind, int32_t mode, TTarihSecimRec& rec) {
  // Stored before the switch, so Tur changes even for a kind that leaves the dates alone.
  rec.Tur = mode;
  // Today is the last day of the range; a `back` of 0 gives today alone.
  auto days_back = [&](int64_t back) {
    FillRange(rec, [back](int64_t t) { return TRange{Checked(t - back), Checked(t)}; });
  };
  switch (kind) {
    case tpBugun:
      days_back(0);
      break;
    case tpDun:
      FillRange(rec, [](int64_t t) { return TRange{Checked(t - 1), Checked(t - 1)}; });
      break;
    case tpSon7Gun:
      days_back(7);
      break;
    case tpSon15Gun:
      days_back(15);
      break;
    case tpSon30Gun:
      days_back(30);
      break;
    case tpBuHafta:
      FillRange(rec, [](int64_t t) { return WeekOf(t); });
      break;
    case tpGecenHafta:
      // Seven days back always lands in the previous week, whatever weekday today is.
      FillRange(rec, [](int64_t t) { return WeekOf(t - 7); });
      break;
    case tpBuAy:
    case tpGecenAy:
      FillRange(rec, [kind](int64_t t) {
        int y, m;
        YearMonthOf(t, y, m);
        // The month is lowered only for tpGecenAy, because && skips the second test for tpBuAy. In
        // January it reaches 0 and wraps: January 2024 gives 1 to 31 December 2023.
        if (kind == tpGecenAy && --m == 0) {
          m = 12;
          --y;
        }
        return TRange{DateOf(y, m, 1), LastDayOf(y, m)};
      });
      break;
    case tpBuYil:
    case tpGecenYil:
      FillRange(rec, [kind](int64_t t) {
        int y, m;
        YearMonthOf(t, y, m);
        if (kind == tpGecenYil) --y;
        return TRange{DateOf(y, 1, 1), DateOf(y, 12, 31)};
      });
      break;
    default:
      break;
  }
}

void Get_IkiTarihSecimRec(int code, int year, TTarihSecimRec& rec) {
  // Has to return before FillRange, which writes both dates in every case it handles.
  if (code < 1 || code > 17) return;
  FillRange(rec, [code, year](int64_t) {
    if (code <= 12) return TRange{DateOf(year, code, 1), LastDayOf(year, code)};
    if (code == 17) return TRange{DateOf(year, 1, 1), DateOf(year, 12, 31)};
    // Code 14 gives (14 - 13) * 3 + 1 = 4, so the range runs from 1 April to the last day of month
    // 6, 30 June.
    const int first_month = (code - 13) * 3 + 1;
    return TRange{DateOf(year, first_month, 1), LastDayOf(year, first_month + 2)};
  });
}

void ApplyDateMenuChoice(int menu, int tag, int year, TDateEdit& start, TDateEdit& end) {
  // The record below starts with zero dates, so a tag that fills no range must stop here or the
  // edits would receive those zeros.
  const bool has_range = menu == 0 ? IsTarihPreset(tag) : (tag >= 1 && tag <= 17);
  if (!has_range) return;
  TTarihSecimRec rec;
  if (menu == 0) {
    Get_TarihSecimRec(tag, 0, rec);
  } else {
    Get_IkiTarihSecimRec(tag, year, rec);
  }
  try {
    start.SetDate(rec.IlkTarih);
  } catch (const std::exception&) {
  }
  try {
    end.SetDate(rec.SonTarih);
  } catch (const std::exception&) {
  }
}

void ReadDateRangeEdits(TDateEdit& start, TDateEdit& end, const std::string& name, TTarihSecimRec& rec) {
  // Cleared first, so each early return leaves the record unconfirmed even if it held a choice
  // before.
  rec.Secili = false;
  // Reads one edit: false when it is empty (the user was told) or cannot be read (silently).
  auto read = [&](TDateEdit& edit, const char* caption, const char* what, tavrix::TDateTime& date) {
    bool empty = false;
    try {
      empty = tavrix::TrimBlanks(edit.Text()).empty();
      if (!empty) date = edit.Date();
    } catch (const std::exception&) {
      return false;
    }
    if (!empty) return true;
    ShowMessageBox(Cp(caption), Cp("Lütfen ") + name + Cp(what), 0, "T");
    edit.SetFocus();
    return false;
  };
  // The end edit is not read when the start fails, so at most one message appears. If only the end
  // fails, IlkTarih already holds the new start date, so callers must go by Secili.
  if (!read(start, "Başlangıç tarihi", " başlangıç tarihini giriniz", rec.IlkTarih)) return;
  if (!read(end, "Bitiş tarihi", " bitiş tarihini giriniz", rec.SonTarih)) return;
  // Equal dates are accepted as a single day. On refusal both dates stay in the record with Secili
  // false.
  if (rec.SonTarih >= rec.IlkTarih) {
    rec.Secili = true;
    return;
  }
  // Without a name the sentence opens with the capitalised "Bitiş"; otherwise the name comes first
  // and "bitiş" follows in lower case.
  const std::string subject = name.empty() ? Cp("Bitiş") : LowerCaseTr(name, true) + Cp(" bitiş");
  ShowMessageBox(Cp("Hatalı Tarih"),
                 subject + Cp(" tarihi başlangıç tarihinden önce olamaz.") + "\r\r" + Cp("Lütfen düzeltiniz."), 0,
                 "T");
  end.SetFocus();
}

std::string FormatDateRange(const std::string& format, const std::string& separator, tavrix::TDateTime first,
                            tavrix::TDateTime last) {
  try {
    int y, m, d;
    // Both calls write the same y, m and d because only their success counts. One bad date empties
    // the whole text, so half a range is never shown.
    if (!tavrix::DecodeDate(first, y, m, d) || !tavrix::DecodeDate(last, y, m, d)) return {};
    return tavrix::FormatDateTime(format, first) + separator + tavrix::FormatDateTime(format, last);
  } catch (const std::exception&) {
    return {};
  }
}

std::string FormatTarihSecimRec(const TTarihSecimRec& rec, const std::string& format, const std::string& separator) {
  return FormatDateRange(format, separator, rec.IlkTarih, rec.SonTarih);
}

std::string GetTarihSecimCaption(const TTarihSecimRec& rec) { return rec.Secili ? rec.Baslik : std::string(); }

std::string SqlDateStr(tavrix::TDateTime date) {
  int y, m, d;
  if (!tavrix::DecodeDate(date, y, m, d)) throw std::invalid_argument("date outside the calendar");
  char text[16];
  // Zero padding keeps the width fixed: 5 March 2024 becomes '2024-03-05'. With years up to 9999
  // that is 12 characters and the terminator, which fits the 16 bytes.
  std::snprintf(text, sizeof text, "'%04d-%02d-%02d'", y, m, d);
  return text;
}

}  // namespace pirlev
