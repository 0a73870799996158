/*
 * Gives the program's forms their common wording and their way out to the desktop. Numeric codes
 * become Turkish names in Windows-1254, with an empty string for an unknown code. Sound and
 * desktop actions go through functions that are installed at run time and kept in static holders;
 * until one is installed, a sound is skipped and an opening fails with an answer, not a crash.
 */
#include "app/core/shared_routines.h"

#include <exception>
#include <filesystem>

#include "app/core/message_box.h"
#include "app/core/program_folders.h"
#include "app/core/program_settings.h"
#include "engine/lib/text_utils.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

constexpr char kCR = '\r';

std::string Cp(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }
// Two carriage returns end the line and leave an empty one, which separates the paragraphs of a
// box.
std::string TwoBreaks() { return std::string(2, kCR); }

// A static inside the function is built on first use, so a player can be set even while other
// statics are still being built.
std::function<void(const std::string&)>& SoundPlayer() {
  static std::function<void(const std::string&)> player;
  return player;
}

TDesktopOpener& Opener() {
  static TDesktopOpener opener;
  return opener;
}

std::string TryInBrowser() {
  return Cp("Yukarıdaki internet adresini bir internet tarayıcısında adres olarak yazıp açmayı deneyebilirsiniz.");
}

}  // namespace

std::string GetIslemTurName(int kind, const std::function<std::string(int)>& kind_name) {
  // Kinds 1 to 17 are named by the caller's function, and without one the name is empty; 80 and 81
  // are fixed here, and 18, for example, has no name.
  if (kind >= 1 && kind <= 17) return kind_name ? kind_name(kind) : std::string();
  if (kind == 80) return Cp("GELİR");
  if (kind == 81) return Cp("GİDER");
  return {};
}

std::string GetCariTuruName(int side) {
  if (side == 1) return Cp("BORC İŞLEMİ");
  if (side == 2) return "ALACAK ISLEMI";
  return {};
}

std::string GetButceTuruName(int side) {
  if (side == 1) return Cp("Bütçe GELİR (+)");
  if (side == 2) return Cp("Bütçe GİDER (-)");
  return {};
}

std::string GetOdemeTuruName(int type) {
  switch (type) {
    case 1:
      return Cp("NAKİT");
    case 2:
      return Cp("KREDİ KARTI");
    case 3:
      return "HAVALE";
    case 4:
      return Cp("DİĞER");
    default:
      return {};
  }
}

void SetSoundPlayer(std::function<void(const std::string& path)> player) { SoundPlayer() = std::move(player); }

void PlayMesajSound(const std::string& file_name) {
  try {
    // The name is joined straight onto the program folder, so that folder must end in a separator.
    const std::string path = GetProgramDir() + (file_name.empty() ? std::string("Mesaj.wav") : file_name);
    std::error_code ec;
    // A missing file or player is passed over quietly, and the catch below drops every exception,
    // so a sound can never stop the work that asked for it.
    if (SoundPlayer() && std::filesystem::is_regular_file(path, ec)) SoundPlayer()(path);
  } catch (...) {
  }
}

void SetDesktopOpener(TDesktopOpener opener) { Opener() = std::move(opener); }

// Returns true only when the opener reports success. The other outcomes show a box with the
// address, so the user can copy it into a browser by hand, and return false.
bool OpenUrl(const std::string& address) {
  const std::string shown = Cp("İnternet adresi : ") + address + TwoBreaks();
  try {
    const TOpenResult result =
        Opener().OpenUrl ? Opener().OpenUrl(tavrix::Win1254ToUtf8(address)) : TOpenResult::NoApplication;
    if (result == TOpenResult::Opened) return true;
    if (result == TOpenResult::NoApplication)
      ShowMessageBox("Uygulama Yok",
                     Cp("Sisteminizde internet adreslerini açabilecek varsayılan bir uygulama bulunmuyor.") +
                         TwoBreaks() + shown + TryInBrowser(),
                     0, "T", true);
    else
      ShowMessageBox(
          Cp("Hata Oluştu"),
          Cp("İnternet adresi varsayılan internet tarayıcısında açılamıyor.") + TwoBreaks() + shown + TryInBrowser(), 0,
          "T");
  } catch (const std::exception& e) {
    ShowMessageBox(Cp("Hata Oluştu"),
                   Cp("İnternet adresini varsayılan tarayıcınızda açma işlemi başarısız oldu.") + TwoBreaks() + shown +
                       "Mesaj : " + tavrix::Utf8ToWin1254(e.what()) + TwoBreaks() + TryInBrowser(),
                   1, "T");
  }
  return false;
}

// Unlike OpenUrl it shows no box: a missing opener, a refusal and an exception all come back as
// false, and telling the user is left to the caller.
bool ShowInExplorer(const std::string& file) {
  try {
    return Opener().ShowInFolder && Opener().ShowInFolder(tavrix::Win1254ToUtf8(file));
  } catch (...) {
    return false;
  }
}

bool ShowVersiyonBilgisi() {
  const TGlobalRec& g = GlobalRec();
  const std::string text =
      "Kelvora Pirlev Pro" + TwoBreaks() + "Versiyon : " + std::to_string(g.VersionYear) + TwoBreaks() +
      Cp("Geliştirme No : ") + std::to_string(g.BuildNo) + TwoBreaks() + Cp("Yayınlanma Tarihi : ") + g.ReleaseDate +
      TwoBreaks() +
      Cp("Daha güncel sürüm olup olmadığını öğrenmek için \"Versiyon Kontrol ve Güncelleme Sayfasının\" "
         "internet tarayıcınızla açılmasını ister misiniz?");
  // False covers both a user who declines and a page that could not be opened; in the second case
  // OpenUrl has already shown why.
  if (ShowMessageBox("Pirlev Versiyon Bilgisi", text, 2, "EH") != mrYes) return false;
  return OpenUrl(kVersionCheckUrl);
}

}  // namespace pirlev

namespace pirlev {

// Returns the trimmed folder when it exists, otherwise an empty string. The error_code form makes
// a path that cannot be examined count as missing and not throw.
std::string FolderPickerStart(const std::string& start_folder) {
  const std::string folder = tavrix::TrimBlanks(start_folder);
  std::error_code ec;
  return !folder.empty() && std::filesystem::is_directory(folder, ec) ? folder : std::string();
}

std::string FolderPickerOkCaption(const std::string& caption) {
  const std::string trimmed = tavrix::TrimBlanks(caption);
  // A caption of blanks alone also gets the default text, so the button is never left without one.
  return trimmed.empty() ? tavrix::Utf8ToWin1254("Klasörü Seç") : trimmed;
}

}  // namespace pirlev
