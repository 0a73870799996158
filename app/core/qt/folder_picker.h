// The folder picker of the backup window, the report export and the transfer from the
// pre-release version: a folders-only dialog over the active window.
#pragma once

#include <QFileDialog>
#include <functional>
#include <string>

namespace pirlev {

// Sets up the dialog: folders only, existing paths, the title, the OK caption (trimmed,
// "Klasörü Seç" when empty) and the start folder (the dialog's default when it is blank or
// missing). Texts are Windows-1254; the start folder is a UTF-8 path.
void SetUpFolderDialog(QFileDialog& dialog, const std::string& start_folder, const std::string& title,
                       const std::string& ok_caption);

// Shows the picker modally; `folder` receives the chosen folder (UTF-8 path) or "" when none was
// chosen. `before_exec` lets tests reach the dialog.
void SelectFolderDlg(const std::string& start_folder, const std::string& title, std::string& folder,
                     const std::string& ok_caption, const std::function<void(QFileDialog&)>& before_exec = {});

}  // namespace pirlev
