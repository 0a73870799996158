// Installs the Qt side of the program's shared services: the message and input dialogs and the
// desktop's opener for addresses and folders. Called once by the program at start; tests install
// scripted services instead.
#pragma once

namespace pirlev {

// Opens addresses with the desktop's opener (xdg-open behind QDesktopServices); with no opener
// on the system the answer is "no application". Showing a file opens its folder.
void InstallQtDesktopOpener();
// The Qt message service and the desktop opener, for the life of the program.
void InstallQtServices();

}  // namespace pirlev
