/*
 * Sets the application's internal and display names, then installs Qt's Turkish texts on the given
 * QApplication object.
 */
#include "calc/app/fennox_application.h"

#include <QApplication>

#include "app/qtsupport/qt_translations.h"

namespace fennox {

void SetUpFennoxApplication(QApplication& app) {
  QApplication::setApplicationName("Fennox");
  QApplication::setApplicationDisplayName("Kelvora Hesap Makinası");
  tavrix::InstallQtTurkishTexts(app);
}

}  // namespace fennox
