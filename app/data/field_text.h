// Field values at the boundary to Qt: engine texts are Windows-1254 bytes, Qt's are UTF-16;
// dates are days since 1899-12-30 on our side and QDate on Qt's. Errors raised while a
// control writes a field are reported through one replaceable handler, so that tests answer
// them without a dialog.
#pragma once

#include <QDate>
#include <QString>
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "engine/lib/dates.h"

class QWidget;

namespace tavrix {

class TField;

QString FromEngineText(std::string_view text);
// The Windows-1254 bytes of `text`; false (and `out` empty) when it holds a character the
// code page lacks.
bool ToEngineText(const QString& text, std::string& out);

QDate ToQDate(TDateTime value);
TDateTime FromQDate(const QDate& date);

// Qt's alignment of a field's values.
Qt::Alignment FieldAlignment(const TField& field);

// Writes the text typed into a control into `field` (Null for an empty text of a non-text
// field); raises on text the code page cannot hold or the field refuses.
void SetFieldFromText(TField& field, const QString& text);

// The message of an error raised by the dataset or the engine, for Qt.
QString ErrorText(const std::exception& error);

// Shows an error of a data-aware control: by default a warning box over `parent`.
using TDataErrorHandler = std::function<void(QWidget* parent, const QString& message)>;
void ShowDataError(QWidget* parent, const QString& message);
void ShowDataError(QWidget* parent, const std::exception& error);
// Replaces the handler (nullptr: the warning box again); returns the one before.
TDataErrorHandler SetDataErrorHandler(TDataErrorHandler handler);

// "Metin, tablonun saklayamadığı bir karakter içeriyor."
QString UnstorableTextMessage();

}  // namespace tavrix
