// Morvanix: the barcode label program. Command line: none, or exactly four arguments
// (barcode text, kind 0 EAN-8 or 1 EAN-13, upper caption, lower caption).
#include <QApplication>
#include <QScreen>

#include "app/qtsupport/qt_translations.h"
#include "barcode/app/main_window.h"
#include "barcode/app/sheet_printing.h"

int main(int argc, char** argv) {
  // The arguments are the label's alone: Qt sees only the program's name, so a caption such
  // as "-reverse" or "-platform" is neither taken nor acted on.
  const QStringList arguments = morvanix::CommandLineArguments(argc, argv);
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QApplication::setApplicationName(morvanix::kProgramTitle);
  tavrix::InstallQtTurkishTexts(app);
  auto* window = new morvanix::TFrmMain(QString(), arguments);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->adjustSize();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    window->move(screen->availableGeometry().center() - window->rect().center());
  window->show();
  return app.exec();
}
