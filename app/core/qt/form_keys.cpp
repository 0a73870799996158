/*
 * Turns Enter into a focus move or a button press through event filters. TEnterKeyFilter passes
 * key presses to one of two handlers, which both end in MoveFocusToNextControl. Each filter is a
 * child of the form or button it serves and is deleted with it.
 */
#include "app/core/qt/form_keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace pirlev {
namespace {

bool IsEnter(const QKeyEvent* event) { return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter; }

class TPressOnEnterFilter : public QObject {
 public:
  explicit TPressOnEnterFilter(QAbstractButton* button) : QObject(button), button_(button) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != button_ || event->type() != QEvent::KeyPress || !IsEnter(static_cast<QKeyEvent*>(event)))
      return QObject::eventFilter(watched, event);
    button_->click();
    return true;
  }

 private:
  QAbstractButton* button_;
};

// ClickFocus alone fails the mask; StrongFocus contains the Tab bit and passes.
bool TakesTabFocus(const QWidget* w) {
  return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && w->isVisible();
}

}  // namespace

// The focus chain is a ring, so the walk ends when it is back at its start. If the focus is
// outside the form, it starts from the form itself.
bool MoveFocusToNextControl(QWidget* form) {
  QWidget* current = QApplication::focusWidget();
  if (!current || !form->isAncestorOf(current)) current = form;
  for (QWidget* next = current->nextInFocusChain(); next && next != current; next = next->nextInFocusChain()) {
    if (next != form && form->isAncestorOf(next) && TakesTabFocus(next)) {
      next->setFocus(Qt::TabFocusReason);
      return true;
    }
  }
  return false;
}

// Enter is consumed even when no control could take the focus.
bool EnterKeyToNextControl(QKeyEvent* event, QWidget* form) {
  if (!IsEnter(event)) return false;
  event->accept();
  MoveFocusToNextControl(form);
  return true;
}

// Other modifiers beside Ctrl do not matter: Ctrl+Shift+Enter moves the focus too.
bool CtrlEnterKeyToNextControl(QKeyEvent* event, QWidget* form) {
  if (!(event->modifiers() & Qt::ControlModifier)) return false;
  return EnterKeyToNextControl(event, form);
}

TEnterKeyFilter::TEnterKeyFilter(QWidget* form, bool ctrl_only) : QObject(form), form_(form), ctrl_only_(ctrl_only) {}

bool TEnterKeyFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  return ctrl_only_ ? CtrlEnterKeyToNextControl(key, form_) : EnterKeyToNextControl(key, form_);
}

void PressOnEnter(QAbstractButton* button) { button->installEventFilter(new TPressOnEnterFilter(button)); }

}  // namespace pirlev
