// The per-computer settings (`TAyarRec`), the program-wide values (`TGlobalRec`) and the
// routines that read and write the settings key set. The key set lives in the settings store
// (settings_store.h) under the registry root kept in `TGlobalRec`; the file of the root is
// RegistryIniPath("KELVORA/PIRLEVPRO") under the user's configuration folder.
//
// Reading never fails: a missing or damaged value keeps its default. A damaged or unreadable
// file, and a write that cannot be saved, are told to the user through the message service,
// naming the file; the values that read well are used and kept.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/core/window_records.h"
#include "engine/lib/currency.h"
#include "engine/lib/dates.h"

namespace pirlev {

// Grid and edit colours (class-library colour values) and the grid font size, in the order of
// their `Rnk_` setting names.
struct TRenkAyar {
  int32_t EditAktif = 0x00E1FFFF;
  int32_t EditPasif = 0x00FFFFFF;
  int32_t ContentOdd = 0x00FFFFFF;
  int32_t ContentEven = 0x00F7F3F0;
  int32_t Borc = 0x00E1E1FF;
  int32_t Alacak = 0x00E1FFE1;
  int32_t Selected = 0x00C8F0FF;
  int32_t NotSelected = 0x00FFFFFF;
  int32_t Group = 0x00EFE3DA;
  int32_t GroupByBox = 0x00D8C9BD;
  int32_t Footer = 0x00EFE3DA;
  int32_t Background = 0x00FFFFFF;
  int32_t IncSearch = 0x0000FFFF;
  int32_t InfoBk = 0x00E1FFFF;
  int32_t FontSize = 9;
  int32_t FontColor = 0x00000000;
  bool operator==(const TRenkAyar&) const = default;
};

struct TAyarRec {
  std::array<TFormSizeRec, kFormCount> Forms;  // by kFormNames
  std::array<TMetinAyarRec, 3> MetinAyar;      // METINAYAR1..3
  int32_t cari_gosterim = 1;
  bool StokSidePanel = false, CariSidePanel = false, TelefonSidePanel = false;
  bool CariJokerliArama = false, RehberJokerliArama = false;
  bool CloseToTray = false, Tray_Animate = true, Tray_Hint = true, TakvimVisible = true, TakvimRelation = false,
       PromptOnExit = true;
  bool OtoYedekAl = false;
  int32_t OtoYedekSor = 0;
  int32_t ParaBicimi = 0;
  int32_t TarihAyiraci = 0;
  int32_t OtomatikUyariGunu = 1;
  bool OtomatikUyariSound = true;
  bool FarkliDonemSor = true, Gurup_Kapali = true;
  int32_t KurSitesi = 0, KurTimeOut = 20;
  bool GunlukKurGetir = false, AlisKurlariGoster = false;
  int32_t AcilisEkrani = 0;
  int32_t CariHizli = 1000, CariIslemHizli = 1000, KasaHizli = 1000;
  int32_t Mail_Clientid = 0;
  std::string Mail_Outlookpath, Mail_Thunderbirdpath, Mail_Backupemail;
  int32_t JAIndex1 = 0, JAIndex2 = 0;
  int32_t LastUserNo = 0;
  int32_t EKS_Baslikturu = 0;
  bool EKS_Detayli = false;
  int32_t CariSecimSira = 2, IslemViewSira = 0, ButceViewSira = 0;
  std::string PIRLEVDIZIN;
  int32_t DefEkbelge = 0;
  std::string TelDefKategori, TelDefIl, TelDefUlke, CariDefGurup, CariDefIl, CariDefUlke;
  // Appointment book.
  int32_t Rnd_DefaultView = 1;
  tavrix::TDateTime Rnd_WorkStart = 8.0 / 24, Rnd_WorkFinish = 17.0 / 24;
  int32_t Rnd_Interval = 30, Rnd_TakvimBoyut = 2;
  bool Rnd_TakvimSolda = false;
  bool Rnd_GMonday = true, Rnd_GTuesday = true, Rnd_GWednesday = true, Rnd_GThursday = true, Rnd_GFriday = true,
       Rnd_GSaturday = false, Rnd_GSunday = false;
  bool Rnd_OnlyWorkHours = false, Rnd_AllowCakisan = false, Rnd_RenksizDokum = false, Rnd_AutoRefresh = false,
       Rnd_UyariSound = false;
  int32_t Rnd_ARInterval = 1, Rnd_MaxVisibleAllDay = 25, Rnd_ResourcesPerPage = 0;
  TRenkAyar Renkler;
  // Read with the settings: the account list's shortcut slots (1..25, else 0) and how many are
  // set, and for grid view tags 1..27 whether no layout of their own is saved.
  std::array<int32_t, 10> CariShortCut{};
  int32_t CariShortCutCount = 0;
  std::array<bool, 27> GridNoSavedLayout{};

