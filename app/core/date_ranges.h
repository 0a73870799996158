// Date ranges and the small records that carry a choice between windows: a from-to date range
// (TTarihSecimRec), a choice of values ticked in a list (TOzelTarihSecimRec) and the result of
// a pick window (TSecimRec); the preset periods and month codes that fill a range relative to
// the program's clock (program_clock.h); reading two date edits; and the SQL form of a date.
//
// All dates are whole days. Texts are Windows-1254 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "engine/lib/dates.h"

namespace pirlev {

struct TTarihSecimRec {
  bool Secili = false;  // holds a confirmed choice
  tavrix::TDateTime IlkTarih = 0;
  tavrix::TDateTime SonTarih = 0;  // equal to IlkTarih for a single day
  int32_t Tur = 0;                 // dates the value-list dialog shows: 0 none, above 0 a range
  std::string Baslik;              // caption, as the owning window set it
};

// A chosen value: the list's number, or its name, or nothing for an empty name.
using TSecimDeger = std::variant<std::monostate, int32_t, std::string>;

struct TOzelTarihSecimRec {
  bool Secili = false;
  bool Degil = false;   // the values that were not ticked are wanted
  int32_t EkSecim = -1; // index in the extra combo box, -1 when it was not shown
  int32_t Sayi = 0;
  std::vector<TSecimDeger> Degerler;  // Sayi values
  std::string Baslik;   // the names joined by "," (empty name "boş"), "DEĞİL: " first when Degil
  std::string Liste;    // the names joined by ";"
};

// The result of a pick window. The meaning of the unnamed fields rests with the pick windows.
struct TSecimRec {
  bool Secili = false;
  int32_t Kod = 0;      // the chosen row's number, such as CARI.KOD
  std::string Adi;      // its name, such as UNVAN
  std::string Adi2;
  int32_t Deger1 = 0;
  int32_t Deger2 = 0;
  std::string Gurubu;   // its group
  int32_t Deger3 = 0;
};

// Preset periods (the quick-date menu's item tags).
enum TTarihPreset : int {
  tpBugun = 0, tpBuHafta = 1, tpBuAy = 2, tpBuYil = 6, tpGecenHafta = 7, tpGecenAy = 8, tpGecenYil = 9,
  tpDun = 10, tpSon7Gun = 11, tpSon15Gun = 12, tpSon30Gun = 13
};
struct TMenuItemRec {
  int Tag;
  std::string Caption;
};
// The quick-date menu's items in menu order.
const std::vector<TMenuItemRec>& TarihPresetMenu();

// Fills the record's two dates for a preset relative to today (kinds 3, 4, 5 and unknown kinds
// leave them) and stores `mode` in Tur; Secili and Baslik stay. When a date falls outside the
// calendar (years 1..9999) the range is today to today + 1.
void Get_TarihSecimRec(int kind, int32_t mode, TTarihSecimRec& rec);
// Month code 1..12 of `year`, 13..16 its quarters, 17 the whole year; other codes leave the
// dates. A year outside the calendar gives today to today + 1.
void Get_IkiTarihSecimRec(int code, int year, TTarihSecimRec& rec);

// A date edit as the range routines use it.
class TDateEdit {
 public:
  virtual ~TDateEdit() = default;
  virtual std::string Text() const = 0;
  // The edit's date; may throw when the text is no date.
  virtual tavrix::TDateTime Date() const = 0;
  virtual void SetDate(tavrix::TDateTime date) = 0;
  virtual void SetFocus() = 0;
};

// A click on the quick-date menu (`menu` 0, the item's tag a preset) or the month menu (`menu`
// 1, the tag a month code of `year`): the start edit receives the first day and the end edit
// the last, each separately (a failing edit does not stop the other).
void ApplyDateMenuChoice(int menu, int tag, int year, TDateEdit& start, TDateEdit& end);

// Reads and checks two date edits: both given and the end not before the start. The user is
// told what is wrong (with `name` in the texts) and the faulty edit takes the focus; Secili
// tells success. An edit that cannot be read ends it silently with Secili false.
void ReadDateRangeEdits(TDateEdit& start, TDateEdit& end, const std::string& name, TTarihSecimRec& rec);

// The two dates formatted and joined; empty when either cannot be formatted.
std::string FormatDateRange(const std::string& format, const std::string& separator, tavrix::TDateTime first,
                            tavrix::TDateTime last);
inline std::string FormatDateRange(tavrix::TDateTime first, tavrix::TDateTime last) {
  return FormatDateRange("dd.mm.yyyy", " - ", first, last);
}
std::string FormatTarihSecimRec(const TTarihSecimRec& rec, const std::string& format = "dd.mm.yyyy",
                                const std::string& separator = " - ");
// Baslik when Secili, else empty.
std::string GetTarihSecimCaption(const TTarihSecimRec& rec);

// The date as an SQL literal: 'yyyy-mm-dd', quotes included. Throws std::invalid_argument for a
// date outside the calendar.
std::string SqlDateStr(tavrix::TDateTime date);

}  // namespace pirlev
