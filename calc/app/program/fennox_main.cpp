// Fennox: the tape calculator. It takes no command line.
#include <QApplication>
#include <QScreen>

#include "calc/app/fennox_application.h"
#include "calc/app/main_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  fennox::SetUpFennoxApplication(app);
  // Lives on the heap because WA_DeleteOnClose makes Qt delete it. Its first showEvent centres it
  // again, this time with the frame counted.
  auto* window = new fennox::TFrmMain();
  window->setAttribute(Qt::WA_DeleteOnClose);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    window->move(area.center() - window->rect().center());
  }
  window->show();
  return app.exec();
}
