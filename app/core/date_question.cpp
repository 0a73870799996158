/*
 * Reads the date edits and stops at the first rule that fails, so the user gets one error at a
 * time and the caller's dates change only on success.
 */
#include "app/core/date_question.h"

#include <exception>
#include <optional>

#include "engine/lib/text_utils.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

std::string Cp(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

// Blank text and an exception from the edit both become nullopt, so callers cannot tell them apart
// and no exception reaches the dialog.
std::optional<tavrix::TDateTime> DateIn(const TDateEdit& edit) {
  try {
    if (tavrix::TrimBlanks(edit.Text()).empty()) return std::nullopt;
    return edit.Date();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

TTarihSorCheck Refused(const char* error, int focus) { return {false, Cp(error), focus}; }

}  // namespace

TTarihSorTexts TarihSorTexts(bool one_date) {
  if (one_date) return {Cp("Tarihi Belirleyiniz"), Cp("Tarih : "), Cp("Son Tarih ")};
  return {Cp("Tarihleri Belirleyiniz"), Cp("İlk Tarih"), Cp("Son Tarih ")};
}

TTarihSorCheck CheckTarihSor(bool one_date, const TDateEdit& first_edit, const TDateEdit& second_edit,
                             tavrix::TDateTime& first, tavrix::TDateTime& second) {
  const std::optional<tavrix::TDateTime> d1 = DateIn(first_edit);
  if (!d1) return Refused("! İlk tarihi giriniz.", 1);
  const std::optional<tavrix::TDateTime> d2 = DateIn(second_edit);
  if (one_date) {
    first = *d1;
    // A second edit without a date is no error here; `second` then keeps the caller's value.
    if (d2) second = *d2;
    return {true, {}, 0};
  }
  if (!d2) return Refused("! Son tarihi giriniz.", 2);
  // Equal dates pass, so a single day is a valid range.
  if (*d2 < *d1) return Refused("! Son tarih ilk tarihten önce olamaz.", 2);
  first = *d1;
  second = *d2;
  return {true, {}, 0};
}

}  // namespace pirlev
