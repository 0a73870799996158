// Record-number templates: how transactions, invoices, dispatch notes and budget records get
// their printed numbers (FISNO, FATURANO, IRSALIYENO). A template is a row of the period table
// SABLON holding the last number used and how to print the next one. Showing the next number
// and advancing the template are separate steps: a window shows the next number when an entry
// starts and advances the template only after the entry was saved.
//
// Template numbers: 30 invoices, 32 dispatch notes, a kind's SablonNo for transactions
// (transaction_kinds.h), 80 and 81 for budget income and expense.
//
// The routines work on the table through TSablonTable, which the data module implements over
// its SABLON dataset. Texts are Windows-1254 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pirlev {

// One template, fields as the columns of SABLON.
struct TSablonRec {
  int32_t SBNO = 0;
  std::string SBACIKLAMA;
  int32_t SBUZUNLUK = 8;   // total length of a padded number
  bool SBSAYISAL = false;  // digits only
  std::string SBCHARS;     // fixed characters
  bool SBRIGHT = false;    // the characters stand after the digits
  bool SBPADDING = false;  // zeros between the characters and the digits up to SBUZUNLUK
  int32_t SBVALUE = 0;     // last number used
  bool operator==(const TSablonRec&) const = default;
};

inline constexpr int kSablonFatura = 30;
inline constexpr int kSablonIrsaliye = 32;
inline constexpr int kDefaultSablonCount = 19;

// The 19 built-in templates, in their order.
void InitSablonListesi();
const std::vector<TSablonRec>& SablonListesi();

// `number` printed by the template's rules (digits only; or the trimmed characters before or
// after the digits, with zeros filling up to SBUZUNLUK when padded; no zeros when the digits
// and characters already fill it).
std::string FormatSablonNumber(const TSablonRec& sablon, int64_t number);

// The SABLON table as the template routines use it. Failures are exceptions.
class TSablonTable {
 public:
  virtual ~TSablonTable() = default;
  // Moves to the row whose SBNO is `sbno`; false (position unspecified) when there is none.
  virtual bool Locate(int32_t sbno) = 0;
  // The row the table stands on, or nothing when it stands on none (empty table).
  virtual bool HasCurrent() const = 0;
  virtual TSablonRec Current() const = 0;
  // Appends and posts a row and stands on it. A failure leaves no row behind.
  virtual void Insert(const TSablonRec& row) = 0;
  // Changes the current row's SBVALUE under the row's lock, so that no other user changes it
  // in between: `next` receives the value as stored now and answers the value to store, or
  // nothing to leave the row. Returns what was stored, nothing when `next` declined. A failure
  // leaves the row as it was.
  virtual std::optional<int32_t> UpdateValue(const std::function<std::optional<int32_t>(int32_t stored)>& next) = 0;
};

// Inserts the built-in template at position `entry` 1..19; false on any failure.
bool InsertDefaultSablon(TSablonTable& table, int entry);
// SBVALUE of template `sbno` as stored now, 0 when there is none.
int32_t GetSablonValue(TSablonTable& table, int32_t sbno);
// The printed form of `number` (a negative number: the stored value plus one) by template
// `sbno`. A missing template is first created from the built-in list; empty when there is no
// such built-in template or creating it fails.
std::string GetNextSablonNo(TSablonTable& table, int32_t sbno, int64_t number);
// The template editor's preview: `number` + 1 by the row the table stands on; empty when it
// stands on none.
std::string FormatSablonPreview(const TSablonTable& table, int64_t number);
// Stores `value` + 1 as template `sbno`'s last number used (a negative value: the stored one
// plus one, read under the row's lock, so that two users advancing together never store the
// same number). False, writing nothing, when the template is missing, the new value would not
// fit in 32 bits or the write fails. `stored` receives the value written.
bool AdvanceSablonValue(TSablonTable& table, int32_t sbno, int64_t value, int32_t* stored = nullptr);

// Opens the template editor at template `sbno` (0: none in particular) through `open_editor`.
// A missing template is not created: the user is asked whether to see all templates instead
// ("ŞABLON BULUNAMADI"), and only EVET opens the editor, at 0.
void ShowSablonForm(TSablonTable& table, int32_t sbno, const std::function<void(int32_t)>& open_editor);

}  // namespace pirlev
