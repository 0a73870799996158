/*
 * Derives each benchmark row from its number alone through a mixing function, so separate
 * processes build equal tables without exchanging data. A row's seed feeds its date, money, name
 * and memo at different offsets; only the date also depends on the table's size. The same mixer
 * drives the question generator, and the last functions reduce SQL answers to text that can be
 * compared across engines.
 */
#include "bench/bench_rows.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tavrix::bench {

namespace {

constexpr int32_t kRowsPerDay = 100;

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Characters of a UTF-8 text.
size_t CharCount(const std::string& text) {
  size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx; counting the others counts characters, so
  // "Şeker" is 5 though it takes 6 bytes.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

// Words joined by blanks until `length` characters, the last one cut to fit.
std::string Words(uint64_t seed, const std::vector<std::string>& first, const std::vector<std::string>& rest,
                  size_t length) {
  std::string text = first[Mix(seed) % first.size()];
  for (uint64_t i = 1; CharCount(text) < length; ++i) text += " " + rest[Mix(seed + i * 7919) % rest.size()];
  while (CharCount(text) > length) {
    // Steps back over continuation bytes to the lead byte, so a multi-byte letter is removed
    // whole.
    size_t cut = text.size() - 1;
    while ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.erase(cut);
  }
  // A text that ends in a blank would lose it in the engine; both sides store the same text.
  if (text.back() == ' ') text.back() = '.';
  return text;
}

}  // namespace

// Capitalised words, no two of them alike but for case, so a prefix means the same to both.
const std::vector<std::string>& NameWords() {
  // Words are picked by index modulo the list size: reordering or adding one changes the generated
  // rows.
  static const std::vector<std::string> words = {
      "Şeker", "Çiçek", "Ömer", "Güneş", "Ayşe", "Ümit", "Oğuz", "Işık", "Zeytin", "Ağaç", "Kırmızı", "Bahçe",
      "Deniz", "Ekmek", "Fındık", "Hasan", "İnci", "Jale", "Lale", "Mercan", "Nur", "Pınar", "Rüzgâr", "Sönmez",
      "Tülin", "Uğur", "Vural", "Yıldız", "Çağrı", "Özgür"};
  return words;
}

const std::vector<std::string>& MemoWords() {
  static const std::vector<std::string> words = {
      "fatura", "ödeme", "teslim", "sipariş", "müşteri", "irsaliye", "çek", "senet", "kasa", "banka", "havale",
      "indirim", "iade", "stok", "depo", "şube", "vergi", "kdv", "tutar", "gün", "ağır", "kargo", "ürün",
      "günlük", "haftalık", "aylık", "yıllık", "borç", "alacak", "bakiye", "cari", "hesap", "kayıt", "not",
      "şirket", "görüşme", "randevu", "fiyat", "teklif", "sözleşme", "ıslak", "imza", "mühür", "onay"};
  return words;
}

// At least 1, so MakeRow's modulo has no zero divisor; 250 rows give 3 dates.
int32_t DateSpan(int32_t rows) { return rows / kRowsPerDay + 1; }

std::string DateText(int32_t days) {
  // From 2020-01-01 on, by the civil calendar.
  int32_t z = days + 737425 + 306 - 1;  // days since 0000-03-01
  const int32_t era = z / 146097, doe = z - era * 146097;
  const int32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int32_t mp = (5 * doy + 2) / 153;
  const int32_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  // Years here start in March, which puts the leap day last; January and February belong to the
  // next civil year. For days = 0: z 737730, era 5, doe 7245, yoe 19, doy 306, mp 10, giving
  // 2020-01-01.
  const int32_t y = yoe + era * 400 + (m <= 2);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}

namespace {

uint64_t RowSeed(int32_t id) { return Mix(uint64_t(id) * 0x100000001B3ull); }

}  // namespace

int64_t RowCents(int32_t id) { return int64_t(Mix(RowSeed(id) + 1) % 100000000); }

TBenchRow MakeRow(int32_t id, int32_t rows) {
  const uint64_t seed = RowSeed(id);
  TBenchRow row;
  row.Id = id;
  const std::string date = DateText(int32_t(seed % uint64_t(DateSpan(rows))));
  std::sscanf(date.c_str(), "%d-%d-%d", &row.Year, &row.Month, &row.Day);
  row.Cents = RowCents(id);  // below a million lira
  row.Name = Words(seed + 2, NameWords(), NameWords(), 40);
  row.Memo = Words(seed + 3, MemoWords(), MemoWords(), 200);
  return row;
}

std::string SqlValue(std::string_view text) {
  const std::string value(text);
  char* end = nullptr;
  const double number = value.empty() ? 0 : std::strtod(value.c_str(), &end);
  // Only a text that parses to its end is a number: "12.5" and "12.50" both become 1250, while
  // "2020-01-01" stays text.
  if (value.empty() || end != value.c_str() + value.size()) return value;
  return std::to_string(std::llround(number * 100));
}

std::string SqlRowsAnswer(const std::vector<std::string>& rows, bool ordered) {
  uint64_t digest = 0;
  for (const std::string& row : rows) {
    const uint64_t each = MixText(kTextDigestStart, row);
    // Addition ignores row order yet still counts duplicates, which XOR would cancel in pairs.
    digest = ordered ? MixKey(digest, int64_t(each)) : digest + each;
  }
  return "rows " + std::to_string(rows.size()) + " digest " + std::to_string(digest);
}

uint64_t TBenchRandom::Next() {
  state_ += 0x9E3779B97F4A7C15ull;
  return Mix(state_);
}

}  // namespace tavrix::bench
