/*
 * Binds a widget to one dataset field through link_ and its callbacks, leaving the display and
 * writing of the value to the derived control's ShowValue and WriteValue. A user's change enters
 * through BeginChange, which puts the dataset into edit and marks the link modified; Commit then
 * writes it and Revert drops it. An event filter on the widget calls these two from the keyboard
 * and the focus. Two flags keep the directions apart: showing_ while a value goes to the control,
 * entering_edit_ while an edit begins.
 */
#include "app/data/field_control.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>
#include <exception>
#include <functional>
#include <utility>

#include "app/data/field_text.h"
#include "engine/dataset/base/dataset.h"
#include "engine/dataset/base/field.h"

namespace tavrix {

namespace {

// Esc, Enter and the focus leaving, seen before the control handles them.
class TControlKeys : public QObject {
 public:
  TControlKeys(bool enter_writes, std::function<bool()> pending, std::function<void()> revert,
               std::function<void()> commit)
      : enter_writes_(enter_writes), pending_(std::move(pending)), revert_(std::move(revert)), commit_(std::move(commit)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) {
      commit_();
    } else if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Esc is swallowed just when there is a change to drop; otherwise it goes on, for example to
      // close a dialog around the control.
      if (key == Qt::Key_Escape && pending_()) {
        revert_();
        return true;
      }
      // Enter is still passed on to the control, whatever the commit answers.
      if (enter_writes_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) commit_();
    }
    return false;
  }

 private:
  bool enter_writes_;
  std::function<bool()> pending_;
  std::function<void()> revert_, commit_;
};

}  // namespace

TFieldControl::TFieldControl(QWidget& widget, bool enter_writes)
    : widget_(widget),
      keys_(std::make_unique<TControlKeys>(
          enter_writes, [this] { return link_.IsModified(); }, [this] { Revert(); }, [this] { Commit(); })) {
  widget_.installEventFilter(keys_.get());
  link_.OnDataChange = [this](TFieldDataLink&) { Show(); };
  link_.OnActiveChange = [this](TFieldDataLink&) { UpdateReadOnly(); };
  link_.OnEditingChange = [this](TFieldDataLink&) {
    UpdateReadOnly();
    // Leaving edit shows the field's display form again.
    if (!link_.Editing()) Show();
  };
  link_.OnUpdateData = [this](TFieldDataLink& link) { WriteValue(*link.Field()); };
}

TFieldControl::~TFieldControl() = default;

void TFieldControl::SetDataSource(TDataSource* source) {
  link_.SetDataSource(source);
  UpdateReadOnly();
  Show();
}

void TFieldControl::SetFieldName(std::string_view name) {
  link_.SetFieldName(name);
  UpdateReadOnly();
  Show();
}

void TFieldControl::SetReadOnly(bool on) {
  link_.SetReadOnly(on);
  UpdateReadOnly();
}

void TFieldControl::UpdateReadOnly() {
  TField* field = link_.Field();
  // With AutoEdit off the control opens only while the dataset is already editing, which is why
  // OnEditingChange calls this too.
  SetControlReadOnly(field == nullptr || link_.ReadOnly() || !link_.CanModify() ||
                     (!link_.Editing() && link_.DataSource() != nullptr && !link_.DataSource()->AutoEdit()));
}

void TFieldControl::Show() {
  // The record read again as the edit begins leaves what the user typed.
  if (entering_edit_) return;
  showing_ = true;
  ShowValue(link_.Active() ? link_.Field() : nullptr);
  showing_ = false;
}

bool TFieldControl::BeginChange() {
  if (link_.Field() == nullptr) return false;
  bool editing = false;
  entering_edit_ = true;
  try {
    editing = link_.Edit();
  } catch (const std::exception& error) {
    // Cleared before the message: a warning box runs its own event loop, and a value arriving
    // meanwhile has to be shown.
    entering_edit_ = false;
    ShowDataError(&widget_, error);
  }
  entering_edit_ = false;
  // After a refusal the control still holds what the user typed. Show puts the field's value back,
  // and would return early if entering_edit_ were still set.
  if (!editing) {
    Show();
    return false;
  }
  link_.Modified();
  return true;
}

bool TFieldControl::Commit() {
  // Nothing to write counts as success.
  if (!link_.IsModified() || link_.Field() == nullptr) return true;
  try {
    link_.UpdateRecord();
  } catch (const std::exception& error) {
    ShowDataError(&widget_, error);
    // The text stays for the user to mend; it is still to be written.
    link_.Modified();
    return false;
  }
  return true;
}

void TFieldControl::Revert() { link_.Reset(); }

}  // namespace tavrix
