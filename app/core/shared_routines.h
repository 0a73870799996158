// Small routines that many windows call: the names of kinds used by reports, the message sound,
// opening an internet address, showing a file in the file manager and the version message.
// What the desktop does (playing a sound, opening an address or a folder) goes through
// replaceable hooks, so tests start nothing.
#pragma once

#include <functional>
#include <string>

namespace pirlev {

// Kinds 1..17 give the upper-case name of the transaction kind (from `kind_name`, which the
// kind table provides), 80 "GELİR", 81 "GİDER", others "".
std::string GetIslemTurName(int kind, const std::function<std::string(int)>& kind_name);
std::string GetCariTuruName(int side);   // 1 "BORC İŞLEMİ", 2 "ALACAK ISLEMI"
std::string GetButceTuruName(int side);  // 1 "Bütçe GELİR (+)", 2 "Bütçe GİDER (-)"
std::string GetOdemeTuruName(int type);  // 1 "NAKİT", 2 "KREDİ KARTI", 3 "HAVALE", 4 "DİĞER"

// Plays a sound file asynchronously; errors are ignored. No player is installed by default,
// so the sound is silent until the program installs one.
void SetSoundPlayer(std::function<void(const std::string& path)> player);
// The file in the program folder ("Mesaj.wav" when `file_name` is empty), when it exists.
void PlayMesajSound(const std::string& file_name = {});

// The desktop's opener.
enum class TOpenResult { Opened, NoApplication, Failed };
struct TDesktopOpener {
  std::function<TOpenResult(const std::string& url)> OpenUrl;
  std::function<bool(const std::string& file)> ShowInFolder;
};
void SetDesktopOpener(TDesktopOpener opener);

// True when the address was opened; otherwise a message names the address and returns false.
bool OpenUrl(const std::string& address);
// False only when the file manager could not be started.
bool ShowInExplorer(const std::string& file);
// The version message; on EVET the version-check page is opened. True when it was opened.
bool ShowVersiyonBilgisi();

inline constexpr const char* kVersionCheckUrl = "https://www.kelvora.com.tr/pirlevpro/surum";

}  // namespace pirlev

namespace pirlev {

// The folder picker's start folder: the given folder trimmed, or "" (the dialog's own default)
// when that is empty or no existing folder. Paths are UTF-8 file-system names.
std::string FolderPickerStart(const std::string& start_folder);
// The OK button's caption (Windows-1254): trimmed, "Klasörü Seç" when empty.
std::string FolderPickerOkCaption(const std::string& caption);

}  // namespace pirlev
