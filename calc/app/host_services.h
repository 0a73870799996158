// What the Fennox window asks of the desktop: message boxes and opening a file. Tests
// install a scripted implementation so that nothing blocks or starts a program.
#pragma once

#include <QString>

class QWidget;

namespace fennox {

class TFennoxHostServices {
 public:
  virtual ~TFennoxHostServices() = default;
  virtual void Information(QWidget* parent, const QString& caption, const QString& text);
  virtual void Error(QWidget* parent, const QString& caption, const QString& text);
  // Opens a file with the desktop's opener; false when there is none to start.
  virtual bool OpenFile(const QString& path);
};

}  // namespace fennox
