/*
 * Implements the data-aware widgets on top of TFieldControl: each turns its Qt signal for a change
 * into BeginChange and supplies ShowValue and WriteValue. The check box and the combo boxes commit
 * in the same step, while the line edit, date edit and memo leave the change pending for a later
 * Commit. Values cross as text through FromEngineText and SetFieldFromText, except booleans, dates
 * and the check box texts.
 */
#include "app/data/field_widgets.h"


#include "app/data/field_text.h"
#include "engine/dataset/base/dataset.h"
#include "engine/dataset/base/field.h"

namespace tavrix {

// --- TDBLineEdit

TDBLineEdit::TDBLineEdit(QWidget* parent) : QLineEdit(parent), TFieldControl(static_cast<QWidget&>(*this), true) {
  // textEdited is not emitted by setText, so showing a value never starts an edit and no Showing()
  // test is needed.
  connect(this, &QLineEdit::textEdited, this, [this] { BeginChange(); });
}

void TDBLineEdit::ShowValue(const TField* field) {
  if (field == nullptr) {
    setText(QString());
    return;
  }
  const bool text_field = field->DataType() == TFieldType::ftString || field->DataType() == TFieldType::ftFixedChar;
  // Set before the text, since a shorter limit left from another field would cut it. Types other
  // than these two get 32767, the default of QLineEdit.
  setMaxLength(text_field && field->Size() > 0 ? field->Size() : 32767);
  setText(FromEngineText(Editing() ? field->Text() : field->DisplayText()));
}

void TDBLineEdit::WriteValue(TField& field) { SetFieldFromText(field, text()); }

// --- TDBCheckBox

TDBCheckBox::TDBCheckBox(QWidget* parent) : QCheckBox(parent), TFieldControl(static_cast<QWidget&>(*this), false) {
  connect(this, &QCheckBox::clicked, this, [this] {
    // Qt has already toggled the box here; if the edit is refused, BeginChange shows the field's
    // value and so undoes the click.
    if (BeginChange()) Commit();
  });
}

void TDBCheckBox::ShowValue(const TField* field) {
  bool checked = false;
  if (field != nullptr && !field->IsNull())
    checked = field->DataType() == TFieldType::ftBoolean ? field->AsBoolean() : field->AsString() == ValueChecked;
  setChecked(checked);
}

void TDBCheckBox::WriteValue(TField& field) {
  if (field.DataType() == TFieldType::ftBoolean)
    field.SetAsBoolean(isChecked());
  else
    field.SetAsString(isChecked() ? ValueChecked : ValueUnchecked);
}

void TDBCheckBox::SetControlReadOnly(bool on) {
  // QCheckBox has no read-only state. Ignoring the mouse and refusing the focus blocks clicks and
  // the space key without greying the box.
  setAttribute(Qt::WA_TransparentForMouseEvents, on);
  setFocusPolicy(on ? Qt::NoFocus : Qt::StrongFocus);
}

// --- TDBComboBox

TDBComboBox::TDBComboBox(QWidget* parent) : QComboBox(parent), TFieldControl(static_cast<QWidget&>(*this), false) {
  connect(this, &QComboBox::activated, this, [this] {
    if (BeginChange()) Commit();
  });
}

void TDBComboBox::ShowValue(const TField* field) {
  // findText gives -1 for a text that is not among the items, which clears the choice.
  setCurrentIndex(field == nullptr ? -1 : findText(FromEngineText(field->AsString())));
}

void TDBComboBox::WriteValue(TField& field) { SetFieldFromText(field, currentText()); }

// --- TDBLookupComboBox

TDBLookupComboBox::TDBLookupComboBox(QWidget* parent) : QComboBox(parent), TFieldControl(static_cast<QWidget&>(*this), false) {
  connect(this, &QComboBox::activated, this, [this] {
    if (BeginChange()) Commit();
  });
}

void TDBLookupComboBox::SetList(TDataSet* list, const std::string& key_field, const std::string& list_field) {
  list_ = list;
  key_field_ = key_field;
  list_field_ = list_field;
  ReloadList();
}

void TDBLookupComboBox::ReloadList() {
  // The former state is restored at the end, so a caller that had blocked the signals itself keeps
  // them blocked.
  const bool was_showing = signalsBlocked();
  blockSignals(true);
  clear();
  if (list_ != nullptr && list_->Active()) {
    // The list keeps its place.
    const TBookmark place = list_->GetBookmark();
    // Other controls on the list dataset must not follow the walk through its records; the
    // bookmark is restored before they are enabled again.
    list_->DisableControls();
    try {
      TField& key = list_->FieldByName(key_field_);
      TField& shown = list_->FieldByName(list_field_);
      for (list_->First(); !list_->Eof(); list_->Next())
        addItem(FromEngineText(shown.DisplayText()), FromEngineText(key.AsString()));
      if (!place.empty()) list_->GotoBookmark(place);
    } catch (const std::exception& error) {
      list_->EnableControls();
      blockSignals(was_showing);
      throw;
    }
    list_->EnableControls();
  }
  blockSignals(was_showing);
  // Refilling lost the choice, so the field's value is looked up among the new items.
  ShowValue(Field());
}

void TDBLookupComboBox::ShowValue(const TField* field) {
  // The key is stored as item data in the same text form, so the two compare as equal strings.
  setCurrentIndex(field == nullptr || field->IsNull() ? -1 : findData(FromEngineText(field->AsString())));
}

void TDBLookupComboBox::WriteValue(TField& field) {
  if (currentIndex() < 0)
    field.Clear();
  else
    SetFieldFromText(field, currentData().toString());
}

// --- TDBDateEdit

TDBDateEdit::TDBDateEdit(QWidget* parent) : QDateEdit(parent), TFieldControl(static_cast<QWidget&>(*this), true) {
  setCalendarPopup(true);
  // Qt shows this text in place of the minimum date, which stands for Null in ShowValue and
  // WriteValue.
  setSpecialValueText(" ");
  connect(this, &QDateEdit::dateChanged, this, [this] {
    // dateChanged also fires for the setDate in ShowValue; without the test, moving to another
    // record would start an edit.
    if (!Showing()) BeginChange();
  });
}

void TDBDateEdit::ShowValue(const TField* field) {
  if (field == nullptr || field->IsNull())
    setDate(minimumDate());
  else
    setDate(ToQDate(field->AsDateTime()));
}

void TDBDateEdit::WriteValue(TField& field) {
  if (date() == minimumDate())
    field.Clear();
  else
    field.SetAsDateTime(FromQDate(date()));
}

// --- TDBMemo

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent), TFieldControl(static_cast<QWidget&>(*this), false) {
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    // textChanged fires for setPlainText too, hence Showing(). Pending() lets only the first
    // keystroke begin the edit; the later ones just add to the pending text.
    if (!Showing() && !Pending()) BeginChange();
  });
}

void TDBMemo::ShowValue(const TField* field) {
  setPlainText(field == nullptr ? QString() : FromEngineText(field->AsString()));
}

void TDBMemo::WriteValue(TField& field) { SetFieldFromText(field, toPlainText()); }

}  // namespace tavrix
