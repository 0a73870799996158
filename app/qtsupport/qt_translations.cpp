/*
 * Loads the Turkish texts that ship with Qt into a translator owned by the application, which is
 * deleted at once if loading fails.
 */
#include "app/qtsupport/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tavrix {

bool InstallQtTurkishTexts(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  if (!translator->load("qtbase_tr", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace tavrix
