/*
 * Turns numbering templates into record numbers and keeps a built-in set from which a template
 * missing in the table is inserted on demand. GetNextSablonNo only works out a number and stores
 * no counter; AdvanceSablonValue is the separate step that writes the counter. Both look the
 * template up again first, since other users may change the table. Failures come back as false, 0
 * or an empty string in most routines, so callers must check for them.
 */
#include "app/core/record_templates.h"

#include <exception>
#include <limits>

#include "app/core/message_box.h"
#include "engine/lib/text_utils.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

std::string Cp(const char* utf8) { return tavrix::Utf8ToWin1254(utf8); }

// The texts are UTF-8 literals here; SablonListesi converts them to Windows-1254 before they reach
// a table.
struct TDefaultRow {
  int32_t No;
  const char* Aciklama;
  const char* Chars;
  bool Padding;
};

// The description of 17 is written with a plain 's', as delivered.
constexpr TDefaultRow kDefaults[kDefaultSablonCount] = {
    {30, "Fatura Numaraları", "FT", true},
    {32, "İrsaliye Numaraları", "İR", false},
    {1, "Satış Kayıt Numaraları", "ST", false},
    {15, "Satış İadesi Kayıt Numaraları", "Sİ", false},
    {9, "Taksitli Satış Kayıt Numaraları", "TS", false},
    {3, "Alış Kayıt Numaraları", "AL", false},
    {14, "Alış İadesi Kayıt Numaraları", "Aİ", false},
    {6, "Ödeme Kayıt Numaraları", "ODE", false},
    {5, "Tahsilat Kayıt Numaraları", "TAH", false},
    {7, "Borç Alma Kayıt Numaraları", "BA", false},
    {8, "Borç Verme Kayıt Numaraları", "BV", false},
    {16, "Hakediş-Borç Kayıt Numaraları", "HB", false},
    {17, "Hakedis-Alacak Kayıt Numaraları", "HA", false},
    {10, "Müşteri Çeki Kayıt Numaraları", "MÇ", false},
    {12, "Müşteri Senedi Kayıt Numaraları", "MS", false},
    {11, "Kendi Çekim Kayıt Numaraları", "KÇ", false},
    {13, "Kendi Senedim Kayıt Numaraları", "KS", false},
    {80, "Bütçe-Gelir Kayıt Numaraları", "GEL", false},
    {81, "Bütçe-Gider Kayıt Numaraları", "GID", false},
};

// Position 1..19 of the first built-in template numbered `sbno`, 0 when none is.
int DefaultEntryOf(int32_t sbno) {
  const auto& list = SablonListesi();
  for (size_t i = 0; i < list.size(); ++i) {
    // Counted from 1 so that 0 can mean none. The position is not the template number: 32 gives 2,
    // while number 1 gives 3.
    if (list[i].SBNO == sbno) return static_cast<int>(i) + 1;
  }
  return 0;
}

bool StandsOn(const TSablonTable& table, int32_t sbno) {
  return table.HasCurrent() && table.Current().SBNO == sbno;
}

}  // namespace

const std::vector<TSablonRec>& SablonListesi() {
  // Built once, on the first call, and shared afterwards. Fields not set below keep the defaults
  // of TSablonRec.
  static const std::vector<TSablonRec> list = [] {
    std::vector<TSablonRec> l(kDefaultSablonCount);
    for (int i = 0; i < kDefaultSablonCount; ++i) {
      l[i].SBNO = kDefaults[i].No;
      l[i].SBACIKLAMA = Cp(kDefaults[i].Aciklama);
      l[i].SBCHARS = Cp(kDefaults[i].Chars);
      l[i].SBPADDING = kDefaults[i].Padding;
    }
    return l;
  }();
  return list;
}

void InitSablonListesi() { SablonListesi(); }

