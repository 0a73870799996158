// Account balances: the change of a transaction row and its UPDATE CARI statement, the record
// rules of account cards and phone-book entries (defaults, balances, state, titles, full
// address), and the balance check of a card with its correction.
#include "app/core/account_balances.h"

#include <cstdlib>
#include <exception>

#include "app/core/data_module.h"
#include "app/core/message_box.h"
#include "app/core/record_steps.h"
#include "app/core/program_settings.h"
#include "app/core/rounding.h"
#include "app/core/transaction_lines.h"
#include "engine/dataset/engine_component.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

using tavrix::TCurrency;
using tavrix::TDataSet;
using tavrix::TDataSetState;

// 0.01 in ten-thousandths: the most a stored total may differ from the computed one.
constexpr int64_t kBakiyeTolerance = 100;

// Source literals are UTF-8 while the stored and shown texts are Windows-1254 bytes, so a literal
// with Turkish letters has to pass through here. Plain ASCII is the same in both and may skip it.
std::string W(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }


// Field amounts arrive as floating point and become fixed-point here, so that later sums,
// differences and comparisons work on whole ten-thousandths and pick up no binary fractions.
TCurrency Money(const TDataSet& dataset, const char* name) { return MoneyAddend(dataset.FieldByName(name).AsFloat()); }
void SetMoney(TDataSet& dataset, const char* name, TCurrency value) {
  dataset.FieldByName(name).SetAsFloat(MoneyToFloat(value));
}

// The money rounding of a currency sum to two decimals.
double R(TCurrency value) { return RoundAwayFromZero(-2, MoneyToFloat(value)); }


// The program setting wins. If it is empty, the company row AYAR is asked, but only when that
// table is open and has a row. A null `company_field` means there is no such fallback. When both
// sources are empty the field is left untouched.
void SetTextDefault(TDataSet& row, const char* field, const std::string& setting, const char* company_field,
                    TDm1& dm) {
  std::string value = setting;
  if (value.empty() && company_field != nullptr && dm.AYAR.Active() && !dm.AYAR.IsEmpty())
    value = dm.AYAR.FieldByName(company_field).AsString();
  if (!value.empty()) row.FieldByName(field).SetAsString(value);
}

// Shared by account cards and phone-book entries, so a field named here must exist in both tables.
// Amounts start at zero, not null.
void SetCardDefaults(TDm1& dm, TDataSet& row, const std::string& group, const std::string& city,
                     const std::string& country, int adres_kime, int adres_no, int unvan_kodu) {
  SetTextDefault(row, "GURUBU", group, nullptr, dm);
  SetTextDefault(row, "ILI", city, "ILI", dm);
  SetTextDefault(row, "ULKE", country, "ULKE", dm);
  row.FieldByName("CARITAKIP").SetAsBoolean(false);
  for (const char* amount : {"ACILISBORC", "ACILISALACAK", "ACILISBAKIYE", "BORC", "ALACAK", "BAKIYE", "TOPLAMBORC",
                             "TOPLAMALACAK", "TOPLAMBAKIYE"})
    row.FieldByName(amount).SetAsFloat(0);
  row.FieldByName("VADE").SetAsInteger(0);
  // UpdateCariDurumAndEtiket reads these three codes back before each post: ADRESKIME picks the
  // label title, ADRESNO the number of the address field, and FUNVANKODU the form of the invoice
  // title.
  row.FieldByName("ADRESKIME").SetAsInteger(adres_kime);
  row.FieldByName("ADRESNO").SetAsInteger(adres_no);
  row.FieldByName("FUNVANKODU").SetAsInteger(unvan_kodu);
}

}  // namespace

