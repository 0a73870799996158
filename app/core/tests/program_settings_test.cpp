/*
 * Checks the stored settings: reading them into AyarRec, writing them in groups or as single typed
 * values, and what happens with damaged, unreadable or contended files. Fixture tests point
 * XDG_CONFIG_HOME at a temporary folder, which is where the settings path then leads, and start
 * with fresh AyarRec and GlobalRec, both shared by the whole process. Text in the records is
 * Win-1254 while the file holds UTF-8. A test that expects a message queues its answer first,
 * since a box without one throws instead of waiting.
 */
#include "app/core/program_settings.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/core/program_folders.h"
#include "app/core/scripted_messages.h"
#include "app/core/settings_store.h"
#include "engine/lib/settings_location.h"
#include "engine/os/win1254.h"
#include "test_support/hex_text.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

using tavrix::testing::ReadWholeFile;
using tavrix::testing::TempFolder;
using tavrix::testing::ToHex;
using tavrix::testing::WriteWholeFile;

// Expected record and message texts go through this, since comparing them with the UTF-8 literals
// would fail at the first Turkish letter.
std::string W(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

// Every test gets its own configuration folder, fresh records and a scripted message service.
class ProgramSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // An unset and an empty variable are both remembered as "", and TearDown then unsets it; the
    // XDG rules treat the two alike.
    saved_config_ = old ? old : "";
    UseConfigFolder(temp_.File("config"));
    // Both records outlive a test, so values read by the previous one would otherwise pass for
    // defaults or stored values here.
    AyarRec() = TAyarRec{};
    GlobalRec() = TGlobalRec{};
  }
  void TearDown() override {
    if (saved_config_.empty())
      unsetenv("XDG_CONFIG_HOME");
    else
      setenv("XDG_CONFIG_HOME", saved_config_.c_str(), 1);
    SetProgramDir({});
  }
  void UseConfigFolder(const std::string& folder) { setenv("XDG_CONFIG_HOME", folder.c_str(), 1); }
  // Worked out on each call, so it follows a UseConfigFolder made in the middle of a test.
  std::string SettingsPath() const { return tavrix::RegistryIniPath("KELVORA/PIRLEVPRO"); }
  // Replaces the whole file. The parent folders are created first because a fresh configuration
  // folder does not exist yet.
  void WriteSettings(const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(SettingsPath()).parent_path());
    WriteWholeFile(SettingsPath(), content);
  }

  TempFolder temp_;
  TScriptedMessageService script_;
  // Declared after script_ so that it is destroyed first: the scope ends while the service it
  // refers to still exists.
  TMessageServiceScope scope_{script_};
  std::string saved_config_;
};

