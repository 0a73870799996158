// TFieldControl: what every control bound to one field shares. It owns the field data link,
// shows the field's value whenever the record or the field changes, puts the dataset into
// edit when the user starts changing the value (through the source's AutoEdit; a refusal,
// such as a record locked by another program, shows the engine's message and brings the
// field's value back), writes the pending change when the control is left or the dataset
// posts, and goes back to the field's value on Esc or when the dataset cancels.
#pragma once

#include <memory>
#include <string_view>

#include "engine/dataset/base/data_source.h"

class QObject;
class QWidget;

namespace tavrix {

class TField;

class TFieldControl {
 public:
  virtual ~TFieldControl();
  TFieldControl(const TFieldControl&) = delete;
  TFieldControl& operator=(const TFieldControl&) = delete;

  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetDataSource(TDataSource* source);
  const std::string& FieldName() const { return link_.FieldName(); }
  // Raises "Field '%s' not found" while the dataset is open without such a field.
  void SetFieldName(std::string_view name);
  TField* Field() const { return link_.Field(); }
  bool ReadOnly() const { return link_.ReadOnly(); }
  void SetReadOnly(bool on);
  // The value was changed in the control and not yet written to the field.
  bool Pending() const { return link_.IsModified(); }

 protected:
  // The control writes a pending change when it loses the focus, and on Enter when
  // `enter_writes`; Esc drops a pending change.
  TFieldControl(QWidget& widget, bool enter_writes);

  // Shows the field's value (`field` nullptr: no field, the control is emptied).
  virtual void ShowValue(const TField* field) = 0;
  // Writes the control's value into the field.
  virtual void WriteValue(TField& field) = 0;
  // Makes the control read-only or not.
  virtual void SetControlReadOnly(bool on) = 0;

  // The user changed the value: true when the dataset is editing; otherwise the field's value
  // is shown again.
  bool BeginChange();
  // Writes a pending change now; false (message shown, the value kept for another try) when
  // the field refuses it.
  bool Commit();
  // Drops a pending change and shows the field's value.
  void Revert();
  bool Editing() const { return link_.Editing(); }
  // True while the control shows a value: changes it reports are not the user's.
  bool Showing() const { return showing_; }

 private:
  void Show();
  void UpdateReadOnly();

  QWidget& widget_;
  TFieldDataLink link_;
  std::unique_ptr<QObject> keys_;
  bool showing_ = false;
  bool entering_edit_ = false;
};

}  // namespace tavrix
