/*
 * Drives the message box and the input box by keys and clicks and checks the answers they return.
 * Both are modal and block the caller, so a WhenShown driver is set up first and acts from inside
 * the dialog's event loop. The first two tests run a dialog directly from a layout; the service
 * tests go through ShowMessageBox and ShowInputBox with a TQtMessageService installed for the
 * scope. Program texts are Windows-1254 bytes, while Qt's side is compared as QString.
 */
#include "app/core/qt/message_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "engine/os/win1254.h"

namespace pirlev {
namespace {

// The source literals are UTF-8 but the layouts take Windows-1254, so Turkish texts pass through
// here; plain ASCII is the same in both.
std::string W(const char *utf8) { return tavrix::Utf8ToWin1254(utf8); }

TMessageBoxLayout Layout(const char *letters, std::array<const char *, 3> custom = {"", "", ""}) {
  return LayoutMessageBox(W("Başlık"), W("Satır bir\r\rSatır iki"), 3, W(letters), false,
                          {W(custom[0]), W(custom[1]), W(custom[2])});
}

// Runs `press` on the modal dialog once it is shown; a dialog still open a few
// seconds later is closed with -99, so a key that fails to answer fails the
// test instead of blocking it.
class WhenShown {
 public:
  // Must be constructed before the call that opens the dialog, and must live until that call
  // returns. The press is tied to a member object, so a driver that is destroyed early takes its
  // pending press with it.
  explicit WhenShown(std::function<void(QWidget *)> press) {
    QTimer::singleShot(0, &press_timer_owner_, [press] {
      QWidget *modal = QApplication::activeModalWidget();
      ASSERT_NE(modal, nullptr);
      press(modal);
    });
    watchdog_.setSingleShot(true);
    QObject::connect(&watchdog_, &QTimer::timeout, [] {
      if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) dialog->done(-99);
    });
    // The count starts at construction, not when the dialog appears. The timer is a member and
    // dies with the driver, so it cannot close the dialog of a later case.
    watchdog_.start(5000);
  }