// Call this while the row is still being inserted or edited, because once it is at rest Degisti
// comes out false. An insert counts in full and an edit by its difference: BORC changed from 100
// to 150 with ALACAK 0 gives Borc 50, Alacak 0 and Bakiye 50, which is what the account has to
// gain.
void GetIslemTutar(const TDataSet& islem, TIslemTutarRec& rec) {
  const TDataSetState state = islem.State();
  if (state == TDataSetState::dsInsert) {
    rec.Durum = kTutarYeni;
    rec.Borc = Money(islem, "BORC");
    rec.Alacak = Money(islem, "ALACAK");
    rec.Degisti = rec.Borc.Scaled != 0 || rec.Alacak.Scaled != 0;
  } else if (state == TDataSetState::dsEdit) {
    // An old value of null counts as zero, so filling in an amount that was empty books the whole
    // new amount.
    const auto old_money = [&](const char* name) {
      const tavrix::TVariant old = islem.FieldByName(name).OldValue();
      return old.IsNull() ? TCurrency{} : MoneyAddend(old.AsFloat());
    };
    const TCurrency old_borc = old_money("BORC"), old_alacak = old_money("ALACAK");
    const TCurrency new_borc = Money(islem, "BORC"), new_alacak = Money(islem, "ALACAK");
    rec.Durum = kTutarFark;
    rec.Borc = SubtractMoney(new_borc, old_borc);
    rec.Alacak = SubtractMoney(new_alacak, old_alacak);
    // The two sides are compared separately and not through Bakiye: raising both by 10 leaves the
    // balance alone but still has to reach BORC and ALACAK.
    rec.Degisti = new_borc != old_borc || new_alacak != old_alacak;
  } else {
    rec.Durum = kTutarDurgun;
    rec.Borc = Money(islem, "BORC");
    rec.Alacak = Money(islem, "ALACAK");
    // The full amounts are kept although nothing changed. A caller that wants the row taken back
    // off the account sets Ters, and the statement then subtracts them.
    rec.Degisti = false;
  }
  rec.IsNo = islem.FieldByName("ISNO").AsInteger();
  rec.IsTur = islem.FieldByName("ISTUR").AsInteger();
  rec.CrKod = islem.FieldByName("CRKOD").AsInteger();
  rec.CrUnvan = islem.FieldByName("CRUNVAN").AsString();
  rec.Bakiye = SubtractMoney(rec.Borc, rec.Alacak);
  // Cleared on each call, so a caller has to set Ters after this function and not before.
  rec.Ters = false;
}

// Ters alone is enough to produce the statement, which is how a row at rest gets reversed. The
// caller supplies the list, and the lines are appended behind whatever it already holds.
void AddCariBakiyeUpdateSql(tavrix::TStringList& sql, const TIslemTutarRec& rec) {
  if (!rec.Degisti && !rec.Ters) return;
  const std::string s = rec.Ters ? "-" : "+";
  // The parentheses keep a negative amount valid behind either sign. Without them, subtracting a
  // negative amount would put two minus signs together, which SQL reads as the start of a comment.
  const auto amount = [](TCurrency value) { return "(" + tavrix::CurrToAnsiStr(value) + ")"; };
  sql.Add("UPDATE CARI");
  sql.Add("SET BORC=BORC" + s + amount(rec.Borc) + ",");
  sql.Add("ALACAK=ALACAK" + s + amount(rec.Alacak) + ",");
  sql.Add("BAKIYE=BAKIYE" + s + amount(rec.Bakiye) + ",");
  // The TOPLAM columns are the opening amounts plus the movements. A transaction leaves the
  // opening amounts alone, so the totals move by the same amounts as the movement columns.
  sql.Add("TOPLAMBORC=TOPLAMBORC" + s + amount(rec.Borc) + ",");
  sql.Add("TOPLAMALACAK=TOPLAMALACAK" + s + amount(rec.Alacak) + ",");
  sql.Add("TOPLAMBAKIYE=TOPLAMBAKIYE" + s + amount(rec.Bakiye) + ",");
  // The same rule as CariDurumuStr, written in SQL. The limit of 0.01 and the three texts have to
  // stay alike in both places, or a card's state would depend on which path last wrote it.
  sql.Add(W("CARIDURUMU=IF(ABS(TOPLAMBAKIYE)<0.01 THEN 'NÖTR' ELSE IF(TOPLAMBAKIYE>0 THEN 'BORÇLU' ELSE "
            "'ALACAKLI'))"));
  sql.Add("WHERE KOD=" + std::to_string(rec.CrKod) + ";");
}

