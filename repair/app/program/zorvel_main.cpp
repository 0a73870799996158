// ZORVEL: checks and repairs the main program's four general tables in the DATA folder beside
// this program. It takes no command line.
#include <QApplication>
#include <QScreen>

#include "engine/dataset/dataset_library.h"
#include "repair/app/main_window.h"
#include "repair/app/termination_signals.h"
#include "repair/app/zorvel_application.h"
#include "repair/core/repair_data_module.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zorvel::SetUpZorvelApplication(app);
  tavrix::StartTavrixDatasets();
  int result = 0;
  {
    zorvel::TDM1 dm;
    zorvel::TFrmMain window(dm);
    if (QScreen* screen = QGuiApplication::primaryScreen())
      window.move(screen->availableGeometry().center() - window.rect().center());
    zorvel::CloseOnTerminationSignals(window);
    window.show();
    result = app.exec();
  }
  tavrix::StopTavrixDatasets();
  return result;
}
