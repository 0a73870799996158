// The small windows, the editor dialog, the message box, and what the windows look like:
// every text whole, nothing clipped. Screenshots land in the build folder
// (morvanix-screens/) for people to look at.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "barcode/app/barcode_editor.h"
#include "barcode/app/main_window.h"
#include "barcode/app/small_windows.h"
#include "barcode/app/tests/app_test_helpers.h"
#include "barcode/control/barcode_control.h"

namespace morvanix {
namespace {

using testing::ProgramFolders;
using testing::ScriptedMessages;

// Creates the folder on demand and returns its path. QPixmap::save does not create missing
// folders, so without mkpath the screenshot checks would fail on a fresh build; mkpath also
// succeeds when the folder already exists.
QString ScreenFolder() {
  const QString folder = QString(TAVRIX_BIN_DIR) + "/../morvanix-screens";
  QDir().mkpath(folder);
  return folder;
}

// Every label, button and check box shows its whole text: it is at least as large as it
// asks to be (a group box's title likewise).
void ExpectNothingClipped(QWidget& top) {
  for (QWidget* w : top.findChildren<QWidget*>()) {
    // Skips widgets that would stay hidden even with the top window shown, such as those on a tab
    // page that is not current; their geometry may never have been laid out.
    if (!w->isVisibleTo(&top)) continue;
    QString text;
    if (auto* label = qobject_cast<QLabel*>(w)) {
      // A wrapping label trades width for height and a scaled picture shrinks to fit, so a minimum
      // size hint says nothing about clipping for either.
      if (label->wordWrap() || label->hasScaledContents()) continue;
      text = label->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      text = button->text();
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      text = group->title();
      // The 20 pixels leave room for the frame around the title: a title 80 pixels wide needs a
      // box of at least 100.
      const int needed = group->fontMetrics().horizontalAdvance(text) + 20;
      EXPECT_GE(group->width(), needed) << text.toStdString();
      continue;
    } else {
      continue;
    }
    // Buttons with only an icon and labels still empty have no text to clip.
    if (text.isEmpty()) continue;
    EXPECT_GE(w->width(), w->minimumSizeHint().width()) << text.toStdString();
    EXPECT_GE(w->height(), w->minimumSizeHint().height()) << text.toStdString();
  }
}

class SmallWindows : public ::testing::Test {
 protected:
  ProgramFolders folders_;
  ScriptedMessages messages_;
};

TEST_F(SmallWindows, ScreenshotsOfTheMainWindowChooserAndPreview) {
  TFrmMain window(folders_.Program(), {"869014301497", "1", "ÜST", "ALT"});
  window.adjustSize();
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ExpectNothingClipped(window);
  EXPECT_TRUE(window.grab().save(ScreenFolder() + "/main-window.png"));

  // RunDialog stands in for the modal run: the hook shows the dialog, inspects it and returns the
  // result code a user would have caused. It has to be set before the click that opens the dialog,
  // and each assignment replaces the previous hook.
  window.RunDialog = [](QDialog& dialog) {
    dialog.show();
    // EXPECT rather than ASSERT, because ASSERT expands to a bare return and this lambda returns
    // an int.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* chooser = qobject_cast<TFrmSablon*>(&dialog);
    chooser->Lb1->setCurrentRow(10);
    ExpectNothingClipped(dialog);
    EXPECT_TRUE(dialog.grab().save(ScreenFolder() + "/template-choice.png"));
    return int(QDialog::Rejected);
  };
  window.SablonClick();

  window.RunDialog = [](QDialog& dialog) {
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(dialog.grab().save(ScreenFolder() + "/preview.png"));
    return int(QDialog::Accepted);
  };
  window.BtnOnizleClick();

  window.RunDialog = [](QDialog& dialog) {
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ExpectNothingClipped(dialog);
    EXPECT_TRUE(dialog.grab().save(ScreenFolder() + "/font-window.png"));
    return int(QDialog::Accepted);
  };
  window.BtnFontAyarClick();

  window.RunDialog = [](QDialog& dialog) {
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ExpectNothingClipped(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Morvanix Hakkında");
    return int(QDialog::Accepted);
  };
  window.AboutClick();
}

TEST_F(SmallWindows, TemplateChooserAnswersMinusOneUnlessChosen) {
  TFrmSablon chooser;
  EXPECT_EQ(chooser.Chosen(), -1);
  EXPECT_EQ(chooser.Lb1->currentRow(), 0);
  EXPECT_EQ(chooser.LbKagit->text(), "Kağıt Boyutu  A4 dikey");
  chooser.Lb1->setCurrentRow(56);
  EXPECT_EQ(chooser.LbKagit->text(), "Kağıt Boyutu  A4 yatay");
  // Selecting a row is not choosing it: with row 56 current, rejecting still leaves -1, and only
  // the click on BtnSec records the row.
  chooser.reject();
  EXPECT_EQ(chooser.Chosen(), -1);
  chooser.BtnSec->click();
  EXPECT_EQ(chooser.Chosen(), 56);
}

TEST_F(SmallWindows, MessageBoxButtonsInTheirOrder) {
  // An empty routine brings up the real dialog; the call hands back the scripted one, which must
  // be put back at the end.
  TMessageRoutine scripted = SetMessageRoutine({});  // the real dialog
  struct Case {
    QString set;
    QStringList captions;
    int press;
    int result;
  };
  // The letters of the set give the buttons from left to right, and press is an index in that
  // order. The result follows the button, not its place: EVET gives 6 both as button 0 of "EH" and
  // as button 1 of "HE".
  const Case cases[] = {{"T", {"TAMAM"}, 0, 1},
                        {"Tİ", {"TAMAM", "İPTAL"}, 1, 2},
                        {"İT", {"İPTAL", "TAMAM"}, 1, 1},
                        {"EH", {"EVET", "HAYIR"}, 0, 6},
                        {"HE", {"HAYIR", "EVET"}, 1, 6},
                        {"HE", {"HAYIR", "EVET"}, 0, 7}};
  for (const Case& c : cases) {
    QStringList seen;
    // ShowMessageBox blocks until the box closes, so the click is queued first; the zero timer
    // fires inside the box's own event loop, when the box is the active modal widget.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
      // findChildren returns the buttons in object tree order, so they are sorted by x to compare
      // what the user sees from left to right.
      std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
      for (QPushButton* b : buttons) seen << b->text();
      // Each \r becomes a line break, so two in a row leave an empty line.
      EXPECT_EQ(box->text(), "satır 1\n\nsatır 2");
      buttons[c.press]->click();
    });
    EXPECT_EQ(ShowMessageBox("Başlık", "satır 1\r\rsatır 2", miQuestion, c.set), c.result) << c.set.toStdString();
    EXPECT_EQ(seen, c.captions) << c.set.toStdString();
  }
  SetMessageRoutine(scripted);
}

// Escape never confirms a question: it answers HAYIR or İPTAL, and TAMAM only when that is the
// one button.
TEST_F(SmallWindows, MessageBoxEscapeDeclines) {
  TMessageRoutine scripted = SetMessageRoutine({});
  // Both orders of each pair are tried, so the answer to Escape cannot depend on which button
  // comes first.
  const std::pair<QString, int> cases[] = {{"T", 1}, {"Tİ", 2}, {"İT", 2}, {"EH", 7}, {"HE", 7}};
  for (const auto& [set, result] : cases) {
    QTimer::singleShot(0, [] {
      QWidget* box = QApplication::activeModalWidget();
      ASSERT_NE(box, nullptr);
      QTest::keyClick(box, Qt::Key_Escape);
    });
    EXPECT_EQ(ShowMessageBox("ONAYLAYINIZ", "Onaylıyor musunuz?", miQuestion, set), result) << set.toStdString();
  }
  SetMessageRoutine(scripted);
}

TEST_F(SmallWindows, EditorCopiesEveryGroupToTheTarget) {
  TEan target;
  target.resize(240, 100);
  UseEditorOnDoubleClick(target);
  target.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
  QTest::mouseDClick(&target, Qt::LeftButton);
  TEANSetupFmt* editor = nullptr;
  // The double click gives no pointer to the editor, so it is looked up among the top-level
  // windows; the visibility test passes over any hidden one.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* e = qobject_cast<TEANSetupFmt*>(w); e && e->isVisible()) editor = e;
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->windowTitle(), "Morvanix - barcode settings");
  EXPECT_EQ(editor->Target(), &target);
  EXPECT_EQ(editor->CBTyp->currentIndex(), int(target.TypBarCode()));
  EXPECT_EQ(editor->Code->toPlainText().toStdString(), target.BarCode());
  // The array counts from 0 and the captions from 1, so Mask[49] is digit 50.
  EXPECT_EQ(editor->Mask[49]->text(), "50. Digit");
  EXPECT_TRUE(editor->Mask[0]->isChecked());
  EXPECT_EQ(editor->WidthBox->value(), 240);

