#include <gtest/gtest.h>

#include <QPushButton>
#include <QApplication>
#include <QDialogButtonBox>

#include "app/qtsupport/qt_translations.h"

namespace tavrix {
namespace {

TEST(QtTexts, DialogButtonsAndDialogsAreTurkish) {
  // Qt's own buttons, file and print dialogs then speak Turkish like the rest of the program.
  ASSERT_TRUE(InstallQtTurkishTexts(*QCoreApplication::instance()));
  QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Save | QDialogButtonBox::Yes);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "İptal");
  EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text(), "Kaydet");
  EXPECT_EQ(buttons.button(QDialogButtonBox::Yes)->text(), "&Evet");
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), "Dosya a&dı:");
  EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print"), "Yazdır");
}

}  // namespace
}  // namespace tavrix
