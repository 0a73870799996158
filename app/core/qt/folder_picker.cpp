/*
 * Configures a folders-only file dialog, runs it and returns its first selected path.
 */
#include "app/core/qt/folder_picker.h"

#include <QApplication>

#include "app/core/qt/message_dialogs.h"
#include "app/core/shared_routines.h"

namespace pirlev {

void SetUpFolderDialog(QFileDialog& dialog, const std::string& start_folder, const std::string& title,
                       const std::string& ok_caption) {
  dialog.setWindowTitle(ToQString(title));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setLabelText(QFileDialog::Accept, ToQString(FolderPickerOkCaption(ok_caption)));
  const std::string start = FolderPickerStart(start_folder);
  // With an empty start the dialog keeps its own default folder.
  if (!start.empty()) {
    dialog.setDirectory(QString::fromStdString(start));
    dialog.selectFile(QString::fromStdString(start));
  }
}

void SelectFolderDlg(const std::string& start_folder, const std::string& title, std::string& folder,
                     const std::string& ok_caption, const std::function<void(QFileDialog&)>& before_exec) {
  // Cleared first, so a cancelled dialog leaves "" and not the caller's earlier value.
  folder.clear();
  QFileDialog dialog(QApplication::activeWindow());
  SetUpFolderDialog(dialog, start_folder, title, ok_caption);
  // Runs after the set-up and before the dialog opens, so the callback sees the final settings and
  // can still change them.
  if (before_exec) before_exec(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  folder = dialog.selectedFiles().front().toStdString();
}

}  // namespace pirlev
