/*
 * Registers the Qt message service and an opener that hands addresses and folders to
 * QDesktopServices.
 */
#include "app/core/qt/desktop_services.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include "app/core/qt/message_dialogs.h"
#include "app/core/shared_routines.h"

namespace pirlev {

void InstallQtDesktopOpener() {
  TDesktopOpener opener;
  opener.OpenUrl = [](const std::string& url) {
    // Looked up first because openUrl returns only a bool, which cannot tell a missing opener from
    // a failed one.
    if (QStandardPaths::findExecutable("xdg-open").isEmpty()) return TOpenResult::NoApplication;
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url))) ? TOpenResult::Opened : TOpenResult::Failed;
  };
  opener.ShowInFolder = [](const std::string& file) {
    const QString folder = QFileInfo(QString::fromStdString(file)).absolutePath();
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
  };
  SetDesktopOpener(std::move(opener));
}

void InstallQtServices() {
  // Static because its address is handed over and must stay valid after the return.
  static TQtMessageService service;
  SetMessageService(&service);
  InstallQtDesktopOpener();
}

}  // namespace pirlev