// The defaults of the settings table, field by field.
void ExpectPartDefaults(const TAyarRec& r, bool client_mode) {
  EXPECT_EQ(r.cari_gosterim, 1);
  EXPECT_FALSE(r.StokSidePanel || r.CariSidePanel || r.TelefonSidePanel);
  EXPECT_EQ(r.CariJokerliArama, client_mode);
  EXPECT_EQ(r.RehberJokerliArama, client_mode);
  EXPECT_FALSE(r.CloseToTray);
  EXPECT_TRUE(r.Tray_Animate && r.Tray_Hint && r.TakvimVisible && r.PromptOnExit);
  EXPECT_FALSE(r.TakvimRelation || r.OtoYedekAl);
  EXPECT_EQ(r.OtoYedekSor, 0);
  EXPECT_EQ(r.ParaBicimi, 0);
  EXPECT_EQ(r.TarihAyiraci, 0);
  EXPECT_EQ(r.OtomatikUyariGunu, 1);
  EXPECT_TRUE(r.OtomatikUyariSound && r.FarkliDonemSor && r.Gurup_Kapali);
  EXPECT_EQ(r.KurSitesi, 0);
  EXPECT_EQ(r.KurTimeOut, 20);
  EXPECT_FALSE(r.GunlukKurGetir || r.AlisKurlariGoster);
  EXPECT_EQ(r.AcilisEkrani, 0);
  EXPECT_EQ(r.CariHizli, 1000);
  EXPECT_EQ(r.CariIslemHizli, 1000);
  EXPECT_EQ(r.KasaHizli, 1000);
  EXPECT_EQ(r.Mail_Clientid, 0);
  // Joined strings are empty exactly when each of them is, so one comparison covers all four.
  EXPECT_EQ(r.Mail_Outlookpath + r.Mail_Thunderbirdpath + r.Mail_Backupemail + r.PIRLEVDIZIN, "");
  EXPECT_EQ(r.JAIndex1 + r.JAIndex2 + r.LastUserNo + r.EKS_Baslikturu, 0);
  EXPECT_FALSE(r.EKS_Detayli);
  EXPECT_EQ(r.CariSecimSira, 2);
  EXPECT_EQ(r.IslemViewSira + r.ButceViewSira + r.DefEkbelge, 0);
  EXPECT_EQ(r.TelDefKategori + r.TelDefIl + r.TelDefUlke + r.CariDefGurup + r.CariDefIl + r.CariDefUlke, "");
  EXPECT_EQ(r.Rnd_DefaultView, 1);
  // Times of day are fractions of a day: 8 o'clock is 8/24, hence the factor 24. The comparison
  // tolerates the rounding of that product.
  EXPECT_DOUBLE_EQ(r.Rnd_WorkStart * 24, 8);
  EXPECT_DOUBLE_EQ(r.Rnd_WorkFinish * 24, 17);
  EXPECT_EQ(r.Rnd_Interval, 30);
  EXPECT_EQ(r.Rnd_TakvimBoyut, 2);
  EXPECT_FALSE(r.Rnd_TakvimSolda);
  EXPECT_TRUE(r.Rnd_GMonday && r.Rnd_GTuesday && r.Rnd_GWednesday && r.Rnd_GThursday && r.Rnd_GFriday);
  EXPECT_FALSE(r.Rnd_GSaturday || r.Rnd_GSunday);
  EXPECT_FALSE(r.Rnd_OnlyWorkHours || r.Rnd_AllowCakisan || r.Rnd_RenksizDokum || r.Rnd_AutoRefresh ||
               r.Rnd_UyariSound);
  EXPECT_EQ(r.Rnd_ARInterval, 1);
  EXPECT_EQ(r.Rnd_MaxVisibleAllDay, 25);
  EXPECT_EQ(r.Rnd_ResourcesPerPage, 0);
  EXPECT_EQ(r.Renkler, GlobalRec().DefaultRenkler);
  EXPECT_EQ(r.CariShortCutCount, 0);
  // True stands for a grid without a saved layout, so a fresh machine has it set for each grid.
  for (bool none : r.GridNoSavedLayout) EXPECT_TRUE(none);
  for (size_t i = 0; i < kFormCount; ++i) {
    EXPECT_FALSE(r.Forms[i].Stored) << kFormNames[i];
    // Maximized has a default of its own: these forms open maximized although nothing is stored
    // for them.
    const bool maximized = i == 0 || i == 1 || i == 9 || i == 10 || i == 16 || i == 17;  // the table's six
    EXPECT_EQ(r.Forms[i].Maximized, maximized) << kFormNames[i];
  }
  for (const TMetinAyarRec& m : r.MetinAyar) EXPECT_FALSE(m.Stored);
}

TEST_F(ProgramSettings, FreshMachineGivesTheDefaults) {
  for (bool client : {false, true}) {
    // Set before the read, because ReadAyarlar takes the mode into account when it fills the
    // defaults.
    GlobalRec().ClientMode = client;
    EXPECT_TRUE(ReadAyarlar());
    ExpectPartDefaults(AyarRec(), client);
  }
  EXPECT_TRUE(script_.Messages().empty());
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));  // reading writes nothing
}

TEST_F(ProgramSettings, CapturedColoursAreTheColourDefaults) {
  TRenkAyar captured;
  captured.Footer = 0x123456;
  captured.FontSize = 11;
  // ReadAyarlar picks the colours up through this callback. It refers to a local variable, so it
  // is removed again before the test ends.
  SetDefaultColorCapture([&] { return captured; });
  ReadAyarlar();
  SetDefaultColorCapture(nullptr);
  EXPECT_EQ(GlobalRec().DefaultRenkler, captured);
  // No colour is stored in the file, so the captured ones become the active colours as well as the
  // defaults.
  EXPECT_EQ(AyarRec().Renkler, captured);
}

