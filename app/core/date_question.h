// The rules of the date question ("Tarihleri Belirleyiniz"): its texts in the one-date and
// two-date forms, and what "Tamam" checks before the dialog closes. The dialog shows the error
// in its error label and focuses the edit named here. Texts are Windows-1254.
#pragma once

#include <string>

#include "app/core/date_ranges.h"

namespace pirlev {

struct TTarihSorTexts {
  std::string Caption;      // "Tarihleri Belirleyiniz" / "Tarihi Belirleyiniz"
  std::string FirstLabel;   // "İlk Tarih" / "Tarih : "
  std::string SecondLabel;  // "Son Tarih " (hidden in the one-date form)
};
TTarihSorTexts TarihSorTexts(bool one_date);

struct TTarihSorCheck {
  bool Confirmed = false;
  std::string Error;  // for the error label, empty when confirmed
  int Focus = 0;      // the edit to focus: 1 first, 2 second, 0 none
};

// "Tamam": the first edit must hold a date; in the one-date form both edits' dates are taken
// (the hidden second keeps the date it was given); otherwise the second must hold a date not
// before the first. On success `first` and `second` receive the dates. An edit that cannot be
// read counts as empty.
TTarihSorCheck CheckTarihSor(bool one_date, const TDateEdit& first_edit, const TDateEdit& second_edit,
                             tavrix::TDateTime& first, tavrix::TDateTime& second);

}  // namespace pirlev