// For example, 0.005 gives "NÖTR", 0.01 already gives "BORÇLU", and -12.5 gives "ALACAKLI".
std::string CariDurumuStr(double toplam_bakiye) {
  if (std::abs(toplam_bakiye) < 0.01) return W("NÖTR");
  return toplam_bakiye > 0 ? W("BORÇLU") : W("ALACAKLI");
}

// By the switches in UpdateCariDurumAndEtiket, 3, 2, 3 mean that the label title copies the
// invoice title, the full address is built from ADRES2, and the invoice title is FIRMA followed by
// UNVAN in parentheses.
void TDm1::SetCariDefaults(TDataSet& card) {
  const TAyarRec& settings = AyarRec();
  SetCardDefaults(*this, card, settings.CariDefGurup, settings.CariDefIl, settings.CariDefUlke, 3, 2, 3);
}

// Here 1, 1, 1 mean that UNVAN serves as both label and invoice title and that ADRES1 is the
// address used.
void TDm1::SetTelefonDefaults(TDataSet& entry) {
  const TAyarRec& settings = AyarRec();
  SetCardDefaults(*this, entry, settings.TelDefKategori, settings.TelDefIl, settings.TelDefUlke, 1, 1, 1);
}

// Derives the balances and totals from the four entered amounts. With opening 100 debit and 30
// credit and movements of 50 and 80, ACILISBAKIYE is 70, BAKIYE -30, TOPLAMBORC 150, TOPLAMALACAK
// 110 and TOPLAMBAKIYE 40. A card that is not being edited is left alone.
void TDm1::CariBakiyeGunle(TDataSet& card) {
  if (!IsEditing(card)) return;
  // A standard exception in here ends the calculation quietly: fields already set keep their new
  // values, the rest their old ones, and the caller goes on.
  try {
    const TCurrency acilis_borc = Money(card, "ACILISBORC"), acilis_alacak = Money(card, "ACILISALACAK");
    const TCurrency borc = Money(card, "BORC"), alacak = Money(card, "ALACAK");
    SetMoney(card, "ACILISBAKIYE", SubtractMoney(acilis_borc, acilis_alacak));
    SetMoney(card, "BAKIYE", SubtractMoney(borc, alacak));
    const TCurrency toplam_borc = AddMoney(acilis_borc, borc), toplam_alacak = AddMoney(acilis_alacak, alacak);
    SetMoney(card, "TOPLAMBORC", toplam_borc);
    SetMoney(card, "TOPLAMALACAK", toplam_alacak);
    SetMoney(card, "TOPLAMBAKIYE", SubtractMoney(toplam_borc, toplam_alacak));
  } catch (const std::exception&) {
  }
}