// A value for every field, none of them its default.
TAyarRec EveryValueChanged() {
  TAyarRec r;
  // Width and height differ from form to form, 600 and 400 for the first, 601 and 401 for the
  // next, so records stored under swapped names would show up.
  for (size_t i = 0; i < kFormCount; ++i) r.Forms[i] = {true, i % 2 == 0, 600 + int32_t(i), 400 + int32_t(i), {}, {}};
  for (size_t i = 0; i < 3; ++i) {
    r.MetinAyar[i].TextColor = 0x0000FF + int32_t(i);
    r.MetinAyar[i].ShadowColor = 0x808080;
    r.MetinAyar[i].Depth = 2;
    r.MetinAyar[i].Style = 3;
    r.MetinAyar[i].Effect = 1;
    r.MetinAyar[i].Stored = true;
    // Takes the label through its byte form once, so that it equals what a read from the file
    // builds. Stored is set before this because the flag is part of the bytes.
    r.MetinAyar[i] = *TMetinAyarRec::FromBytes(r.MetinAyar[i].ToBytes());
  }
  r.cari_gosterim = 3;
  r.StokSidePanel = r.CariSidePanel = r.TelefonSidePanel = true;
  r.CariJokerliArama = r.RehberJokerliArama = true;
  r.CloseToTray = true;
  r.Tray_Animate = r.Tray_Hint = r.TakvimVisible = false;
  r.TakvimRelation = true;
  r.PromptOnExit = false;
  r.OtoYedekAl = true;
  r.OtoYedekSor = 1;
  r.ParaBicimi = 1;
  r.TarihAyiraci = 1;
  r.OtomatikUyariGunu = -1;
  r.OtomatikUyariSound = r.FarkliDonemSor = r.Gurup_Kapali = false;
  r.KurSitesi = 2;
  r.KurTimeOut = 45;
  r.GunlukKurGetir = r.AlisKurlariGoster = true;
  r.AcilisEkrani = 3;
  r.CariHizli = 10;
  r.CariIslemHizli = 20;
  r.KasaHizli = 30;
  r.Mail_Clientid = 2;
  // Backslashes and blanks in this path, and Turkish letters in the next, must come through the
  // text format of the file unchanged.
  r.Mail_Outlookpath = W("C:\\Program Files\\Outlook\\OUTLOOK.EXE");
  r.Mail_Thunderbirdpath = W("/usr/bin/thunderbird çığ");
  r.Mail_Backupemail = "yedek@example.com";
  r.JAIndex1 = 4;
  r.JAIndex2 = 5;
  r.LastUserNo = 7;
  r.EKS_Baslikturu = 2;
  r.EKS_Detayli = true;
  r.CariSecimSira = 1;
  r.IslemViewSira = 3;
  r.ButceViewSira = 4;
  r.DefEkbelge = 4;
  r.TelDefKategori = W("MÜŞTERİ");
  r.TelDefIl = W("İZMİR");
  r.TelDefUlke = W("TÜRKİYE");
  r.CariDefGurup = "TOPTAN";
  r.CariDefIl = W("ŞANLIURFA");
  r.CariDefUlke = "KKTC";
  r.Rnd_DefaultView = 3;
  r.Rnd_WorkStart = 9.5 / 24;
  r.Rnd_WorkFinish = 18.25 / 24;
  r.Rnd_Interval = 15;
  r.Rnd_TakvimBoyut = 1;
  r.Rnd_TakvimSolda = true;
  r.Rnd_GMonday = false;
  r.Rnd_GTuesday = false;
  r.Rnd_GWednesday = false;
  r.Rnd_GThursday = false;
  r.Rnd_GFriday = false;
  r.Rnd_GSaturday = r.Rnd_GSunday = true;
  r.Rnd_OnlyWorkHours = r.Rnd_AllowCakisan = r.Rnd_RenksizDokum = r.Rnd_AutoRefresh = r.Rnd_UyariSound = true;
  r.Rnd_ARInterval = 5;
  r.Rnd_MaxVisibleAllDay = 3;
  r.Rnd_ResourcesPerPage = 6;
  // The colours count up from 0x010203, so each is distinct and a mix-up between two of them would
  // fail the comparison.
  int32_t colour = 0x010203;
  for (int32_t* c :
       {&r.Renkler.EditAktif, &r.Renkler.EditPasif, &r.Renkler.ContentOdd, &r.Renkler.ContentEven, &r.Renkler.Borc,
        &r.Renkler.Alacak, &r.Renkler.Selected, &r.Renkler.NotSelected, &r.Renkler.Group, &r.Renkler.GroupByBox,
        &r.Renkler.Footer, &r.Renkler.Background, &r.Renkler.IncSearch, &r.Renkler.InfoBk, &r.Renkler.FontColor})
    *c = colour++;
  r.Renkler.FontSize = 12;
  r.GridNoSavedLayout.fill(true);
  return r;
}

