/*
 * Checks an event filter that turns Enter into a move to the next control, with a plain form and
 * one that needs Ctrl. Each test shows a small window, installs the filter on its edits, sends
 * keys and reads where the focus went.
 */
#include "app/core/qt/form_keys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace pirlev {
namespace {

// A form with three edits and a label between them; the second edit is disabled.
struct Form {
  QWidget window;
  QLineEdit* first = new QLineEdit(&window);
  QLabel* label = new QLabel("x", &window);
  QLineEdit* disabled = new QLineEdit(&window);
  QLineEdit* last = new QLineEdit(&window);
  Form() {
    auto* layout = new QVBoxLayout(&window);
    for (QWidget* w : std::initializer_list<QWidget*>{first, label, disabled, last}) layout->addWidget(w);
    disabled->setEnabled(false);
    window.show();
    window.activateWindow();
    // The focus checks need an active window; merely being shown is not enough for
    // QApplication::focusWidget().
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    first->setFocus();
  }
};

// From the first edit Enter lands on the last, passing the label, which takes no focus by default,
// and the disabled edit.
TEST(EnterKeys, EnterMovesToTheNextControlThatTakesFocus) {
  Form form;
  for (QLineEdit* edit : {form.first, form.last}) edit->installEventFilter(new TEnterKeyFilter(&form.window, false));
  ASSERT_EQ(QApplication::focusWidget(), form.first);
  QTest::keyClick(form.first, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), form.last);
  QTest::keyClick(form.last, Qt::Key_A);  // other keys reach the edit
  EXPECT_EQ(form.last->text(), "a");
  QTest::keyClick(form.last, Qt::Key_Enter);
  EXPECT_EQ(QApplication::focusWidget(), form.first);  // round the tab order
}

TEST(EnterKeys, CtrlFormMovesOnlyWithCtrl) {
  Form form;
  form.first->installEventFilter(new TEnterKeyFilter(&form.window, true));
  bool returned = false;
  // QLineEdit emits returnPressed only if the key reaches it, which shows that the filter let
  // plain Enter through.
  QObject::connect(form.first, &QLineEdit::returnPressed, [&] { returned = true; });
  QTest::keyClick(form.first, Qt::Key_Return);
  EXPECT_TRUE(returned);  // passed on unchanged
  EXPECT_EQ(QApplication::focusWidget(), form.first);
  QTest::keyClick(form.first, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), form.last);
}

}  // namespace
}  // namespace pirlev
