/*
 * Checks the name lookups for codes, and the routines that open a web address, show the version
 * and play a sound. The desktop and the sound device are replaced by callbacks set through
 * SetDesktopOpener and SetSoundPlayer, and message boxes go to a scripted service that records
 * them and answers with queued keys. A key therefore has to be queued before the call that shows
 * the box. The callbacks and the program folder are global, so the fixture resets them after each
 * test.
 */
#include "app/core/shared_routines.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/core/program_folders.h"
#include "app/core/program_settings.h"
#include "app/core/scripted_messages.h"
#include "engine/os/win1254.h"
#include "test_support/temp_folder.h"

namespace pirlev {
namespace {

std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }

TEST(SharedNames, KindsSidesAndPaymentTypes) {
  // Stands in for the lookup of a kind's name, so the results show when it was consulted: kinds 1
  // and 17 return its text, while 18 and 0 give an empty string without it.
  const auto kind_name = [](int kind) { return "KIND" + std::to_string(kind); };
  EXPECT_EQ(GetIslemTurName(1, kind_name), "KIND1");
  EXPECT_EQ(GetIslemTurName(17, kind_name), "KIND17");
  EXPECT_EQ(GetIslemTurName(18, kind_name), "");
  EXPECT_EQ(U(GetIslemTurName(80, kind_name)), "GELİR");
  // Kinds 80 and 81 have fixed names, so a null callback is accepted here.
  EXPECT_EQ(U(GetIslemTurName(81, nullptr)), "GİDER");
  EXPECT_EQ(GetIslemTurName(0, kind_name), "");
  EXPECT_EQ(U(GetCariTuruName(1)), "BORC İŞLEMİ");
  EXPECT_EQ(GetCariTuruName(2), "ALACAK ISLEMI");
  EXPECT_EQ(GetCariTuruName(3), "");
  EXPECT_EQ(U(GetButceTuruName(1)), "Bütçe GELİR (+)");
  EXPECT_EQ(U(GetButceTuruName(2)), "Bütçe GİDER (-)");
  EXPECT_EQ(GetButceTuruName(0), "");
  // The index is the payment code. The empty first and last entries are codes 0 and 5, just
  // outside the named range of 1 to 4.
  const char* payments[] = {"", "NAKİT", "KREDİ KARTI", "HAVALE", "DİĞER", ""};
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(U(GetOdemeTuruName(i)), payments[i]) << i;
}

class DesktopRoutines : public ::testing::Test {
 protected:
  void TearDown() override {
    SetDesktopOpener({});
    SetSoundPlayer(nullptr);
    SetProgramDir({});
  }
  TScriptedMessageService script_;
  // Declared after script_ because it is built from it. Members are destroyed in reverse order, so
  // the scope ends while the service still exists.
  TMessageServiceScope scope_{script_};
};

TEST_F(DesktopRoutines, OpenUrlTellsWhyItFailed) {
  TOpenResult answer = TOpenResult::Opened;
  std::vector<std::string> opened;
  // The callback reads `answer` by reference, so the steps below change the outcome by assigning
  // to it, without installing a new opener.
  SetDesktopOpener({[&](const std::string& url) {
                      opened.push_back(url);
                      if (answer == TOpenResult::Failed && url == "boom") throw std::runtime_error("no desktop");
                      return answer;
                    },
                    nullptr});
  EXPECT_TRUE(OpenUrl("https://example.com"));
  // Success shows no box, and so needs no queued key.
  EXPECT_TRUE(script_.Messages().empty());

  answer = TOpenResult::NoApplication;
  // The box is shown and answered inside OpenUrl, so Enter has to be waiting already.
  script_.PressEnter();
  EXPECT_FALSE(OpenUrl("https://example.com/a"));
  answer = TOpenResult::Failed;
  script_.PressEnter();
  EXPECT_FALSE(OpenUrl("https://example.com/b"));
  // `answer` is still Failed, but for this address the callback throws before returning it.
  script_.PressEnter();
  EXPECT_FALSE(OpenUrl("boom"));
  const auto& shown = script_.Messages();
  // An ASSERT, because the checks below index all three entries.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].Caption, "Uygulama Yok");
  EXPECT_EQ(U(shown[0].Text),
            "Sisteminizde internet adreslerini açabilecek varsayılan bir uygulama bulunmuyor.\r\r"
            "İnternet adresi : https://example.com/a\r\r"
            "Yukarıdaki internet adresini bir internet tarayıcısında adres olarak yazıp açmayı deneyebilirsiniz.");
  EXPECT_EQ(shown[0].Icon, TMessageIcon::Warning);
  EXPECT_FALSE(shown[0].Bold);
  EXPECT_EQ(U(shown[1].Caption), "Hata Oluştu");
  EXPECT_EQ(U(shown[1].Text),
            "İnternet adresi varsayılan internet tarayıcısında açılamıyor.\r\r"
            "İnternet adresi : https://example.com/b\r\r"
            "Yukarıdaki internet adresini bir internet tarayıcısında adres olarak yazıp açmayı deneyebilirsiniz.");
  EXPECT_EQ(shown[1].Icon, TMessageIcon::Warning);
  EXPECT_TRUE(shown[1].Bold);  // only the first of the three is in regular weight
  EXPECT_EQ(U(shown[2].Caption), "Hata Oluştu");
  EXPECT_EQ(U(shown[2].Text),
            "İnternet adresini varsayılan tarayıcınızda açma işlemi başarısız oldu.\r\r"
            "İnternet adresi : boom\r\rMesaj : no desktop\r\r"
            "Yukarıdaki internet adresini bir internet tarayıcısında adres olarak yazıp açmayı deneyebilirsiniz.");
  // An exception gets the Stop icon and a "Mesaj" line with its text, where a returned failure
  // gets Warning and no such line.
  EXPECT_EQ(shown[2].Icon, TMessageIcon::Stop);
  EXPECT_TRUE(shown[2].Bold);
}

TEST_F(DesktopRoutines, VersionMessageOpensTheCheckPageOnEvet) {
  std::vector<std::string> opened;
  SetDesktopOpener({[&](const std::string& url) {
                      opened.push_back(url);
                      return TOpenResult::Opened;
                    },
                    nullptr});
  // H declines and E accepts. The result tells whether the page was opened, and after H the opener
  // must not have been called.
  script_.PressKey('H');
  EXPECT_FALSE(ShowVersiyonBilgisi());
  EXPECT_TRUE(opened.empty());
  script_.PressKey('E');
  EXPECT_TRUE(ShowVersiyonBilgisi());
  EXPECT_EQ(opened, std::vector<std::string>{kVersionCheckUrl});
  const TMessageBoxLayout& box = script_.Messages()[0];
  EXPECT_EQ(box.Caption, "Pirlev Versiyon Bilgisi");
  EXPECT_EQ(box.Icon, TMessageIcon::Information);
  EXPECT_EQ(box.Buttons.size(), 2u);
  const std::string text = U(box.Text);
  // Only the start of the text is compared, up to the question; whatever follows it is left open.
  EXPECT_TRUE(text.starts_with(
      "Kelvora Pirlev Pro\r\rVersiyon : 2024\r\rGeliştirme No : 24\r\rYayınlanma Tarihi : 04 Aralık 2024\r\r"
      "Daha güncel sürüm olup olmadığını öğrenmek için \"Versiyon Kontrol ve Güncelleme Sayfasının\" internet "
      "tarayıcınızla açılmasını ister misiniz?"))
      << text;
}

TEST_F(DesktopRoutines, MessageSoundPlaysAnExistingFileOnly) {
  tavrix::testing::TempFolder temp;
  // Sound names are looked up in the program folder, which is the still empty temporary folder
  // here. The first call finds no file and must not reach the player.
  SetProgramDir(temp.Path());
  std::vector<std::string> played;
  SetSoundPlayer([&](const std::string& path) { played.push_back(path); });
  PlayMesajSound();
  EXPECT_TRUE(played.empty());
  // Four bytes are enough, because the recording player never decodes the file; it has only to
  // exist.
  tavrix::testing::WriteWholeFile(temp.File("Mesaj.wav"), "RIFF");
  tavrix::testing::WriteWholeFile(temp.File("Uyari.wav"), "RIFF");
  // Without an argument the name is Mesaj.wav.
  PlayMesajSound();
  PlayMesajSound("Uyari.wav");
  EXPECT_EQ(played, (std::vector<std::string>{temp.File("Mesaj.wav"), temp.File("Uyari.wav")}));
  SetSoundPlayer([](const std::string&) { throw std::runtime_error("no audio"); });
  PlayMesajSound();  // errors are ignored
  SetSoundPlayer(nullptr);
  PlayMesajSound();  // no player: silent
}

}  // namespace
}  // namespace pirlev