// Puts the letters before or after the digits and fills up to SBUZUNLUK with zeros when padding is
// on. Length 8, "FT" and 42 leave 8 - 2 - 2 = 4 zeros: "FT000042", or "000042FT" with SBRIGHT.
// With SBSAYISAL the result is just "42".
std::string FormatSablonNumber(const TSablonRec& sablon, int64_t number) {
  const std::string digits = std::to_string(number);
  if (sablon.SBSAYISAL) return digits;
  const std::string chars = tavrix::TrimBlanks(sablon.SBCHARS);
  // Signed arithmetic lets a short length go below zero instead of wrapping round. Length 3 with
  // "FT" and 42 gives -1, so no zeros are added and "FT42" is returned uncut.
  const int64_t zero_count = static_cast<int64_t>(sablon.SBUZUNLUK) - static_cast<int64_t>(digits.size()) -
                             static_cast<int64_t>(chars.size());
  const std::string zeros = zero_count > 0 ? std::string(static_cast<size_t>(zero_count), '0') : std::string();
  if (sablon.SBRIGHT) return (sablon.SBPADDING ? zeros : std::string()) + digits + chars;
  return chars + (sablon.SBPADDING ? zeros : std::string()) + digits;
}

// `entry` is a position from 1, as DefaultEntryOf returns it, not a template number.
bool InsertDefaultSablon(TSablonTable& table, int entry) {
  if (entry < 1 || entry > kDefaultSablonCount) return false;
  try {
    table.Insert(SablonListesi()[entry - 1]);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// 0 is returned for a missing template as well as for one whose counter is 0.
int32_t GetSablonValue(TSablonTable& table, int32_t sbno) {
  // Located even when the table stands on it: another user may have advanced it since.
  if (!table.Locate(sbno)) return 0;
  return table.Current().SBVALUE;
}

std::string GetNextSablonNo(TSablonTable& table, int32_t sbno, int64_t number) {
  if (!table.Locate(sbno)) {
    const int entry = DefaultEntryOf(sbno);
    // An insert refused because another user made the template meanwhile finds it after all.
    if (entry == 0 || (!InsertDefaultSablon(table, entry) && !table.Locate(sbno))) return {};
  }
  // Whether located or just inserted, the template must be the table's current record at this
  // point.
  const TSablonRec sablon = table.Current();
  // A negative number asks for the next one: with SBVALUE 41 it is 42. The sum is made in 64 bits,
  // so a counter at the 32-bit maximum does not overflow.
  if (number < 0) number = static_cast<int64_t>(sablon.SBVALUE) + 1;
  return FormatSablonNumber(sablon, number);
}

std::string FormatSablonPreview(const TSablonTable& table, int64_t number) {
  if (!table.HasCurrent()) return {};
  // Formats with the record the table stands on, without looking it up again, and shows the number
  // after `number`.
  return FormatSablonNumber(table.Current(), number + 1);
}

bool AdvanceSablonValue(TSablonTable& table, int32_t sbno, int64_t value, int32_t* stored) {
  try {
    if (!table.Locate(sbno)) return false;
    const std::optional<int32_t> written = table.UpdateValue([value](int32_t current) -> std::optional<int32_t> {
      // A negative `value` counts on from the stored counter, so 41 becomes 42; otherwise the
      // given value sets it, so 50 stores 51. Using `current` from UpdateValue avoids relying on a
      // value read earlier.
      const int64_t next = (value < 0 ? static_cast<int64_t>(current) : value) + 1;
      // A result too large for the 32-bit counter is given up, and the caller gets false.
      if (next > std::numeric_limits<int32_t>::max()) return std::nullopt;
      return static_cast<int32_t>(next);
    });
    if (!written) return false;
    if (stored != nullptr) *stored = *written;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void ShowSablonForm(TSablonTable& table, int32_t sbno, const std::function<void(int32_t)>& open_editor) {
  // A number of 0 or below skips the search and goes straight to the editor. If a wanted template
  // is missing, Yes opens the editor with 0 instead, and any other answer opens nothing.
  if (sbno > 0 && !StandsOn(table, sbno) && !table.Locate(sbno)) {
    const std::string text = Cp("Bu tür kayda ait numara şablonu bulunamadı !") + "\r\r" +
                             Cp("Tüm şablonları görmek ister misiniz?");
    if (ShowMessageBox(Cp("ŞABLON BULUNAMADI"), text, 0, "HE") != mrYes) return;
    sbno = 0;
  }
  if (open_editor) open_editor(sbno);
}

}  // namespace pirlev
