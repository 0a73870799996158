// A one-line date edit in the program's short date form (the locale formats): it may be
// empty, which the date questions tell apart from a date.
#pragma once

#include <QLineEdit>

#include "app/core/date_ranges.h"

namespace pirlev {

class TQtDateEdit : public QLineEdit, public TDateEdit {
  Q_OBJECT
 public:
  explicit TQtDateEdit(QWidget* parent = nullptr);

  std::string Text() const override;
  // Throws when the text is no date of the short date form.
  tavrix::TDateTime Date() const override;
  void SetDate(tavrix::TDateTime date) override;
  void SetFocus() override { setFocus(Qt::OtherFocusReason); }
};

}  // namespace pirlev
