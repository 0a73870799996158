// The rows both engines receive and the questions both are asked: generated from a seed, so
// that each side (a process of its own) makes the same ones. Texts are UTF-8 here; the
// engine's side converts them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::bench {

struct TBenchRow {
  int32_t Id = 0;
  int32_t Year = 0, Month = 0, Day = 0;
  int64_t Cents = 0;     // the money value in kuruş
  std::string Name;      // 40 characters
  std::string Memo;      // 200 characters
};

// Row `id` (1-based) of a table of `rows` rows: about 100 rows share a date.
TBenchRow MakeRow(int32_t id, int32_t rows);
// The money value of row `id` alone (what MakeRow gives it), for checks in a hurry.
int64_t RowCents(int32_t id);
// "YYYY-MM-DD" of the day `days` after the first date of the table.
std::string DateText(int32_t days);
// Days between the first date and the last one of a table of `rows` rows.
int32_t DateSpan(int32_t rows);

// The leading words of the names; a text-prefix filter asks for one of them.
const std::vector<std::string>& NameWords();
// Words of the memos; a word search asks for one of them.
const std::vector<std::string>& MemoWords();

// A small generator both sides seed alike (splitmix64).
class TBenchRandom {
 public:
  explicit TBenchRandom(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // 0 .. bound-1
  uint32_t Below(uint32_t bound) { return uint32_t(Next() % bound); }

 private:
  uint64_t state_;
};

// An order-sensitive digest of a sequence of keys.
inline uint64_t MixKey(uint64_t digest, int64_t key) { return digest * 1000003u + uint64_t(key); }

// FNV-1a of `text` continued from `digest` (start: kTextDigestStart).
inline constexpr uint64_t kTextDigestStart = 0xCBF29CE484222325ull;
inline uint64_t MixText(uint64_t digest, std::string_view text) {
  for (const unsigned char c : text) digest = (digest ^ c) * 0x100000001B3ull;
  return digest;
}

// A value of an SQL answer as both sides show it: a number as a whole count of hundredths
// (money, counts and sums alike), else the text itself.
std::string SqlValue(std::string_view text);
// The rows of an SQL answer, each its values (SqlValue) joined by '|': their count and a digest,
// order-sensitive when `ordered`, else of the rows as a set.
std::string SqlRowsAnswer(const std::vector<std::string>& rows, bool ordered);

}  // namespace tavrix::bench