// The steps build on each other. The balances come first because the state text reads
// TOPLAMBAKIYE, and the invoice title comes before the label title because label code 3 copies it.
void TDm1::UpdateCariDurumAndEtiket(TDataSet& card) {
  CariBakiyeGunle(card);
  card.FieldByName("CARIDURUMU").SetAsString(CariDurumuStr(card.FieldByName("TOPLAMBAKIYE").AsFloat()));

  const std::string unvan = card.FieldByName("UNVAN").AsString();
  const std::string firma = card.FieldByName("FIRMA").AsString();
  tavrix::TField& invoice_title = card.FieldByName("FATURAUNVANI");
  // With FIRMA "ABC " and UNVAN "Satış", code 3 gives "ABC(Satış)". The cut at 80 counts bytes,
  // which in Windows-1254 is also 80 letters, so no letter is split. Any other code leaves the
  // present title standing.
  switch (card.FieldByName("FUNVANKODU").AsInteger()) {
    case 1: invoice_title.SetAsString(unvan.substr(0, 80)); break;
    case 2: invoice_title.SetAsString(TrimBlanks(firma).substr(0, 80)); break;
    case 3: invoice_title.SetAsString((TrimBlanks(firma) + "(" + unvan + ")").substr(0, 80)); break;
    default: break;
  }
  tavrix::TField& label_title = card.FieldByName("ETIKETUNVANI");
  switch (card.FieldByName("ADRESKIME").AsInteger()) {
    case 1: label_title.SetAsString(unvan); break;
    case 2: label_title.SetAsString(firma); break;
    case 3: label_title.SetAsString(invoice_title.AsString()); break;
    default: break;
  }
  // ADRESNO 2 reads ADRES2, so the number has to be one for which the record has an address field.
  const std::string address_field = "ADRES" + std::to_string(card.FieldByName("ADRESNO").AsInteger());
  std::string full = card.FieldByName(address_field).AsString() + "\r\n";
  const std::string city = card.FieldByName("ILI").AsString();
  const std::string postcode = card.FieldByName("PKODU").AsString();
  // The postcode follows the city, as in "Ankara 06100". If it is blank, the city stands alone
  // without a trailing space. Each line of the address ends in a line break, the last one
  // included.
  full += (TrimBlanks(postcode).empty() ? city : city + " " + postcode) + "\r\n";
  if (card.FieldByName("ADRESTEULKE").AsBoolean()) full += card.FieldByName("ULKE").AsString() + "\r\n";
  card.FieldByName("TAMADRES").SetAsString(full);
}

// Cards and phone-book entries share the rule before posting, so the derived fields are saved
// together with the data they come from. Only CARI gets the steps after a post or delete.
void TDm1::AttachCariRules() {
  CARI.OnNewRecord = [this](TDataSet& card) { SetCariDefaults(card); };
  TELEFON.OnNewRecord = [this](TDataSet& entry) { SetTelefonDefaults(entry); };
  CARI.BeforePost = [this](TDataSet& card) { UpdateCariDurumAndEtiket(card); };
  TELEFON.BeforePost = [this](TDataSet& entry) { UpdateCariDurumAndEtiket(entry); };
  // CARIARA is a second cursor on the CARI table and has to be refreshed to show the change. The
  // flush comes before that refresh. CariChanged is only ever set here, not cleared.
  auto cari_changed = [this](TDataSet&) {
    if (FlushCariAfterPost) CARI.FlushBuffers();
    if (CARIARA.Active()) CARIARA.Refresh();
    CariChanged = true;
  };
  CARI.AfterPost = cari_changed;
  CARI.AfterDelete = cari_changed;
}

