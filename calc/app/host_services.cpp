#include "calc/app/host_services.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

namespace fennox {
namespace {

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text) {
  QMessageBox box(icon, caption, text, QMessageBox::NoButton, parent);
  box.addButton("TAMAM", QMessageBox::AcceptRole);
  box.exec();
}

}  // namespace

void TFennoxHostServices::Information(QWidget* parent, const QString& caption, const QString& text) {
  ShowBox(parent, QMessageBox::Information, caption, text);
}

void TFennoxHostServices::Error(QWidget* parent, const QString& caption, const QString& text) {
  ShowBox(parent, QMessageBox::Critical, caption, text);
}

void TFennoxHostServices::OpenFile(QWidget* owner, const QString& path, std::function<void()> failed) {
  const QString opener = QStandardPaths::findExecutable("xdg-open");
  if (opener.isEmpty()) {
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) failed();
    return;
  }
  // The desktop's opener tells by its exit status whether a program took the file, so it is
  // watched, not detached. It outlives a closed window (and the program it starts is never
  // stopped); its answer then goes nowhere.
  auto* process = new QProcess;
  const QPointer<QWidget> window(owner);
  auto answer = [process, window, failed](bool ok) {
    if (!ok && window) failed();
    process->deleteLater();
  };
  QObject::connect(process, &QProcess::finished, process, [answer](int code, QProcess::ExitStatus status) {
    answer(status == QProcess::NormalExit && code == 0);
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [answer](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) answer(false);
  });
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  process->start(opener, {path});
}

}  // namespace fennox