// No single writer covers the record: the dialog settings, the appointment settings, the last user
// and the program folder have writers of their own, and the remaining values are stored one by one
// by name. A new field needs a writer here as well as a value in EveryValueChanged.
TEST_F(ProgramSettings, EveryValueRoundTripsThroughItsWriter) {
  SetProgramDir(temp_.File("program"));
  const TAyarRec written = EveryValueChanged();
  AyarRec() = written;
  // The current user gets the number that the record must show after the read, because
  // Set_LastUserNo takes no argument.
  GlobalRec().UserNo = written.LastUserNo;
  ASSERT_TRUE(WriteAyarlar());
  ASSERT_TRUE(WriteRandevuAyarlar());
  Set_LastUserNo();
  WriteProgramDirAyar();
  for (const char* name :
       {"cari_gosterim", "JAIndex1", "JAIndex2", "EKS_Baslikturu", "CariSecimSira", "IslemViewSira", "ButceViewSira"}) {
    const int32_t value = name == std::string("cari_gosterim")    ? written.cari_gosterim
                          : name == std::string("JAIndex1")       ? written.JAIndex1
                          : name == std::string("JAIndex2")       ? written.JAIndex2
                          : name == std::string("EKS_Baslikturu") ? written.EKS_Baslikturu
                          : name == std::string("CariSecimSira")  ? written.CariSecimSira
                          : name == std::string("IslemViewSira")  ? written.IslemViewSira
                                                                  : written.ButceViewSira;
    ASSERT_TRUE(WriteAyarInt(name, value));
  }
  // This one goes through the typed writer, where the code varBoolean and the kind of value have
  // to agree.
  ASSERT_TRUE(Ayar_DegerYaz("EKS_Detayli", varBoolean, TAyarValue::OfBoolean(true)));
  for (size_t i = 0; i < kFormCount; ++i) {
    const std::vector<uint8_t> bytes = written.Forms[i].ToBytes();
    // 32 is the full size of a form record, and 24 below that of a label record; a read asking for
    // another length gets nothing.
    ASSERT_TRUE(WriteAyarBinary(std::string(kFormNames[i]), bytes.data(), 32));
  }
  for (size_t i = 0; i < 3; ++i) {
    const std::vector<uint8_t> bytes = written.MetinAyar[i].ToBytes();
    ASSERT_TRUE(WriteAyarBinary("METINAYAR" + std::to_string(i + 1), bytes.data(), 24));
  }

  // Emptied so that the comparison sees what the file delivers and not what was left in memory.
  AyarRec() = TAyarRec{};
  ASSERT_TRUE(ReadAyarlar());
  TAyarRec expected = written;
  // EveryValueChanged leaves this field empty. The folder is stored without the closing slash that
  // GetProgramDir adds.
  expected.PIRLEVDIZIN = tavrix::Utf8ToWin1254(temp_.File("program"));
  EXPECT_TRUE(AyarRec() == expected);
  EXPECT_EQ(AyarRec().PIRLEVDIZIN, expected.PIRLEVDIZIN);
  // The read also leaves a copy of JAIndex1 in GlobalRec.
  EXPECT_EQ(GlobalRec().JAIndex1Read, 4);
  EXPECT_TRUE(script_.Messages().empty());

  // The names in the file are the settings' own names.
  const std::string file = ReadWholeFile(SettingsPath());
  // The leading line break ties each name to the start of a line, so that the end of a longer name
  // cannot match. Fractions are stored as the eight bytes of a little-endian double, and colours
  // as decimal integers: 0x010203 is 66051.
  for (const char* name :
       {"[Ayarlar]", "\ncari_gosterim=int:3", "\nStokSidePanel=int:1", "\nTray_Animate=int:0", "\nParaBicimi=int:1",
        "\nMail_BackupEmail=str:yedek@example.com", "\nLastUserNo=int:7", "\nPIRLEVDIZIN=str:", "\nDefEkbelge=int:4",
        "\nRnd_WorkStart=hex:555555555555d93f" /* python3 struct.pack("<d", 9.5 / 24) */, "\nRnd_GSunday=int:1",
        "\nRnk_EditAktif=int:66051", "\nRnk_FontSize=int:12", "\nFRMEKSTREGOSTER=hex:01",
        "\nMETINAYAR3=hex:", "\nCariSecimSira=int:1"})
    EXPECT_NE(file.find(name), std::string::npos) << name;
}

TEST_F(ProgramSettings, ValuesStoredWithAnotherTypeKeepTheirDefaults) {
  // Besides wrong types there are wrong lengths: Rnd_WorkFinish has two bytes where a double needs
  // eight, and FRMMAIN two where a form record has 32.
  WriteSettings(
      "[Ayarlar]\n"
      "StokSidePanel=str:1\n"
      "PromptOnExit=str:0\n"
      "cari_gosterim=str:5\n"
      "KurTimeOut=hex:05000000\n"
      "Mail_Outlookpath=int:3\n"
      "Rnd_WorkStart=int:9\n"
      "Rnd_WorkFinish=hex:0000\n"
      "FRMMAIN=hex:0100\n"
      "METINAYAR1=str:x\n"
      "Rnk_Footer=str:255\n");
  // Client mode turns two defaults to true, which shows that the fallback is the computed default
  // and not a cleared field.
  GlobalRec().ClientMode = true;
  ReadAyarlar();
  ExpectPartDefaults(AyarRec(), true);
  EXPECT_TRUE(script_.Messages().empty());  // another type is no damage
}