  editor->CBTyp->setCurrentIndex(bcCode128);  // the preview follows at once
  EXPECT_EQ(editor->Preview()->TypBarCode(), bcCode128);
  EXPECT_FALSE(editor->AddUp->isVisible());
  // Edits reach only the preview until BtnApply or BtnOk is clicked, so the target keeps its old
  // type here.
  EXPECT_EQ(target.TypBarCode(), bcEan13);
  editor->Code->setPlainText("MORVANIX-1");
  editor->Mask[0]->setChecked(false);
  editor->Upper.Visible->setChecked(true);
  editor->Upper.Text->setText("Üst");
  editor->Upper.Center->setChecked(true);
  editor->LinesColour->setCurrentIndex(4);  // Navy
  editor->Cols->setText("x");               // not a number: 5
  editor->BtnApply->click();
  EXPECT_EQ(target.TypBarCode(), bcCode128);
  EXPECT_EQ(target.BarCode(), "MORVANIX-1");
  // Unticking Mask[0] puts a space in the first mask position while the second keeps its
  // underscore. LabelMaskFree counts from 1, so position 1 is this same digit.
  EXPECT_EQ(target.Settings().LabelMask.substr(0, 2), " _");
  EXPECT_FALSE(target.LabelMaskFree(1));
  EXPECT_TRUE(target.Settings().Caption.Visible);
  EXPECT_EQ(target.Settings().Caption.Alignment, TCaptionAlignment::Center);
  EXPECT_EQ(target.Settings().LinesColor, 0x000080u);
  EXPECT_EQ(target.Settings().PDF417.Cols, 5);

  // "User color" takes the colour chosen in the colour dialog.
  editor->AskColour = [](TColor& colour) {
    colour = 0x123456;
    return true;
  };
  editor->BackColour->setCurrentIndex(16);
  // QComboBox emits activated only when a user picks an entry, not on setCurrentIndex, so the test
  // emits it to reach AskColour.
  emit editor->BackColour->activated(16);
  editor->BtnOk->click();
  EXPECT_EQ(target.Settings().BackgroundColor, 0x123456u);
  // Runs the events left queued by closing the editor while target still exists.
  QApplication::processEvents();
}

TEST_F(SmallWindows, EditorWithoutATargetChangesNothing) {
  TEANSetupFmt editor;
  // With no target set, Apply has to cope with a null pointer.
  editor.Apply();
  EXPECT_EQ(editor.Target(), nullptr);
  // The print page's layout line: A4 with the defaults gives 3 columns and 9 rows.
  EXPECT_EQ(editor.LayoutLine->text(), "Cols : 3,  Rows:9");
  // The count is columns times rows: 3 x 9 = 27.
  EXPECT_EQ(editor.PrintCount->text(), "27");
}

}  // namespace
}  // namespace morvanix
