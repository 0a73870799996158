/*
 * Shows and reads dates as text in the short date form, looking the form up at each call.
 */
#include "app/core/qt/date_edit.h"

#include <cmath>

#include "app/core/qt/message_dialogs.h"
#include "engine/lib/date_format.h"
#include "engine/lib/format_settings.h"

namespace pirlev {

TQtDateEdit::TQtDateEdit(QWidget* parent) : QLineEdit(parent) {}

std::string TQtDateEdit::Text() const { return FromQString(text()); }

tavrix::TDateTime TQtDateEdit::Date() const {
  return tavrix::ImportTextToDate(FromQString(text().trimmed()), tavrix::GetFormatSettings().ShortDateFormat);
}

// The floor drops the time of day: 45000.75 is written as day 45000.
void TQtDateEdit::SetDate(tavrix::TDateTime date) {
  setText(ToQString(tavrix::FormatDateTime(tavrix::GetFormatSettings().ShortDateFormat, std::floor(date))));
}

}  // namespace pirlev