TEST_F(ProgramSettings, StoredValuesOutsideTheirRangeReadAsZero) {
  // Shortcuts 30 and -1 are out of range and become 0, while 5 and 25 stay, so two remain to be
  // counted. For the grids the section's presence is enough: an empty one counts, upper and lower
  // case are equal, and a deeper section implies its parent. Number 28 and "abc" name no grid and
  // are ignored.
  WriteSettings(
      "[Ayarlar]\nDefEkbelge=int:7\nCariShortCut0=int:30\nCariShortCut1=int:5\nCariShortCut2=int:0\n"
      "CariShortCut9=int:25\nCariShortCut3=int:-1\n"
      "[GridSet\\3]\nx=int:1\n[gridset\\27]\n[GridSet\\28]\n[GridSet\\abc]\n[GridSet\\4\\deeper]\n");
  ReadAyarlar();
  EXPECT_EQ(AyarRec().DefEkbelge, 0);
  EXPECT_EQ(AyarRec().CariShortCut, (std::array<int32_t, 10>{0, 5, 0, 0, 0, 0, 0, 0, 0, 25}));
  EXPECT_EQ(AyarRec().CariShortCutCount, 2);
  // Tags count from 1 and the array from 0.
  for (int tag = 1; tag <= 27; ++tag)
    EXPECT_EQ(AyarRec().GridNoSavedLayout[tag - 1], tag != 3 && tag != 4 && tag != 27) << tag;
  WriteSettings("[Ayarlar]\nDefEkbelge=int:-1\n");
  ReadAyarlar();
  EXPECT_EQ(AyarRec().DefEkbelge, 0);
}

TEST_F(ProgramSettings, WindowAndLabelRecordsAsExactBytes) {
  TFormSizeRec form;
  form.Stored = true;
  form.Maximized = true;
  form.Width = 1024;
  form.Height = -2;
  const std::vector<uint8_t> bytes = form.ToBytes();
  // Two flag bytes and two reserved ones come first, then width and height as little-endian 32-bit
  // integers, then 20 reserved bytes, 32 in all. 1024 is 0x400 and gives 00040000; -2 gives
  // feffffff.
  EXPECT_EQ(ToHex(bytes.data(), bytes.size()),
            "01010000"
            "00040000"
            "feffffff"
            "0000000000000000000000000000000000000000");
  ASSERT_TRUE(WriteAyarBinary("FRMDOVIZ", bytes.data(), 32));
  EXPECT_NE(ReadWholeFile(SettingsPath()).find("FRMDOVIZ=hex:0101000000040000feffffff00000000"), std::string::npos);
  ReadAyarlar();
  EXPECT_EQ(AyarRec().Forms[5], form);
  // Reserved bytes are kept as they were stored.
  std::vector<uint8_t> odd = bytes;
  // Byte 2 lies in the gap after the flags and byte 31 is the last reserved one, so both reserved
  // areas are covered.
  odd[2] = 0xAA;
  odd[31] = 0x55;
  EXPECT_EQ(TFormSizeRec::FromBytes(odd)->ToBytes(), odd);
  // One byte short is refused with an empty result instead of being padded.
  EXPECT_FALSE(TFormSizeRec::FromBytes(std::vector<uint8_t>(31)));

  TMetinAyarRec label;
  label.TextColor = 0x00FF0000;
  label.ShadowColor = 0x00808080;
  label.Depth = 3;
  label.Style = 2;
  label.Effect = 5;
  label.Stored = true;
  const std::vector<uint8_t> lb = label.ToBytes();
  // Depth takes two bytes and is followed by two of padding, which puts Style at offset 12. The
  // fields add up to 4+4+2+2+4+4+4 = 24 bytes.
  EXPECT_EQ(ToHex(lb.data(), lb.size()),
            "0000ff00"
            "80808000"
            "0300"
            "0000"
            "02000000"
            "05000000"
            "01000000");
  uint8_t buffer[32] = {};
  EXPECT_EQ(ReadAyarBinary("FRMDOVIZ", buffer, 32), 32);
  // The stored length must equal the requested one: asking for 24 of the 32 bytes returns 0, the
  // same as for a missing name.
  EXPECT_EQ(ReadAyarBinary("FRMDOVIZ", buffer, 24), 0);
  EXPECT_EQ(ReadAyarBinary("FRMMAIN", buffer, 32), 0);
}

