/*
 * Checks how a source name or an SQL text becomes rows to tick, how the ticks are confirmed, and
 * how the ticked rows become a filter record. Fixed lists are built in, while other sources go
 * through a replaceable resource source or query runner. Keys for the message boxes are queued in
 * the scripted service before the call that shows the box.
 */
#include "app/core/value_list_choice.h"

#include <gtest/gtest.h>

#include "app/core/scripted_messages.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

std::string U(const std::string& win1254) { return tavrix::Win1254ToUtf8(win1254); }
std::string Cp(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

TEST(ValueListChoice, SourcesAndQueries) {
  std::vector<TSecimSatiri> rows;
  ASSERT_TRUE(BuiltInSecimRows("ISLEMTURU", rows));
  ASSERT_EQ(rows.size(), 17u);
  EXPECT_EQ(U(rows[8].Adi), "TAKSİTLİ SATIŞ");
  EXPECT_EQ(rows[8].No, 9);
  ASSERT_TRUE(BuiltInSecimRows("DETAYLIISLEMTURU", rows));
  std::vector<int32_t> kinds;
  for (const auto& r : rows) kinds.push_back(*r.No);
  // A row's number is not its position: the fifth row here carries 9.
  EXPECT_EQ(kinds, (std::vector<int32_t>{1, 2, 3, 4, 9, 14, 15}));
  ASSERT_TRUE(BuiltInSecimRows("CEKSENETTURU", rows));
  EXPECT_EQ(rows.size(), 4u);
  EXPECT_EQ(U(rows[3].Adi), "KENDİ SENEDİM");
  EXPECT_FALSE(BuiltInSecimRows("GURUP", rows));

  // A bare name is wrapped into a sorted query on its ADI column, while a text that is already a
  // select goes through unchanged, lower case included.
  EXPECT_EQ(SecimListSql("GURUP"), "SELECT ADI FROM GURUP ORDER BY ADI");
  EXPECT_EQ(SecimListSql("select ADI FROM X WHERE A=1"), "select ADI FROM X WHERE A=1");
}

TEST(ValueListChoice, ConfirmingAndTheRecord) {
  TScriptedMessageService script;
  TMessageServiceScope scope(script);
  std::vector<TSecimSatiri> rows = {{Cp("ANKARA"), std::nullopt, false}, {"", std::nullopt, false},
                                    {Cp("İZMİR"), std::nullopt, false}};
  script.PressEnter();
  EXPECT_FALSE(ConfirmSecim(rows, false));
  EXPECT_EQ(U(script.Messages().back().Caption), "Seçim Yapılmadı");
  EXPECT_EQ(U(script.Messages().back().Text), "Listeden en az bir seçim yapmalısınız.\r\rŞu anda seçim yapılmamış durumda.");

  for (auto& r : rows) r.Secili = true;
  // Ticking all three rows brings up a question: H rejects the choice and E accepts it. With true
  // as the second argument the same rows pass without a box, which is why the count below stays at
  // 3.
  script.PressKey('H');
  EXPECT_FALSE(ConfirmSecim(rows, false));
  EXPECT_EQ(U(script.Messages().back().Caption), "Tüm Değerler Seçildi");
  EXPECT_EQ(script.Messages().back().Icon, TMessageIcon::Help);
  script.PressKey('E');
  EXPECT_TRUE(ConfirmSecim(rows, false));
  EXPECT_TRUE(ConfirmSecim(rows, true));
  const std::vector<TSecimSatiri> one = {{"A", 1, true}};
  EXPECT_TRUE(ConfirmSecim(one, false));  // a single row may be the whole list
  EXPECT_EQ(script.Messages().size(), 3u);

  rows[0].Secili = false;
  TOzelTarihSecimRec rec;
  // The second argument decides what fills Degerler: false stores names, true stores numbers, as
  // in the later call on kinds. The third sets Degil and the fourth EkSecim.
  FillOzelTarihSecimRec(rows, false, true, 2, rec);
  EXPECT_TRUE(rec.Secili);
  EXPECT_TRUE(rec.Degil);
  EXPECT_EQ(rec.EkSecim, 2);
  EXPECT_EQ(rec.Sayi, 2);
  ASSERT_EQ(rec.Degerler.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(rec.Degerler[0]));  // the empty name is null
  EXPECT_EQ(U(std::get<std::string>(rec.Degerler[1])), "İZMİR");
  // Baslik joins the names with commas and carries the negation prefix; Liste uses semicolons and
  // has no prefix. Both show the empty name as a word.
  EXPECT_EQ(U(rec.Baslik), "DEĞİL: boş,İZMİR");
  EXPECT_EQ(U(rec.Liste), "boş;İZMİR");

  std::vector<TSecimSatiri> kinds;
  ASSERT_TRUE(BuiltInSecimRows("CEKSENETTURU", kinds));
  kinds[1].Secili = kinds[2].Secili = true;
  // The record still holds the earlier result, so this also proves that Degil, the values and both
  // texts are replaced.
  FillOzelTarihSecimRec(kinds, true, false, -1, rec);
  EXPECT_FALSE(rec.Degil);
  EXPECT_EQ(rec.Degerler, (std::vector<TSecimDeger>{int32_t{11}, int32_t{12}}));
  EXPECT_EQ(U(rec.Baslik), "KENDİ ÇEKİM,MÜŞTERİ SENEDİ");
  EXPECT_EQ(U(rec.Liste), "KENDİ ÇEKİM;MÜŞTERİ SENEDİ");
}

TEST(ValueListChoice, RowsOfResourcesAndOfQueries) {
  TScriptedMessageService script;
  TMessageServiceScope scope(script);
  std::vector<TSecimSatiri> rows;
  ASSERT_TRUE(FillSecimRows("ISLEMTURU", rows));
  EXPECT_EQ(rows.size(), 17u);

  SetSecimResourceSource([] { return std::vector<TSecimSatiri>{{"Genel", 0, true}, {"ALİ", 3, false}}; });
  ASSERT_TRUE(FillSecimRows("RANDEVURESOURCE", rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].No, 3);
  EXPECT_FALSE(rows[0].Secili);  // every row starts unticked
  SetSecimResourceSource(nullptr);

  std::vector<std::string> asked;
  // The runner captures a local vector by reference, so it has to be unset before this test
  // returns.
  SetSecimQueryRunner([&](const std::string& sql) {
    asked.push_back(sql);
    if (sql.find("BOZUK") != std::string::npos) throw std::runtime_error("Table BOZUK not found");
    return std::vector<std::string>{"ALMANYA", ""};
  });
  ASSERT_TRUE(FillSecimRows("ULKE", rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].Adi, "ALMANYA");
  EXPECT_FALSE(rows[0].No.has_value());
  ASSERT_TRUE(FillSecimRows("select ADI from CGURUP", rows));
  EXPECT_EQ(asked, (std::vector<std::string>{"SELECT ADI FROM ULKE ORDER BY ADI", "select ADI from CGURUP"}));

  // The runner's exception stops inside FillSecimRows: its text goes into the box, the result is
  // false, and the rows left by the previous query are cleared.
  script.PressKey('T');
  EXPECT_FALSE(FillSecimRows("BOZUK", rows));
  EXPECT_TRUE(rows.empty());
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(U(script.Messages()[0].Caption), "Seçim Sorgusu Yapılamadı");
  EXPECT_EQ(U(script.Messages()[0].Text),
            "Seçilecek değerleri oluşturan sorgu yapılamadı.\r\rMesaj : Table BOZUK not found");
  EXPECT_EQ(script.Messages()[0].Icon, TMessageIcon::Stop);

  // Without a runner (no SQL yet) a query source fails the same way.
  SetSecimQueryRunner(nullptr);
  script.PressKey('T');
  EXPECT_FALSE(FillSecimRows("ULKE", rows));
  EXPECT_EQ(script.Messages().size(), 2u);
}

}  // namespace
}  // namespace pirlev