// Works on the card CARI currently stands on and only reads it. The opening amounts are taken as
// given; what gets checked is the stored movements, totals and balances derived from them.
bool CheckCariBakiye(TDm1& dm, bool user_waits, TCariBakiyeKontrolRec& rec) {
  rec = TCariBakiyeKontrolRec{};
  TDataSet& card = dm.CARI;
  rec.AcilisBorc = card.FieldByName("ACILISBORC").AsFloat();
  rec.AcilisAlacak = card.FieldByName("ACILISALACAK").AsFloat();
  const int32_t code = card.FieldByName("KOD").AsInteger();

  // The movements are summed here, each amount taken to whole ten-thousandths, so that the sum
  // is exact whatever the number of rows.
  TCurrency borc{}, alacak{};
  std::unique_ptr<tavrix::TTavrixQuery> query;
  dm.CreateReadQuery(query);
  try {
    query->SetSQLText("SELECT CRKOD,BORC,ALACAK\r\nFROM ISLEM\r\nWHERE CRKOD = " + std::to_string(code) + ";");
    if (user_waits) dm.ShowQueryWait(*query, "");
    // The inner handler only takes the wait window down and passes the error on, so the window is
    // gone before the outer handler shows its message.
    try {
      query->Open();
      if (user_waits) dm.HideQueryWait(*query);
    } catch (...) {
      if (user_waits) dm.HideQueryWait(*query);
      throw;
    }
    // The fields are looked up once before the loop; they follow the cursor and give the amounts
    // of whichever row it is on.
    tavrix::TField& row_borc = query->FieldByName("BORC");
    tavrix::TField& row_alacak = query->FieldByName("ALACAK");
    for (query->First(); !query->Eof(); query->Next()) {
      borc = AddMoney(borc, MoneyAddend(row_borc.AsFloat()));
      alacak = AddMoney(alacak, MoneyAddend(row_alacak.AsFloat()));
    }
    rec.SorguTamam = true;
  } catch (const std::exception& error) {
    dm.FreeReadQuery(query);
    rec.Tutarli = false;
    if (user_waits) {
      ShowMessageBox("YAPILAMADI",
                     W("Cari kartı için bakiye kontrol sorgusu çalıştırılamadı.") + "\r\r" + "Mesaj : " + error.what(),
                     kStopIcon, "T", true);
    }
    return false;
  }
  dm.FreeReadQuery(query);

  rec.HareketBorc = MoneyToFloat(borc);
  rec.HareketAlacak = MoneyToFloat(alacak);
  const TCurrency acilis_borc = MoneyAddend(rec.AcilisBorc), acilis_alacak = MoneyAddend(rec.AcilisAlacak);
  rec.ToplamBorc = R(AddMoney(acilis_borc, borc));
  rec.ToplamAlacak = R(AddMoney(acilis_alacak, alacak));
  rec.AcilisBakiye = R(SubtractMoney(acilis_borc, acilis_alacak));
  rec.HareketBakiye = R(SubtractMoney(borc, alacak));
  // Built from the two rounded totals, so that the three figures agree with each other. With
  // 10.006 debit and 5.004 credit the totals are 10.01 and 5.00 and the balance is 5.01, whereas
  // rounding the plain difference 5.002 would give 5.00.
  rec.ToplamBakiye = R(SubtractMoney(MoneyAddend(rec.ToplamBorc), MoneyAddend(rec.ToplamAlacak)));

  const std::pair<const char*, double> compared[] = {
      {"BORC", rec.HareketBorc},           {"ALACAK", rec.HareketAlacak},         {"BAKIYE", rec.HareketBakiye},
      {"TOPLAMBORC", rec.ToplamBorc}, {"TOPLAMALACAK", rec.ToplamAlacak}, {"TOPLAMBAKIYE", rec.ToplamBakiye}};
  rec.Tutarli = true;
  for (const auto& [field, computed] : compared) {
    // A difference of exactly 0.01 is 100 and still passes. A stored 150.00 against a computed
    // 150.02 is 200 apart and marks the card as disagreeing; the first such field ends the
    // comparison.
    const int64_t difference = SubtractMoney(Money(card, field), MoneyAddend(computed)).Scaled;
    if (std::llabs(difference) > kBakiyeTolerance) {
      rec.Tutarli = false;
      break;
    }
  }
  return true;
}

// The result carries no account code, so CARI must still stand on the card that was checked;
// otherwise another card would receive these amounts.
bool SaveCheckedCariBakiye(TDm1& dm, const TCariBakiyeKontrolRec& rec) {
  if (rec.Tutarli || !rec.SorguTamam) return false;
  TDataSet& card = dm.CARI;
  card.Edit();
  try {
    const std::pair<const char*, double> amounts[] = {
        {"BORC", rec.HareketBorc},           {"ALACAK", rec.HareketAlacak},         {"BAKIYE", rec.HareketBakiye},
        {"TOPLAMBORC", rec.ToplamBorc}, {"TOPLAMALACAK", rec.ToplamAlacak}, {"TOPLAMBAKIYE", rec.ToplamBakiye}};
    for (const auto& [field, value] : amounts) SetMoney(card, field, MoneyAddend(value));
    // Posting runs the BeforePost rule from AttachCariRules, which derives the balances and totals
    // again from the opening amounts and the BORC and ALACAK just set, and renews the state text
    // too.
    card.Post();
  } catch (...) {
    // A failed post can leave the card in edit mode. Cancelling drops the half-written amounts
    // before the error goes on to the caller.
    if (IsEditing(card)) card.Cancel();
    throw;
  }
  return true;
}

}  // namespace pirlev