TEST_F(ProgramSettings, TypedValuesByTypeCode) {
  // The part after "Software\" selects the file by its first two names, and the rest becomes the
  // section, here [SMSACC\3]. Without a path the value belongs to the program's main section.
  const std::string sms = "Software\\KELVORA\\PIRLEVPRO\\SMSACC\\3";
  struct Case {
    uint16_t Code;
    TAyarValue Value;
  } cases[] = {{varInteger, TAyarValue::OfInteger(-5)},
               {varDouble, TAyarValue::OfFloat(1.25)},
               {varCurrency, TAyarValue::OfCurrency(tavrix::TCurrency{-123456789})},
               {varDate, TAyarValue::OfDateTime(46000.375)},
               {varBoolean, TAyarValue::OfBoolean(true)},
               {varString, TAyarValue::OfText(W("Çağrı"))}};
  // A fallback comes back untouched even when its own type is not the one asked for; this text is
  // also the default for integer and date reads.
  const TAyarValue fallback = TAyarValue::OfText("default");
  for (const Case& c : cases) {
    // The type code makes the name unique: varInteger is 3, varBoolean 11 and varString 256, which
    // gives the V3, V11 and V256 read again further down.
    const std::string name = "V" + std::to_string(c.Code);
    ASSERT_TRUE(Ayar_DegerYaz(name, c.Code, c.Value, sms));
    EXPECT_EQ(Ayar_DegerOku(name, c.Code, fallback, sms), c.Value) << c.Code;
    EXPECT_EQ(Ayar_DegerOku(name, c.Code, fallback), fallback) << "another key";
  }
  // Stored with one type, read with another: the default.
  EXPECT_EQ(Ayar_DegerOku("V256", varInteger, fallback, sms), fallback);
  EXPECT_EQ(Ayar_DegerOku("V3", varString, fallback, sms), fallback);
  EXPECT_EQ(Ayar_DegerOku("V11", varInteger, fallback, sms), TAyarValue::OfInteger(1));  // booleans are integers
  // Unknown type codes read the default and write nothing.
  for (uint16_t code : {0, 1, 2, 4, 8, 9, 12, 17, 257, 8192}) {
    EXPECT_EQ(Ayar_DegerOku("V3", code, fallback, sms), fallback) << code;
    TAyarValue odd = TAyarValue::OfInteger(1);
    // The value is given the same unknown code, so the refusal comes from the code itself and not
    // from a disagreement between the two.
    odd.VarType = code;
    EXPECT_FALSE(Ayar_DegerYaz("U", code, odd, sms)) << code;
  }
  EXPECT_FALSE(Ayar_DegerYaz("U", varInteger, TAyarValue::OfText("1"), sms));  // value and code disagree
  // Covers both kinds of refusal above: neither may leave a line behind.
  EXPECT_EQ(ReadWholeFile(SettingsPath()).find("U="), std::string::npos);
  EXPECT_NE(ReadWholeFile(SettingsPath()).find("[SMSACC\\3]"), std::string::npos);
  // Another root has a file of its own.
  ASSERT_TRUE(Ayar_DegerYaz("X", varInteger, TAyarValue::OfInteger(9), "Software\\KELVORA\\BARKOD\\Font"));
  EXPECT_NE(ReadWholeFile(tavrix::RegistryIniPath("KELVORA/BARKOD")).find("[Font]\nX=int:9"), std::string::npos);
}

TEST_F(ProgramSettings, WorkStartWrittenAsHalfPastNineReadsBackSo) {
  AyarRec().Rnd_WorkStart = (9 * 60 + 30) / 1440.0;
  ASSERT_TRUE(WriteRandevuAyarlar());
  AyarRec() = TAyarRec{};
  ReadAyarlar();
  // Exact equality is intended. The time is stored as the bytes of the double, so 570/1440 returns
  // bit for bit, which a rounded decimal text could not promise.
  EXPECT_EQ(AyarRec().Rnd_WorkStart, (9 * 60 + 30) / 1440.0);
  // The appointment defaults alone come back.
  AyarRec().ParaBicimi = 1;
  // Resets the appointment fields in memory: the start returns to 8/24, while ParaBicimi keeps the
  // 1 that differs from its default 0.
  SetRandevuAyarlarDefaults();
  EXPECT_EQ(AyarRec().Rnd_WorkStart, 8.0 / 24);
  EXPECT_EQ(AyarRec().ParaBicimi, 1);
}

TEST_F(ProgramSettings, SaveBoolWithConfirm) {
  // H answers no. The function must then return false without creating the file and without a
  // second box, for which no answer is queued.
  script_.PressKey('H');
  EXPECT_FALSE(SaveBoolAyarWithConfirm(W("Detay paneli"), "CariSidePanel", true));
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
  ASSERT_EQ(script_.Messages().size(), 1u);
  const TMessageBoxLayout& ask = script_.Messages()[0];
  EXPECT_EQ(ask.Caption, "ONAYLAYINIZ");
  EXPECT_EQ(ask.Text, W("Detay paneli sonraki açılışlarda AÇIK olacak şekilde seçiminiz kaydedilecek.\r\r"
                        "Onaylıyor musunuz?"));
  EXPECT_EQ(ask.Icon, TMessageIcon::Help);
  EXPECT_FALSE(ask.Bold);
  // Yes comes first and is therefore what Enter presses.
  EXPECT_EQ(ask.Buttons[0].Result, mrYes);

  script_.PressKey('E');
  // Saying yes leads to a second box, the notice that the choice was saved, so this round needs
  // two answers.
  script_.PressEnter();
  EXPECT_TRUE(SaveBoolAyarWithConfirm("X", "CariSidePanel", false));
  // The log keeps the refused question from the first round, so the new question is at index 1 and
  // the notice at index 2.
  ASSERT_EQ(script_.Messages().size(), 3u);
  EXPECT_NE(script_.Messages()[1].Text.find("KAPALI"), std::string::npos);
  EXPECT_EQ(script_.Messages()[2].Caption, "Kaydedildi");
  EXPECT_EQ(script_.Messages()[2].Text, W("Seçiminiz sonraki açılışlarda hatırlanmak üzere kaydedildi."));
  EXPECT_EQ(script_.Messages()[2].Icon, TMessageIcon::Information);
  EXPECT_NE(ReadWholeFile(SettingsPath()).find("CariSidePanel=int:0"), std::string::npos);
}

