// Qt's own texts (dialog buttons, file and print dialogs, context menus) in Turkish, as
// the rest of the programs speak: the translations Qt ships for qtbase.
#pragma once

class QCoreApplication;

namespace tavrix {

// Installs Qt's Turkish translations on `app`; false when they are not installed on this
// system (Qt's texts then stay English).
bool InstallQtTurkishTexts(QCoreApplication& app);

}  // namespace tavrix
