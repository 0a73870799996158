/*
 * Gives the already constructed application its internal name and display name, then installs
 * Turkish texts for Qt.
 */
#include "repair/app/zorvel_application.h"

#include <QApplication>

#include "app/qtsupport/qt_translations.h"

namespace zorvel {

void SetUpZorvelApplication(QApplication& app) {
  QApplication::setApplicationName("ZORVEL");
  QApplication::setApplicationDisplayName("Pirlev Dosya Bakım ve Onarım Modülü");
  tavrix::InstallQtTurkishTexts(app);
}

}  // namespace zorvel
