// Enter as Tab in the program's forms: a form installs the filter on itself and on its edits,
// and Enter (or, in the Ctrl form, Ctrl+Enter) moves the focus to the next control in tab order
// instead of reaching the control. Without the Ctrl the Ctrl form lets Enter pass unchanged.
#pragma once

#include <QObject>

class QAbstractButton;
class QKeyEvent;
class QWidget;

namespace pirlev {

// Moves the focus from the form's focused control to the next enabled, visible control that
// takes focus by Tab. True when the focus moved.
bool MoveFocusToNextControl(QWidget* form);

// The key handlers of the forms' key-down events: true when the key was Enter and was consumed
// (the focus then moved), false when it passes on unchanged.
bool EnterKeyToNextControl(QKeyEvent* event, QWidget* form);
bool CtrlEnterKeyToNextControl(QKeyEvent* event, QWidget* form);

class TEnterKeyFilter : public QObject {
  Q_OBJECT
 public:
  TEnterKeyFilter(QWidget* form, bool ctrl_only);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* form_;
  bool ctrl_only_;
};

// Enter on the focused button presses it, as Space does. The forms keep no default button, so
// Enter in their other controls presses none.
void PressOnEnter(QAbstractButton* button);

}  // namespace pirlev
