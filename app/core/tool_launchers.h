// Starting the sibling programs from their fixed subfolders of the program folder: the
// barcode label program (Barkod/Morvanix) and the tape calculator (Fennox/Fennox). A program
// is started detached from an argument list, never through a shell, so no argument can change
// what runs. A missing program is told to the user through the message service.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pirlev {

// Starts `path` with `arguments` (argv[1..]) detached; throws std::system_error when it cannot
// be started. Replaceable for tests.
using TProgramStarter = std::function<void(const std::string& path, const std::vector<std::string>& arguments)>;
void SetProgramStarter(TProgramStarter starter);
// The default starter: posix_spawn into a session of its own with only the standard
// descriptors inherited; the child is reaped in the background.
void SpawnDetached(const std::string& path, const std::vector<std::string>& arguments);

std::string BarkodToolPath();       // program folder + "Barkod/Morvanix"
std::string HesapMakinasiPath();    // program folder + "Fennox/Fennox"

// Starts the barcode program: none, or four arguments (barcode, "0" EAN-8 or "1" EAN-13, upper
// caption, price), each one argument as it stands. True when it was started.
bool RunBarkodTool(const std::vector<std::string>& arguments = {});
// Starts the calculator without arguments. True when it was started.
bool RunHesapMakinasi();

}  // namespace pirlev
