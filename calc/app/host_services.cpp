#include "calc/app/host_services.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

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

bool TFennoxHostServices::OpenFile(const QString& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace fennox
