/*
 * Converts texts, dates and alignments between dataset fields and Qt, and reports errors to the
 * user. Typed text passes through ToEngineText before SetFieldFromText touches the field. Both
 * ShowDataError overloads end in the one handler kept by ErrorHandler, or in a warning box when
 * none is set.
 */
#include "app/data/field_text.h"

#include <QMessageBox>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "engine/dataset/base/field.h"
#include "engine/os/win1254.h"

namespace tavrix {

namespace {

// Day 0 of TDateTime.
const QDate kDayZero(1899, 12, 30);

TDataErrorHandler& ErrorHandler() {
  static TDataErrorHandler handler;
  return handler;
}

// The types for which an empty text is a value of its own; for the others SetFieldFromText makes
// it Null.
bool IsTextField(const TField& field) {
  switch (field.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftGuid:
      return true;
    default:
      return false;
  }
}

}  // namespace

QString FromEngineText(std::string_view text) { return QString::fromStdString(Win1254ToUtf8(text)); }

bool ToEngineText(const QString& text, std::string& out) { return TryUtf8ToWin1254(text.toStdString(), out); }

// The fraction is the time of day and is dropped: 2.75 gives day 2, 1900-01-01, and FromQDate
// turns that back into 2.0.
QDate ToQDate(TDateTime value) { return kDayZero.addDays(static_cast<qint64>(std::floor(value))); }

TDateTime FromQDate(const QDate& date) { return static_cast<TDateTime>(kDayZero.daysTo(date)); }

Qt::Alignment FieldAlignment(const TField& field) {
  switch (field.Alignment()) {
    case TAlignment::taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case TAlignment::taCenter: return Qt::AlignHCenter | Qt::AlignVCenter;
    case TAlignment::taLeftJustify: break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

QString UnstorableTextMessage() { return QStringLiteral("Metin, tablonun saklayamadığı bir karakter içeriyor."); }

void SetFieldFromText(TField& field, const QString& text) {
  std::string bytes;
  // Raised before the field is touched, so it keeps its old value.
  if (!ToEngineText(text, bytes)) throw std::runtime_error(UnstorableTextMessage().toStdString());
  if (bytes.empty() && !IsTextField(field)) {
    field.Clear();
    return;
  }
  field.SetText(bytes);
}

void ShowDataError(QWidget* parent, const QString& message) {
  if (ErrorHandler()) {
    ErrorHandler()(parent, message);
    return;
  }
  QMessageBox::warning(parent, QString(), message);
}

QString ErrorText(const std::exception& error) {
  // Engine and dataset messages are Windows-1254; ours are UTF-8.
  const std::string what = error.what();
  // Bytes that are not valid UTF-8 decode to replacement characters, so encoding them again gives
  // other bytes. The single byte FD (ı in Windows-1254) comes back as EF BF BD, and the text is
  // then read as Windows-1254.
  const QString utf8 = QString::fromUtf8(what);
  return utf8.toUtf8() == QByteArray::fromStdString(what) ? utf8 : FromEngineText(what);
}

void ShowDataError(QWidget* parent, const std::exception& error) { ShowDataError(parent, ErrorText(error)); }

// The caller keeps the returned handler to put it back later; an empty one stands for the warning
// box.
TDataErrorHandler SetDataErrorHandler(TDataErrorHandler handler) { return std::exchange(ErrorHandler(), std::move(handler)); }

}  // namespace tavrix