 private:
  QObject press_timer_owner_;
  QTimer watchdog_;
};

struct KeyCase {
  const char *Letters;
  std::vector<const char *> Captions;
  int Key;
  Qt::KeyboardModifiers Modifiers;
  int Result;
};

// Enter answers the first button, so HE gives 7 and EH gives 6. Escape depends on the set: 2 for
// TAMAM alone, 7 where there is a HAYIR, 3 for A. The letters A and İ show the same caption but
// answer 3 and 2, so the caption alone does not tell the result.
TEST(MessageDialog, EachButtonSetShowsItsButtonsAndAnswersItsKeys) {
  const KeyCase cases[] = {
      {"T", {"&TAMAM"}, Qt::Key_T, Qt::NoModifier, 1},
      {"T", {"&TAMAM"}, Qt::Key_Return, Qt::NoModifier, 1},
      {"T", {"&TAMAM"}, Qt::Key_Escape, Qt::NoModifier, 2},
      {"HE", {"&HAYIR", "&EVET"}, Qt::Key_E, Qt::NoModifier, 6},
      {"HE", {"&HAYIR", "&EVET"}, Qt::Key_H, Qt::NoModifier, 7},
      {"HE", {"&HAYIR", "&EVET"}, Qt::Key_Return, Qt::NoModifier, 7},
      {"HE", {"&HAYIR", "&EVET"}, Qt::Key_Escape, Qt::NoModifier, 7},
      {"HE", {"&HAYIR", "&EVET"}, Qt::Key_E, Qt::AltModifier, 6},
      {"EH", {"&EVET", "&HAYIR"}, Qt::Key_Return, Qt::NoModifier, 6},
      {"EH", {"&EVET", "&HAYIR"}, Qt::Key_H, Qt::NoModifier, 7},
      {"A", {"İ&PTAL"}, Qt::Key_P, Qt::NoModifier, 3},
      {"A", {"İ&PTAL"}, Qt::Key_Escape, Qt::NoModifier, 3},
      {"İ", {"İ&PTAL"}, Qt::Key_P, Qt::NoModifier, 2},
      {"TEH", {"&TAMAM", "&EVET", "&HAYIR"}, Qt::Key_E, Qt::NoModifier, 6},
      {"TEH", {"&TAMAM", "&EVET", "&HAYIR"}, Qt::Key_Escape, Qt::NoModifier, 7},
  };
  for (const KeyCase &c : cases) {
    TMessageDialog dialog(Layout(c.Letters));
    ASSERT_EQ(dialog.Buttons().size(), c.Captions.size());
    for (size_t i = 0; i < c.Captions.size(); ++i)
      EXPECT_EQ(dialog.Buttons()[i]->text(), QString::fromUtf8(c.Captions[i])) << c.Letters;
    EXPECT_TRUE(dialog.Buttons()[0]->isDefault());
    WhenShown driver([&](QWidget *modal) {
      // If the window was not made active there is no focus widget, and the key then goes to the
      // dialog itself.
      QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : modal;
      QTest::keyClick(target, static_cast<Qt::Key>(c.Key), c.Modifiers);
    });
    EXPECT_EQ(dialog.exec(), c.Result) << c.Letters << " key " << c.Key;
  }
}

TEST(MessageDialog, CustomCaptionClickAndLook) {
  TMessageDialog dialog(Layout("ET", {"KlasörüAç", "", ""}));
  ASSERT_EQ(dialog.Buttons().size(), 2u);
  // A custom text replaces only the caption: the button still answers as its letter E, with 6. The
  // second button got an empty custom text and keeps its standard caption.
  EXPECT_EQ(dialog.Buttons()[0]->text(), QString::fromUtf8("KlasörüAç"));
  EXPECT_EQ(dialog.Buttons()[1]->text(), "&TAMAM");
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Başlık"));
  auto *text = dialog.findChild<QLabel *>("text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text(), QString::fromUtf8("Satır bir\n\nSatır iki"));
  EXPECT_TRUE(text->font().bold());
  EXPECT_NE(dialog.findChild<QLabel *>("icon"), nullptr);
  WhenShown driver([&](QWidget *) { dialog.Buttons()[0]->click(); });
  EXPECT_EQ(dialog.exec(), 6);

  // The fifth argument is true here and the text is not bold; the Layout helper passes false and
  // gets bold text.
  TMessageDialog plain(LayoutMessageBox("C", "x", 4, "T", true, {}));
  EXPECT_EQ(plain.findChild<QLabel *>("icon"), nullptr);  // kind 4: no icon
  EXPECT_FALSE(plain.findChild<QLabel *>("text")->font().bold());
}

TEST(MessageDialog, TheQtServiceAnswersShowMessageBox) {
  TQtMessageService service;
  TMessageServiceScope scope(service);
  {
    WhenShown driver([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_E); });
    EXPECT_EQ(ShowMessageBox("ONAYLAYINIZ", W("Silinsin mi?"), 3, "HE"), mrYes);
  }
  {
    WhenShown driver([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
    EXPECT_EQ(ShowMessageBox("ONAYLAYINIZ", W("Silinsin mi?"), 3, "HE"), mrNo);
  }
}

TEST(InputDialog, TrimmedStartPasswordEchoConfirmAndCancel) {
  TQtMessageService service;
  TMessageServiceScope scope(service);
  std::string value = W("  eski değer ");
  {
    WhenShown driver([](QWidget *modal) {
      auto *edit = modal->findChild<QLineEdit *>();
      ASSERT_NE(edit, nullptr);
      EXPECT_EQ(edit->text(), QString::fromUtf8("eski değer"));
      EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
      edit->clear();
      edit->insert(QString::fromUtf8("Şule"));  // QTest types ASCII only
      QTest::keyClicks(edit, " Ak");
      QTest::keyClick(edit, Qt::Key_Return);
    });
    // The value goes in as the start text and comes back as the typed text, converted to
    // Windows-1254 again.
    EXPECT_TRUE(ShowInputBox("Ad", W("Adınız"), "TAMAM", W("VAZGEÇ"), value));
    EXPECT_EQ(value, W("Şule Ak"));
  }

  value = "   ";
  {
    WhenShown driver([](QWidget *modal) {
      auto *edit = modal->findChild<QLineEdit *>();
      EXPECT_EQ(edit->text(), "");
      EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
      QTest::keyClicks(edit, "gizli");
      EXPECT_EQ(edit->displayText(), "*****");
      QTest::keyClick(edit, Qt::Key_Escape);
    });
    EXPECT_FALSE(ShowInputBox("Parola", "Parola", "TAMAM", W("VAZGEÇ"), value, true));
    // Cancel leaves the caller's string untouched: it keeps its three blanks although the edit
    // showed the trimmed, empty text.
    EXPECT_EQ(value, "   ");
  }

  TInputDialog dialog(LayoutInputBox("C", "P", "&Kaydet", W("&İptal"), "x", false));
  EXPECT_EQ(dialog.OkButton()->text(), "&Kaydet");
  EXPECT_EQ(dialog.CancelButton()->text(), QString::fromUtf8("&İptal"));
}

}  // namespace
}  // namespace pirlev
