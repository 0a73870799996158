/*
 * Keeps the program's settings in the AyarRec() and GlobalRec() records and moves them to and from
 * settings files. ReadAyarlar puts in defaults first and lays the file's values over them, so a
 * value that is missing keeps its default. The field tables drive reading, writing and resetting,
 * and the writer mark of a field decides which save function stores it. Single values go through
 * Ayar_DegerOku and Ayar_DegerYaz, which find their file from a key path. Writes pass through
 * UpdateSettings, which locks, loads, changes and saves. GlobalRec().ClientMode must be right
 * before ReadAyarlar runs, because two defaults are taken from it.
 */
#include "app/core/program_settings.h"

#include <charconv>
#include <variant>

#include "app/core/message_box.h"
#include "app/core/program_folders.h"
#include "app/core/settings_store.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/settings_location.h"
#include "engine/lib/text_utils.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

constexpr char kCR = '\r';
// Text scrambled with one value can only be restored with the same value, so changing it makes
// stored text unreadable.
constexpr uint8_t kSmsScrambleConstant = 0xB5;

// Message texts are put together in Windows-1254, so literals with Turkish letters pass through
// here. Plain ASCII literals have the same bytes in both encodings and can be used directly.
std::string Cp(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

// Who writes a value of the settings key.
enum class TWriter { Settings, Randevu, Elsewhere };

using TMember = std::variant<int32_t TAyarRec::*, bool TAyarRec::*, std::string TAyarRec::*, double TAyarRec::*>;

// One value of the settings key: its name in the file, the record member it belongs to and who
// saves it. The member's type picks the stored form: int32_t and bool as integers, strings as
// text, double as eight binary bytes. A new setting needs a row in the table below to be read,
// saved and reset.
struct TField {
  const char* Name;
  TMember Member;
  TWriter Writer;
};

// The values of the settings key in their reading order.
const TField kFields[] = {
    {"cari_gosterim", &TAyarRec::cari_gosterim, TWriter::Elsewhere},
    {"StokSidePanel", &TAyarRec::StokSidePanel, TWriter::Settings},
    {"CariSidePanel", &TAyarRec::CariSidePanel, TWriter::Settings},
    {"TelefonSidePanel", &TAyarRec::TelefonSidePanel, TWriter::Settings},
    {"CariJokerliArama", &TAyarRec::CariJokerliArama, TWriter::Settings},
    {"RehberJokerliArama", &TAyarRec::RehberJokerliArama, TWriter::Settings},
    {"CloseToTray", &TAyarRec::CloseToTray, TWriter::Settings},
    {"Tray_Animate", &TAyarRec::Tray_Animate, TWriter::Settings},
    {"Tray_Hint", &TAyarRec::Tray_Hint, TWriter::Settings},
    {"TakvimVisible", &TAyarRec::TakvimVisible, TWriter::Settings},
    {"TakvimRelation", &TAyarRec::TakvimRelation, TWriter::Settings},
    {"PromptOnExit", &TAyarRec::PromptOnExit, TWriter::Settings},
    {"OtoYedekAl", &TAyarRec::OtoYedekAl, TWriter::Settings},
    {"OtoYedekSor", &TAyarRec::OtoYedekSor, TWriter::Settings},
    {"ParaBicimi", &TAyarRec::ParaBicimi, TWriter::Settings},
    {"TarihAyiraci", &TAyarRec::TarihAyiraci, TWriter::Settings},
    {"OtomatikUyariGunu", &TAyarRec::OtomatikUyariGunu, TWriter::Settings},
    {"OtomatikUyariSound", &TAyarRec::OtomatikUyariSound, TWriter::Settings},
    {"FarkliDonemSor", &TAyarRec::FarkliDonemSor, TWriter::Settings},
    {"Gurup_Kapali", &TAyarRec::Gurup_Kapali, TWriter::Settings},
    {"KurSitesi", &TAyarRec::KurSitesi, TWriter::Settings},
    {"KurTimeOut", &TAyarRec::KurTimeOut, TWriter::Settings},
    {"GunlukKurGetir", &TAyarRec::GunlukKurGetir, TWriter::Settings},
    {"AlisKurlariGoster", &TAyarRec::AlisKurlariGoster, TWriter::Settings},
    {"AcilisEkrani", &TAyarRec::AcilisEkrani, TWriter::Settings},
    {"CariHizli", &TAyarRec::CariHizli, TWriter::Settings},
    {"CariIslemHizli", &TAyarRec::CariIslemHizli, TWriter::Settings},
    {"KasaHizli", &TAyarRec::KasaHizli, TWriter::Settings},
    {"Mail_Clientid", &TAyarRec::Mail_Clientid, TWriter::Settings},
    {"Mail_Outlookpath", &TAyarRec::Mail_Outlookpath, TWriter::Settings},
    {"Mail_Thunderbirdpath", &TAyarRec::Mail_Thunderbirdpath, TWriter::Settings},
    {"Mail_BackupEmail", &TAyarRec::Mail_Backupemail, TWriter::Settings},
    {"JAIndex1", &TAyarRec::JAIndex1, TWriter::Elsewhere},
    {"JAIndex2", &TAyarRec::JAIndex2, TWriter::Elsewhere},
    {"LastUserNo", &TAyarRec::LastUserNo, TWriter::Elsewhere},
    {"EKS_Baslikturu", &TAyarRec::EKS_Baslikturu, TWriter::Elsewhere},
    {"EKS_Detayli", &TAyarRec::EKS_Detayli, TWriter::Elsewhere},
    {"CariSecimSira", &TAyarRec::CariSecimSira, TWriter::Elsewhere},
    {"IslemViewSira", &TAyarRec::IslemViewSira, TWriter::Elsewhere},
    {"ButceViewSira", &TAyarRec::ButceViewSira, TWriter::Elsewhere},
    {"PIRLEVDIZIN", &TAyarRec::PIRLEVDIZIN, TWriter::Elsewhere},
    {"DefEkbelge", &TAyarRec::DefEkbelge, TWriter::Settings},
    {"TelDefKategori", &TAyarRec::TelDefKategori, TWriter::Settings},
    {"TelDefIl", &TAyarRec::TelDefIl, TWriter::Settings},
    {"TelDefUlke", &TAyarRec::TelDefUlke, TWriter::Settings},
    {"CariDefGurup", &TAyarRec::CariDefGurup, TWriter::Settings},
    {"CariDefIl", &TAyarRec::CariDefIl, TWriter::Settings},
    {"CariDefUlke", &TAyarRec::CariDefUlke, TWriter::Settings},
    {"Rnd_DefaultView", &TAyarRec::Rnd_DefaultView, TWriter::Randevu},
    {"Rnd_WorkStart", &TAyarRec::Rnd_WorkStart, TWriter::Randevu},
    {"Rnd_WorkFinish", &TAyarRec::Rnd_WorkFinish, TWriter::Randevu},
    {"Rnd_Interval", &TAyarRec::Rnd_Interval, TWriter::Randevu},
    {"Rnd_TakvimBoyut", &TAyarRec::Rnd_TakvimBoyut, TWriter::Randevu},
    {"Rnd_TakvimSolda", &TAyarRec::Rnd_TakvimSolda, TWriter::Randevu},
    {"Rnd_GMonday", &TAyarRec::Rnd_GMonday, TWriter::Randevu},
    {"Rnd_GTuesday", &TAyarRec::Rnd_GTuesday, TWriter::Randevu},
    {"Rnd_GWednesday", &TAyarRec::Rnd_GWednesday, TWriter::Randevu},
    {"Rnd_GThursday", &TAyarRec::Rnd_GThursday, TWriter::Randevu},
    {"Rnd_GFriday", &TAyarRec::Rnd_GFriday, TWriter::Randevu},
    {"Rnd_GSaturday", &TAyarRec::Rnd_GSaturday, TWriter::Randevu},
    {"Rnd_GSunday", &TAyarRec::Rnd_GSunday, TWriter::Randevu},
    {"Rnd_OnlyWorkHours", &TAyarRec::Rnd_OnlyWorkHours, TWriter::Randevu},
    {"Rnd_AllowCakisan", &TAyarRec::Rnd_AllowCakisan, TWriter::Randevu},
    {"Rnd_RenksizDokum", &TAyarRec::Rnd_RenksizDokum, TWriter::Randevu},
    {"Rnd_AutoRefresh", &TAyarRec::Rnd_AutoRefresh, TWriter::Randevu},
    {"Rnd_UyariSound", &TAyarRec::Rnd_UyariSound, TWriter::Randevu},
    {"Rnd_ARInterval", &TAyarRec::Rnd_ARInterval, TWriter::Randevu},
    {"Rnd_MaxVisibleAllDay", &TAyarRec::Rnd_MaxVisibleAllDay, TWriter::Randevu},
    {"Rnd_ResourcesPerPage", &TAyarRec::Rnd_ResourcesPerPage, TWriter::Randevu},
};

// The colour counterpart of TField. It needs neither variant nor writer mark, because its members
// are all int32_t and are saved together with the Settings group.
struct TColorField {
  const char* Name;
  int32_t TRenkAyar::*Member;
};

const TColorField kColorFields[] = {
    {"Rnk_EditAktif", &TRenkAyar::EditAktif},
    {"Rnk_EditPasif", &TRenkAyar::EditPasif},
    {"Rnk_ContentOdd", &TRenkAyar::ContentOdd},
    {"Rnk_ContentEven", &TRenkAyar::ContentEven},
    {"Rnk_Borc", &TRenkAyar::Borc},
    {"Rnk_Alacak", &TRenkAyar::Alacak},
    {"Rnk_Selected", &TRenkAyar::Selected},
    {"Rnk_NotSelected", &TRenkAyar::NotSelected},
    {"Rnk_Group", &TRenkAyar::Group},
    {"Rnk_GroupByBox", &TRenkAyar::GroupByBox},
    {"Rnk_Footer", &TRenkAyar::Footer},
    {"Rnk_Background", &TRenkAyar::Background},
    {"Rnk_IncSearch", &TRenkAyar::IncSearch},
    {"Rnk_InfoBk", &TRenkAyar::InfoBk},
    {"Rnk_FontSize", &TRenkAyar::FontSize},
    {"Rnk_FontColor", &TRenkAyar::FontColor},
};

// Highest grid tag that has a flag. Tags count from 1, so tag 27 belongs to index 26 of
// GridNoSavedLayout.
constexpr int kGridViewTags = 27;

// Empty until SetDefaultColorCapture installs a function; as long as it is empty, ReadAyarlar
// leaves DefaultRenkler as it stands.
std::function<TRenkAyar()>& ColorCapture() {
  static std::function<TRenkAyar()> capture;
  return capture;
}

// The file and the key below its root for a key path (empty: the settings key). Paths below the
// program's root share its file; any other root ("Software\A\B") has a file of its own.
struct TKeyLocation {
  std::string File;
  std::string Key;
};

// Turns a registry root into a relative file path: "Software\A\B" becomes "A/B". The leading
// "Software\" is dropped in any letter case, but only when something follows it.
std::string BelowSoftware(std::string_view root) {
  std::string path(root);
  if (path.size() > 9 && tavrix::SameTextAscii(std::string_view(path).substr(0, 9), "Software\\")) path.erase(0, 9);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// Splits a registry-style path into the file that holds it and the key inside that file. With the
// root "Software\A\B", the path "\Software\A\B\C" loses its leading backslash and gives the file
// for "A/B" and the key "C".
TKeyLocation Locate(const std::string& key_path) {
  std::string path = key_path.empty() ? GlobalRec().AyarKey : key_path;
  while (!path.empty() && path.front() == '\\') path.erase(0, 1);
  const std::string& root = GlobalRec().RegRoot;
  // The root must end at a backslash or at the end of the path, so "Software\A\BC" is not taken
  // for a key below "Software\A\B". A path equal to the root gives an empty key; the min keeps the
  // start from passing the end of the string, where substr would throw.
  if (path.size() >= root.size() && tavrix::SameTextAscii(std::string_view(path).substr(0, root.size()), root) &&
      (path.size() == root.size() || path[root.size()] == '\\'))
    return {tavrix::RegistryIniPath(BelowSoftware(root)), path.substr(std::min(path.size(), root.size() + 1))};
  size_t cut = 0;
  // Looks for the third backslash, which ends a foreign root. In "Software\X\Y\Z" the cut moves
  // from 8 to 10 to 12, so the file comes from "Software\X\Y" and the key is "Z". With fewer than
  // three, the whole path names the file and the key is empty.
  for (int level = 0; level < 3 && cut != std::string::npos; ++level) cut = path.find('\\', cut == 0 ? 0 : cut + 1);
  if (cut == std::string::npos) return {tavrix::RegistryIniPath(BelowSoftware(path)), ""};
  return {tavrix::RegistryIniPath(BelowSoftware(path.substr(0, cut))), path.substr(cut + 1)};
}

TKeyLocation AyarLocation() { return Locate({}); }

void ReportReadProblems(const TSettingsFile& file) {
  std::string text =
      Cp("Ayar dosyasındaki bazı bilgiler okunamadı. Bu bilgiler için varsayılan değerler "
         "kullanılacak; okunabilen ayarlar aynen korunuyor.");
  text += std::string(2, kCR) + "Dosya : " + tavrix::Utf8ToWin1254(file.Path()) + std::string(2, kCR);
  // Keeps the message box short: with 13 problems the first ten are listed and a last line gives
  // the remaining 3 as a number.
  constexpr size_t kListed = 10;
  const std::vector<std::string>& problems = file.Problems();
  for (size_t i = 0; i < problems.size() && i < kListed; ++i) text += problems[i] + kCR;
  if (problems.size() > kListed)
    text += Cp("... ve ") + std::to_string(problems.size() - kListed) + Cp(" sorun daha") + kCR;
  // Removes the carriage return that ends the last line.
  text.pop_back();
  ShowMessageBox("AYARLAR", text, 0, "T", true);
}

// The path is converted to match the rest of the message, while `error` is added as it is and so
// has to arrive in Windows-1254.
void ReportSaveFailure(const TSettingsFile& file, const std::string& error) {
  std::string text = Cp("Ayarlar dosyaya yazılamadı; yapılan değişiklikler sonraki açılışlarda hatırlanmayacak.");
  text +=
      std::string(2, kCR) + "Dosya : " + tavrix::Utf8ToWin1254(file.Path()) + std::string(2, kCR) + "Mesaj : " + error;
  ShowMessageBox(Cp("AYARLAR KAYDEDİLEMEDİ"), text, 0, "T", true);
}

// Loads the file of `location`, lets `change` write into it and saves it. A file that exists but
// cannot be read is never written over. False, after telling the user, when nothing was saved.
bool UpdateSettings(const TKeyLocation& location, const std::function<void(TSettingsFile&)>& change) {
  // Taken before the load and held until the function returns, so that loading, changing and
  // saving all happen under one lock.
  TSettingsWriteLock lock(location.File);
  TSettingsFile file(location.File);
  if (!file.Load()) {
    ReportSaveFailure(file, Cp("Dosya okunamadığı için üzerine yazılmadı"));
    return false;
  }
  change(file);
  std::string error;
  if (file.Save(&error)) return true;
  ReportSaveFailure(file, error);
  return false;
}

// The stored form of a double, eight little-endian bytes whatever the machine's own order.
// ReadDouble is its counterpart.
std::vector<uint8_t> DoubleBytes(double value) {
  std::vector<uint8_t> bytes(8);
  tavrix::StoreLEDouble(bytes.data(), value);
  return bytes;
}

std::optional<double> ReadDouble(const TSettingsFile& file, const std::string& key, std::string_view name) {
  const std::optional<std::vector<uint8_t>> bytes = file.ReadBinary(key, name);
  // Any other length counts as a missing value; the load below reads exactly eight bytes.
  if (!bytes || bytes->size() != 8) return std::nullopt;
  return tavrix::LoadLEDouble(bytes->data());
}

// Changes the member only when the file yields a value, so the caller must have set the default
// beforehand. The lambda is compiled once for each member type in TMember, and the `if constexpr`
// chain picks the matching read.
void ReadField(const TSettingsFile& file, const std::string& key, const TField& field, TAyarRec& rec) {
  std::visit(
      [&](auto member) {
        using T = std::remove_reference_t<decltype(rec.*member)>;
        if constexpr (std::is_same_v<T, int32_t>) {
          if (auto v = file.ReadInteger(key, field.Name)) rec.*member = *v;
        } else if constexpr (std::is_same_v<T, bool>) {
          // Written as 0 or 1, but any number other than 0 is read as true.
          if (auto v = file.ReadInteger(key, field.Name)) rec.*member = *v != 0;
        } else if constexpr (std::is_same_v<T, std::string>) {
          if (auto v = file.ReadString(key, field.Name)) rec.*member = *v;
        } else {
          if (auto v = ReadDouble(file, key, field.Name)) rec.*member = *v;
        }
      },
      field.Member);
}

// The mirror of ReadField: both must choose the same stored form for a type, or a saved value
// would not be found again. The last branch takes whatever is not int32_t, bool or string, which
// today is only double.
void WriteField(TSettingsFile& file, const std::string& key, const TField& field, const TAyarRec& rec) {
  std::visit(
      [&](auto member) {
        using T = std::remove_cvref_t<decltype(rec.*member)>;
        if constexpr (std::is_same_v<T, int32_t>) {
          file.WriteInteger(key, field.Name, rec.*member);
        } else if constexpr (std::is_same_v<T, bool>) {
          file.WriteInteger(key, field.Name, rec.*member ? 1 : 0);
        } else if constexpr (std::is_same_v<T, std::string>) {
          file.WriteString(key, field.Name, rec.*member);
        } else {
          file.WriteBinary(key, field.Name, DoubleBytes(rec.*member));
        }
      },
      field.Member);
}

// Saves one group of fields. The file is loaded first and only rows with a matching mark are
// replaced, so values of the other groups stay as they are in the file, even if AyarRec() holds
// something else. Rows marked Elsewhere are not saved from here; they are written one at a time by
// name.
bool WriteFields(TWriter writer, bool with_colors) {
  const TKeyLocation location = AyarLocation();
  return UpdateSettings(location, [&](TSettingsFile& file) {
    file.CreateKey(location.Key);
    for (const TField& field : kFields)
      if (field.Writer == writer) WriteField(file, location.Key, field, AyarRec());
    if (with_colors)
      for (const TColorField& color : kColorFields)
        file.WriteInteger(location.Key, color.Name, AyarRec().Renkler.*color.Member);
  });
}

void ReadShortcutsAndLayouts(const TSettingsFile& file, const std::string& key, TAyarRec& rec) {
  rec.CariShortCutCount = 0;
  for (size_t i = 0; i < rec.CariShortCut.size(); ++i) {
    const std::optional<int32_t> slot = file.ReadInteger(key, "CariShortCut" + std::to_string(i));
    // A missing number or one outside 1 to 25 becomes 0, which means unused. The count therefore
    // equals the number of nonzero entries, not the position of the last one.
    rec.CariShortCut[i] = slot && *slot >= 1 && *slot <= 25 ? *slot : 0;
    if (rec.CariShortCut[i] != 0) ++rec.CariShortCutCount;
  }
}

void ReadGridLayoutFlags(const TSettingsFile& file, TAyarRec& rec) {
  // Assumes no saved layout for any grid; each subkey found then clears the flag of its tag.
  rec.GridNoSavedLayout.fill(true);
  // Only the key part is used below, on the file the caller has loaded, so GridKey has to lie in
  // the same file as the settings key.
  const TKeyLocation grid = Locate(GlobalRec().GridKey);
  for (const std::string& name : file.SubKeyNames(grid.Key)) {
    int tag = 0;
    const auto [ptr, ec] = std::from_chars(name.data(), name.data() + name.size(), tag);
    // The whole name must be a number in range: "5" clears index 4, while "5a", "0" and "28" are
    // ignored, as is a number too large for an int.
    if (ec == std::errc() && ptr == name.data() + name.size() && tag >= 1 && tag <= kGridViewTags)
      rec.GridNoSavedLayout[tag - 1] = false;
  }
}

}  // namespace

TGlobalRec::TGlobalRec() : ReleaseDate(Cp("04 Aralık 2024")) {}

// One shared record, built on the first call and alive until the program ends. Callers change it
// in place; nothing reaches the file until one of the write functions runs.
TAyarRec& AyarRec() {
  static TAyarRec rec;
  return rec;
}

TGlobalRec& GlobalRec() {
  static TGlobalRec rec;
  return rec;
}

void SetDefaultColorCapture(std::function<TRenkAyar()> capture) { ColorCapture() = std::move(capture); }

// Resets only the rows marked Randevu, and only in memory. The defaults are whatever a newly built
// TAyarRec holds, so a default is changed in that type and not here.
void SetRandevuAyarlarDefaults() {
  TAyarRec& rec = AyarRec();
  const TAyarRec fresh;
  for (const TField& field : kFields) {
    if (field.Writer != TWriter::Randevu) continue;
    std::visit([&](auto member) { rec.*member = fresh.*member; }, field.Member);
  }
}

void SetAyarlarDefaults() {
  TAyarRec& rec = AyarRec();
  const TAyarRec fresh;
  for (const TField& field : kFields) std::visit([&](auto member) { rec.*member = fresh.*member; }, field.Member);
  // Has to follow the table loop, which sets these two flags as well and would overwrite them.
  // Both start out equal to ClientMode.
  rec.CariJokerliArama = rec.RehberJokerliArama = GlobalRec().ClientMode;
  rec.Renkler = GlobalRec().DefaultRenkler;
  rec.CariShortCut.fill(0);
  rec.CariShortCutCount = 0;
  rec.GridNoSavedLayout.fill(true);
  // Only the mark is cleared; the other members of each entry keep their earlier content.
  for (TMetinAyarRec& metin : rec.MetinAyar) metin.Stored = false;
}

// An empty name resets all forms; otherwise the name is compared without regard to letter case,
// and an unknown one changes nothing. Only the Stored and Maximized members are touched.
void ResetFormSizeDefaults(std::string_view form_name) {
  for (size_t i = 0; i < kFormCount; ++i) {
    if (!form_name.empty() && !tavrix::SameTextAscii(kFormNames[i], form_name)) continue;
    AyarRec().Forms[i].Stored = false;
    AyarRec().Forms[i].Maximized = FormMaximizedByDefault(i);
  }
}

bool ReadAyarlar() {
  // Must come before SetAyarlarDefaults, which copies DefaultRenkler into the settings.
  if (ColorCapture()) GlobalRec().DefaultRenkler = ColorCapture()();
  SetAyarlarDefaults();
  ResetFormSizeDefaults();
  TAyarRec& rec = AyarRec();
  const TKeyLocation location = AyarLocation();
  TSettingsFile file(location.File);
  // The result is not used: the key test below decides whether values are read, and noted problems
  // are shown at the end. Until then the defaults set above are in place.
  file.Load();
  if (file.KeyExists(location.Key)) {
    const std::string& key = location.Key;
    for (size_t i = 0; i < kFormCount; ++i) {
      // Bytes that FromBytes does not accept leave the form's default as it is.
      const auto bytes = file.ReadBinary(key, kFormNames[i]);
      if (bytes)
        if (auto form = TFormSizeRec::FromBytes(*bytes)) rec.Forms[i] = *form;
    }
    for (size_t i = 0; i < rec.MetinAyar.size(); ++i) {
      // The stored names count from 1, so index 0 is read from "METINAYAR1".
      const auto bytes = file.ReadBinary(key, "METINAYAR" + std::to_string(i + 1));
      if (bytes)
        if (auto metin = TMetinAyarRec::FromBytes(*bytes)) rec.MetinAyar[i] = *metin;
    }
    // Runs before the range check on DefEkbelge, which needs the value from the file.
    for (const TField& field : kFields) ReadField(file, key, field, rec);
    // Falls back to 0 in memory only; the file keeps its number until the Settings group is saved.
    if (rec.DefEkbelge < 0 || rec.DefEkbelge > 4) rec.DefEkbelge = 0;
    for (const TColorField& color : kColorFields)
      if (auto v = file.ReadInteger(key, color.Name)) rec.Renkler.*color.Member = *v;
    ReadShortcutsAndLayouts(file, key, rec);
  }
  // Copies of both values as they stood after loading, which later changes to the record do not
  // affect.
  GlobalRec().JAIndex1Read = rec.JAIndex1;
  GlobalRec().JAIndex2Read = rec.JAIndex2;
  // Stands outside the key test because the grid layouts are found under GridKey and do not depend
  // on the settings key being there.
  ReadGridLayoutFlags(file, rec);
  if (!file.Problems().empty()) ReportReadProblems(file);
  return true;
}

bool WriteAyarlar() { return WriteFields(TWriter::Settings, true); }

bool WriteRandevuAyarlar() { return WriteFields(TWriter::Randevu, false); }

void Set_LastUserNo() { WriteAyarInt("LastUserNo", GlobalRec().UserNo); }

void WriteProgramDirAyar() {
  if (GlobalRec().ClientMode) return;
  std::string dir = GetProgramDir();
  // Undoes the slash that GetProgramDir adds. Together with the conversion and trimming this gives
  // the form in which the folder is stored, so an unchanged folder compares equal and the file is
  // not written again.
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  dir = tavrix::TrimBlanks(tavrix::Utf8ToWin1254(dir));
  if (dir == AyarRec().PIRLEVDIZIN) return;
  Ayar_DegerYaz("PIRLEVDIZIN", varString, TAyarValue::OfText(dir));
}

// Each of these makers sets VarType together with the member that belongs to it. Ayar_DegerYaz
// checks that mark, so a value put together by hand needs both.
TAyarValue TAyarValue::OfInteger(int32_t v) {
  TAyarValue value;
  value.VarType = varInteger;
  value.Integer = v;
  return value;
}

TAyarValue TAyarValue::OfFloat(double v) {
  TAyarValue value;
  value.VarType = varDouble;
  value.Float = v;
  return value;
}

TAyarValue TAyarValue::OfCurrency(tavrix::TCurrency v) {
  TAyarValue value;
  value.VarType = varCurrency;
  value.Currency = v;
  return value;
}

TAyarValue TAyarValue::OfDateTime(tavrix::TDateTime v) {
  // A date-time shares the Float member with a plain double and differs only in VarType, which is
  // why the mark set by OfFloat is replaced afterwards.
  TAyarValue value = OfFloat(v);
  value.VarType = varDate;
  return value;
}

TAyarValue TAyarValue::OfBoolean(bool v) {
  TAyarValue value;
  value.VarType = varBoolean;
  value.Boolean = v;
  return value;
}

TAyarValue TAyarValue::OfText(std::string v) {
  TAyarValue value;
  value.VarType = varString;
  value.Text = std::move(v);
  return value;
}

// Reads one value straight from the file, bypassing AyarRec(). A missing value, a binary value of
// the wrong length or an unknown type code returns `default_value` unchanged; its VarType is not
// compared with `type_code`, so the caller should pass a default of the type it expects.
TAyarValue Ayar_DegerOku(const std::string& name, uint16_t type_code, const TAyarValue& default_value,
                         const std::string& key_path) {
  const TKeyLocation location = Locate(key_path);
  TSettingsFile file(location.File);
  file.Load();
  switch (type_code) {
    case varInteger:
      if (auto v = file.ReadInteger(location.Key, name)) return TAyarValue::OfInteger(*v);
      break;
    case varBoolean:
      if (auto v = file.ReadInteger(location.Key, name)) return TAyarValue::OfBoolean(*v != 0);
      break;
    case varString:
      if (auto v = file.ReadString(location.Key, name)) return TAyarValue::OfText(*v);
      break;
    case varDouble:
    case varDate:
      if (auto v = ReadDouble(file, location.Key, name))
        return type_code == varDate ? TAyarValue::OfDateTime(*v) : TAyarValue::OfFloat(*v);
      break;
    case varCurrency: {
      const auto bytes = file.ReadBinary(location.Key, name);
      // Currency is kept as its scaled 64-bit integer and not as a double, so no digits are lost
      // to rounding.
      if (bytes && bytes->size() == 8)
        return TAyarValue::OfCurrency(tavrix::TCurrency{static_cast<int64_t>(tavrix::LoadLE64(bytes->data()))});
      break;
    }
    default:
      break;
  }
  return default_value;
}

bool Ayar_DegerYaz(const std::string& name, uint16_t type_code, const TAyarValue& value, const std::string& key_path) {
  const bool known = type_code == varInteger || type_code == varBoolean || type_code == varString ||
                     type_code == varDouble || type_code == varDate || type_code == varCurrency;
  // There is no conversion between types: a value marked varInteger with the code varDouble is
  // refused. This happens before the file is opened, and without a message to the user.
  if (!known || value.VarType != type_code) return false;
  const TKeyLocation location = Locate(key_path);
  // Only the file is changed; a field of the same name in AyarRec() keeps its old value until the
  // settings are read again.
  return UpdateSettings(location, [&](TSettingsFile& file) {
    switch (type_code) {
      case varInteger:
        file.WriteInteger(location.Key, name, value.Integer);
        break;
      case varBoolean:
        file.WriteInteger(location.Key, name, value.Boolean ? 1 : 0);
        break;
      case varString:
        file.WriteString(location.Key, name, value.Text);
        break;
      case varCurrency: {
        std::vector<uint8_t> bytes(8);
        tavrix::StoreLE64(bytes.data(), static_cast<uint64_t>(value.Currency.Scaled));
        file.WriteBinary(location.Key, name, bytes);
        break;
      }
      // Reached by varDouble and varDate alone, since unknown codes were turned away above.
      default:
        file.WriteBinary(location.Key, name, DoubleBytes(value.Float));
        break;
    }
  });
}

// Returns `size` on success and 0 otherwise. The stored length must match exactly: with 12 bytes
// stored and a size of 16 the answer is 0 and the buffer is untouched, so it is never partly
// filled. The buffer must have room for `size` bytes.
int ReadAyarBinary(const std::string& name, uint8_t* buffer, int size) {
  const TKeyLocation location = AyarLocation();
  TSettingsFile file(location.File);
  file.Load();
  const auto bytes = file.ReadBinary(location.Key, name);
  if (!bytes || size < 0 || bytes->size() != static_cast<size_t>(size)) return 0;
  std::copy(bytes->begin(), bytes->end(), buffer);
  return size;
}

bool WriteAyarBinary(const std::string& name, const uint8_t* buffer, int size) {
  // A negative size would make the range from buffer to buffer + size run backwards. The caller
  // must provide at least `size` readable bytes.
  if (size < 0) return false;
  const TKeyLocation location = AyarLocation();
  return UpdateSettings(location, [&](TSettingsFile& file) {
    file.WriteBinary(location.Key, name, std::vector<uint8_t>(buffer, buffer + size));
  });
}

// Replaces a single number in the settings key without touching AyarRec(). False means nothing was
// saved and the user has already been told.
bool WriteAyarInt(const std::string& name, int32_t value) {
  const TKeyLocation location = AyarLocation();
  return UpdateSettings(location, [&](TSettingsFile& file) { file.WriteInteger(location.Key, name, value); });
}

bool SaveBoolAyarWithConfirm(const std::string& text, const std::string& name, bool value) {
  const std::string question = text + Cp(" sonraki açılışlarda ") + (value ? Cp("AÇIK") : "KAPALI") +
                               Cp(" olacak şekilde seçiminiz kaydedilecek.") + std::string(2, kCR) +
                               Cp("Onaylıyor musunuz?");
  // False is returned both when the user declines and when saving fails. A failure has already
  // been shown by UpdateSettings, so no second message follows here.
  if (ShowMessageBox("ONAYLAYINIZ", question, 3, "EH", true) != mrYes) return false;
  const bool written = Ayar_DegerYaz(name, varBoolean, TAyarValue::OfBoolean(value));
  if (written)
    ShowMessageBox("Kaydedildi", Cp("Seçiminiz sonraki açılışlarda hatırlanmak üzere kaydedildi."), 2, "T", true);
  return written;
}

// Replaces each byte c at index i by 0xB5 - c - i, keeping the low eight bits. 'A' (0x41) gives
// 0x74 at index 0 and 0x73 at index 1. The same call restores the text, since 0xB5 - 0x74 - 0 is
// 0x41 again. It works on bytes, so the text must be in the same encoding both times, and a part
// cut from the middle cannot be restored by itself because the index counts.
std::string ScrambleSmsText(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(static_cast<uint8_t>(kSmsScrambleConstant - static_cast<uint8_t>(out[i]) - i));
  return out;
}

}  // namespace pirlev