  bool operator==(const TAyarRec&) const = default;
};

struct TGlobalRec {
  bool NewerWindows = true;
  int32_t DonemYili = 0;
  int32_t BuildNo = 24;
  std::string ReleaseDate;  // "04 Aralık 2024"
  int32_t VersionYear = 2024;
  int32_t UserNo = 0;
  std::string UserName, UserFullName;
  tavrix::TDateTime LoginTime = 0;
  bool ClientMode = false, RemoteDesktop = false;
  int32_t AutoBackupCount = 15;
  bool ReportMenuOpen = false;
  std::string RegRoot = "Software\\KELVORA\\PIRLEVPRO";
  std::string AyarKey = "Software\\KELVORA\\PIRLEVPRO\\Ayarlar";
  std::string GridKey = "Software\\KELVORA\\PIRLEVPRO\\GridSet";
  std::array<std::string, 4> OptionFieldNames{"BOOLPARAM1", "BOOLPARAM2", "INTPARAM1", "INTPARAM2"};
  int32_t TransactionLabelIndex = 0;
  int32_t JAIndex1Read = 0, JAIndex2Read = 0;
  TRenkAyar DefaultRenkler;  // captured from the grid styles before the settings are read

  TGlobalRec();
};

TAyarRec& AyarRec();
TGlobalRec& GlobalRec();

// Captures the grid styles' colours as the colour defaults; installed by whoever owns the styles.
void SetDefaultColorCapture(std::function<TRenkAyar()> capture);

// Every field to its default; the wildcard searches are on exactly in client mode, the colours
// are the captured defaults. Window records and label records are left.
void SetAyarlarDefaults();
void SetRandevuAyarlarDefaults();
// For the named form (any case), or all 21 when empty: the stored flag cleared and the
// maximized flag set to the form's default; width and height stay.
void ResetFormSizeDefaults(std::string_view form_name = {});

// Defaults first, then every value present in the settings key. Always true.
bool ReadAyarlar();
// The values this program's settings dialog owns. False when the file cannot be saved.
bool WriteAyarlar();
bool WriteRandevuAyarlar();
void Set_LastUserNo();
// Records the program folder (without its trailing separator) unless in client mode or unchanged.
void WriteProgramDirAyar();

// A value of the variant types that the typed reads and writes use: 3 integer, 5 double,
// 6 currency, 7 date-time, 11 boolean, 256 string; 0 empty.
struct TAyarValue {
  uint16_t VarType = 0;
  int32_t Integer = 0;
  double Float = 0;  // double and date-time
  tavrix::TCurrency Currency;
  bool Boolean = false;
  std::string Text;

  static TAyarValue OfInteger(int32_t v);
  static TAyarValue OfFloat(double v);
  static TAyarValue OfCurrency(tavrix::TCurrency v);
  static TAyarValue OfDateTime(tavrix::TDateTime v);
  static TAyarValue OfBoolean(bool v);
  static TAyarValue OfText(std::string v);
  bool operator==(const TAyarValue&) const = default;
};

inline constexpr uint16_t varInteger = 3, varDouble = 5, varCurrency = 6, varDate = 7, varBoolean = 11, varString = 256;

// One typed value under `key_path` (empty: the settings key; else a full path such as
// "Software\KELVORA\PIRLEVPRO\SMSACC\3"). The default comes back when the key or value is
// missing, damaged or stored with another type, or the type code is unknown.
TAyarValue Ayar_DegerOku(const std::string& name, uint16_t type_code, const TAyarValue& default_value,
                         const std::string& key_path = {});
// Writes one typed value, creating the key. False when the file cannot be saved, when the value
// does not match the type code, or when the type code is unknown (nothing is written then).
bool Ayar_DegerYaz(const std::string& name, uint16_t type_code, const TAyarValue& value,
                   const std::string& key_path = {});
// Raw bytes under the settings key: the number read (0 when missing or of another size than
// `size`), and the write.
int ReadAyarBinary(const std::string& name, uint8_t* buffer, int size);
bool WriteAyarBinary(const std::string& name, const uint8_t* buffer, int size);
// One integer under the settings key; false when the file cannot be saved.
bool WriteAyarInt(const std::string& name, int32_t value);
// Asks (ONAYLAYINIZ, EVET/HAYIR), then writes one boolean setting and confirms it.
bool SaveBoolAyarWithConfirm(const std::string& text, const std::string& name, bool value);

// The SMS account values' scrambling: each byte becomes (constant - byte - position) mod 256.
// Applying it twice gives the text back.
std::string ScrambleSmsText(std::string_view text);

}  // namespace pirlev
