/*
 * Checks how a start folder and a button caption are cleaned up, and what a folder dialog hands
 * back when accepted or rejected. SelectFolderDlg passes its dialog to a callback before showing
 * it; the callback turns off the system's own dialog, checks the texts and queues the answer on a
 * zero timer.
 */
#include "app/core/qt/folder_picker.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTimer>
#include <filesystem>

#include "app/core/shared_routines.h"
#include "engine/os/win1254.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

TEST(FolderPicker, StartFolderAndCaptionRules) {
  tavrix::testing::TempFolder temp;
  EXPECT_EQ(FolderPickerStart("  " + temp.Path() + " "), temp.Path());
  EXPECT_EQ(FolderPickerStart(temp.File("missing")), "");
  EXPECT_EQ(FolderPickerStart("   "), "");
  tavrix::testing::WriteWholeFile(temp.File("file"), "x");
  EXPECT_EQ(FolderPickerStart(temp.File("file")), "");
  EXPECT_EQ(tavrix::Win1254ToUtf8(FolderPickerOkCaption("  ")), "Klasörü Seç");
  EXPECT_EQ(FolderPickerOkCaption(" Yedekle "), "Yedekle");
}

TEST(FolderPicker, DialogChoosesAFolderOrNothing) {
  tavrix::testing::TempFolder temp;
  std::filesystem::create_directories(temp.File("Yedek"));
  std::string folder = "old";
  SelectFolderDlg(temp.File("Yedek"), tavrix::Utf8ToWin1254("Yedek klasörü"), folder, "", [&](QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Yedek klasörü"));
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), QString::fromUtf8("Klasörü Seç"));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::Directory);
    // QFileDialog declares accept() protected, so it is called through QDialog, where it is
    // public; being virtual, it still runs the file dialog's own version.
    QTimer::singleShot(0, &dialog, [&dialog] { static_cast<QDialog&>(dialog).accept(); });
  });
  EXPECT_EQ(std::filesystem::path(folder), std::filesystem::path(temp.File("Yedek")));

  SelectFolderDlg(temp.File("missing"), "T", folder, "Tamam", [&](QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), "Tamam");
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.reject(); });
  });
  // Cancelling empties the result: folder still held the path chosen in the first call.
  EXPECT_EQ(folder, "");
}

}  // namespace
}  // namespace pirlev
