/*
 * Checks that the start-up routine names the application and puts Turkish text on Qt's own
 * standard buttons.
 */
#include <gtest/gtest.h>

#include <QPushButton>
#include <QApplication>
#include <QDialogButtonBox>

#include "calc/app/fennox_application.h"

namespace fennox {
namespace {

TEST(FennoxApplication, NamesAndQtTextsInTurkish) {
  // What the program's start does before its window opens.
  SetUpFennoxApplication(*qApp);
  EXPECT_EQ(QApplication::applicationName(), "Fennox");
  EXPECT_EQ(QApplication::applicationDisplayName(), "Kelvora Hesap Makinası");
  // Standard buttons get their text when they are created, so the box has to come after the set-up
  // call.
  QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "İptal");
  EXPECT_EQ(buttons.button(QDialogButtonBox::Save)->text(), "Kaydet");
}

}  // namespace
}  // namespace fennox