TEST_F(ProgramSettings, DamagedFileGivesOneMessageAndDefaultsForTheDamagedValuesOnly) {
  // Four lines are damaged: an integer with a trailing letter, a line without a name, bytes that
  // are not UTF-8, and hex digits that are none. The A in CariDefIl is written as \x41 because a
  // plain A right after \x9E would be read as another digit of that escape.
  const std::string content =
      "[Ayarlar]\n"
      "ParaBicimi=int:1\n"
      "TarihAyiraci=int:1x\n"
      "KurTimeOut=int:45\n"
      "\x01\x02 binary junk\xFF\n"
      "CariDefIl=str:\xC5\x9E\x41NLIURFA\n"
      "CariDefUlke=str:\xFF\xFE\n"
      "Rnd_Interval=hex:zz\n";
  WriteSettings(content);
  // A single answer, because the four problems have to arrive in one message.
  script_.PressEnter();
  ReadAyarlar();
  EXPECT_EQ(AyarRec().ParaBicimi, 1);
  EXPECT_EQ(AyarRec().KurTimeOut, 45);
  EXPECT_EQ(AyarRec().CariDefIl, W("ŞANLIURFA"));
  EXPECT_EQ(AyarRec().TarihAyiraci, 0);
  EXPECT_EQ(AyarRec().CariDefUlke, "");
  EXPECT_EQ(AyarRec().Rnd_Interval, 30);
  ASSERT_EQ(script_.Messages().size(), 1u);
  const TMessageBoxLayout& told = script_.Messages()[0];
  EXPECT_EQ(told.Caption, "AYARLAR");
  EXPECT_EQ(told.Icon, TMessageIcon::Warning);
  EXPECT_NE(told.Text.find(tavrix::Utf8ToWin1254(SettingsPath())), std::string::npos);
  // Damaged values are reported by name; the junk has none and is reported by its line number,
  // counted from 1 with the section header as the first.
  for (const char* what : {"TarihAyiraci", "CariDefUlke", "Rnd_Interval", "satır 5"})
    EXPECT_NE(told.Text.find(W(what)), std::string::npos) << what;

  // Saving the settings dialog writes its values and keeps what it does not own.
  ASSERT_TRUE(WriteAyarlar());
  const std::string saved = ReadWholeFile(SettingsPath());
  EXPECT_NE(saved.find("\x01\x02 binary junk\xFF\n"), std::string::npos);
  // Rnd_Interval belongs to the appointment settings, which WriteAyarlar does not write, so its
  // damaged line stays. TarihAyiraci is its own and is replaced by the default that was read.
  EXPECT_NE(saved.find("Rnd_Interval=hex:zz\n"), std::string::npos);
  EXPECT_NE(saved.find("TarihAyiraci=int:0\n"), std::string::npos);
  // The content from before the save is kept beside the file, byte for byte, so a replaced damaged
  // value can still be looked up.
  EXPECT_EQ(ReadWholeFile(SettingsPath() + ".damaged"), content);
}

TEST_F(ProgramSettings, AFileOfGarbageListsTenProblemsAndCountsTheRest) {
  std::string garbage;
  // Thirty bad lines: ten are listed and the other twenty are given as a number, which keeps the
  // message box to a bounded height.
  for (int i = 0; i < 30; ++i) garbage += "\x7f\x45\x4c\x46 junk " + std::to_string(i) + "\n";
  WriteSettings(garbage);
  script_.PressEnter();
  ReadAyarlar();
  ExpectPartDefaults(AyarRec(), false);
  ASSERT_EQ(script_.Messages().size(), 1u);
  const std::string text = tavrix::Win1254ToUtf8(script_.Messages()[0].Text);
  EXPECT_NE(text.find("satır 10: anlaşılmayan satır\r... ve 20 sorun daha"), std::string::npos) << text;
  EXPECT_EQ(text.find("satır 11:"), std::string::npos);
}

