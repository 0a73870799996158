// What the Fennox window asks of the desktop: message boxes and opening a file. Tests
// install a scripted implementation so that nothing blocks or starts a program.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace fennox {

class TFennoxHostServices {
 public:
  virtual ~TFennoxHostServices() = default;
  virtual void Information(QWidget* parent, const QString& caption, const QString& text);
  virtual void Error(QWidget* parent, const QString& caption, const QString& text);
  // Opens a file with the desktop's opener and runs `failed` when there is none to start or
  // it finds no program for the file (later, once the opener has finished; not when `owner`
  // is gone by then).
  virtual void OpenFile(QWidget* owner, const QString& path, std::function<void()> failed);
};

}  // namespace fennox