TEST_F(ProgramSettings, UnwritableOrUnreadableFileIsToldAndNothingIsLost) {
  // The configuration folder lies below a plain file, so nothing can be written.
  WriteWholeFile(temp_.File("plain"), "x");
  // From here until the next UseConfigFolder the settings path runs through a plain file, so its
  // folders cannot be created.
  UseConfigFolder(temp_.File("plain/config"));
  script_.PressEnter();
  EXPECT_FALSE(WriteAyarlar());
  ASSERT_EQ(script_.Messages().size(), 1u);
  EXPECT_EQ(script_.Messages()[0].Caption, W("AYARLAR KAYDEDİLEMEDİ"));
  EXPECT_NE(script_.Messages()[0].Text.find(W("Mesaj : Dosyanın yolundaki bir ad klasör değil")), std::string::npos)
      << tavrix::Win1254ToUtf8(script_.Messages()[0].Text);

  // A folder in place of the file: the defaults, one message, and the writers leave it alone.
  UseConfigFolder(temp_.File("config"));
  // A directory at the file's own path exists but cannot be read as a file.
  std::filesystem::create_directories(SettingsPath());
  // Two answers: one for the warning from the read, one for the refused write.
  script_.PressEnter();
  script_.PressEnter();
  EXPECT_TRUE(ReadAyarlar());
  ExpectPartDefaults(AyarRec(), false);
  // A writer must first load the file it changes. When that fails it gives up, because writing
  // would drop values it never saw.
  EXPECT_FALSE(WriteAyarInt("LastUserNo", 3));
  ASSERT_EQ(script_.Messages().size(), 3u);
  EXPECT_NE(script_.Messages()[2].Text.find(W("Mesaj : Dosya okunamadığı için üzerine yazılmadı")), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(SettingsPath()));
}

TEST_F(ProgramSettings, ProgramFolderIsRecordedOutsideClientModeOnlyWhenItChanged) {
  SetProgramDir(temp_.File("Pirlev Pro"));
  // In client mode the folder is not recorded at all, even though it differs from the empty value
  // in the record.
  GlobalRec().ClientMode = true;
  WriteProgramDirAyar();
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
  GlobalRec().ClientMode = false;
  // The comparison is with the value in AyarRec and not with the file: the file does not exist,
  // yet an equal folder writes nothing.
  AyarRec().PIRLEVDIZIN = tavrix::Utf8ToWin1254(temp_.File("Pirlev Pro"));
  WriteProgramDirAyar();
  EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
  AyarRec().PIRLEVDIZIN = "old";
  WriteProgramDirAyar();
  EXPECT_NE(ReadWholeFile(SettingsPath()).find("PIRLEVDIZIN=str:" + temp_.File("Pirlev Pro") + "\n"),
            std::string::npos);
}

// Several copies of the program saving settings at once: each save loads the file afresh under
// the write lock, so no copy's values are lost.
TEST_F(ProgramSettings, CopiesWritingAtOnceLoseNoValue) {
  constexpr int kCopies = 4, kValues = 25;
  std::vector<pid_t> children;
  for (int copy = 0; copy < kCopies; ++copy) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      // An exception must not leave the child, or it would go on inside the test framework as a
      // second test run.
      try {
        for (int i = 0; i < kValues; ++i)
          ok = WriteAyarInt("C" + std::to_string(copy) + "_" + std::to_string(i), i) && ok;
      } catch (...) {
        ok = false;
      }
      // _exit skips destructors and exit handlers. With a normal return or exit the child could
      // remove the temporary folder that the others still use and flush buffers inherited from the
      // parent.
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // Waiting for each child also makes sure that the writing is over before the file is loaded.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Loaded directly, since ReadAyarlar has no fields for these names.
  TSettingsFile file(SettingsPath());
  ASSERT_TRUE(file.Load());
  for (int copy = 0; copy < kCopies; ++copy)
    for (int i = 0; i < kValues; ++i)
      EXPECT_EQ(file.ReadInteger("Ayarlar", "C" + std::to_string(copy) + "_" + std::to_string(i)), i)
          << copy << " " << i;
}

// Each byte is subtracted from a number that depends on its position, which is why one function
// works both ways: 0xB5 - 0x61 = 0x54 for 'a' at position 0, and 0xB5 - 0x54 = 0x61 brings it
// back.
TEST(SmsScramble, TwiceGivesTheTextBackAndTheFirstBytesFollowTheRule) {
  std::string all;
  // Steps of 7 run through all 256 byte values, zero included, before repeating. The length of 600
  // also takes the position past what one byte can hold.
  for (int i = 0; i < 600; ++i) all += static_cast<char>(i * 7);
  EXPECT_EQ(ScrambleSmsText(ScrambleSmsText(all)), all);
  EXPECT_EQ(ScrambleSmsText("ab"), "\x54\x52");  // 0xB5 - 'a' - 0, 0xB5 - 'b' - 1
  EXPECT_NE(ScrambleSmsText("parola"), "parola");
  EXPECT_EQ(ScrambleSmsText(""), "");
}

}  // namespace
}  // namespace pirlev
