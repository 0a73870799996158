/*
 * Turns text into Code 128 values and then into modules. ValueWriter moves through the text from
 * left to right, choosing code sets by looking at most two characters ahead or over a whole digit
 * run, and appends to values_ while set_ records the set in force. EncodeCode128 adds the check
 * value only to the finished sequence, because it weighs each value by its position, and then
 * draws all values followed by the stop pattern.
 */
#include "barcode/oned/code128_encoder.h"

#include <array>

#include "barcode/oned/element_widths.h"

namespace morvanix {
namespace {

// Element widths (bar, space, bar, space, bar, space) of the values 0..105, ISO/IEC 15417.
constexpr std::array<const char*, 106> kWidths = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213",
    "221312", "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132",
    "221231", "213212", "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211",
    "212123", "212321", "232121", "111323", "131123", "131321", "112313", "132113", "132311", "211313",
    "231113", "231311", "112133", "112331", "132131", "113123", "113321", "133121", "313121", "211331",
    "231131", "213113", "213311", "213131", "311123", "311321", "331121", "312113", "312311", "332111",
    "314111", "221411", "431111", "111224", "111422", "121124", "121421", "141122", "141221", "112214",
    "112412", "122114", "122411", "142112", "142211", "241211", "221114", "413111", "241112", "134111",
    "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112", "421211", "212141",
    "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311", "113141",
    "114131", "311141", "411131", "211412", "211214", "211232"};

constexpr const char* kStop = "2200022202022";  // 2331112 with long bars

enum class Set { A, B, C };

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsControl(unsigned char c) { return c < 32; }
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }

// Sets A and B share the values 0..63 for characters 32..95. Above that the meaning depends on the
// set: 73 is a tab (9 + 64) in A but "i" (105 - 32) in B, which is why a shift or a set change
// must come before it.
uint8_t CharValue(unsigned char c) { return static_cast<uint8_t>(c >= 32 ? c - 32 : c + 64); }

class ValueWriter {
 public:
  explicit ValueWriter(std::string_view text) : text_(text) {}

  std::vector<uint8_t> Run() {
    if (text_.empty()) return {};
    size_t pos = 0;
    if (DigitRun(0) >= 4) {
      values_.push_back(kCode128StartC);
      set_ = Set::C;
      // "12345" gives 105, 12, 34, then 100 and 21 for the odd "5" in set B.
      pos = WriteRun(0, DigitRun(0));
    } else if (CtrlThenLower(0)) {
      // Character 1 followed by "a" gives 103, 65, 100, 65: the same value twice, read first in
      // set A and then in set B.
      values_.insert(values_.end(), {kCode128StartA, CharValue(At(0)), kCode128CodeB, CharValue(At(1))});
      set_ = Set::B;
      pos = 2;
    } else {
      values_.push_back(kCode128StartB);
      set_ = Set::B;
    }
    while (pos < text_.size()) pos = Step(pos);
    return values_;
  }

 private:
  unsigned char At(size_t pos) const { return static_cast<unsigned char>(text_[pos]); }

  // Consecutive digits from `pos`, 0 when fewer than four.
  size_t DigitRun(size_t pos) const {
    size_t n = 0;
    while (pos + n < text_.size() && IsDigit(At(pos + n))) ++n;
    return n >= 4 ? n : 0;
  }
  bool CtrlThenLower(size_t pos) const {
    return pos + 1 < text_.size() && IsControl(At(pos)) && IsLower(At(pos + 1));
  }
  bool CtrlLowerCtrl(size_t pos) const {
    return pos + 2 < text_.size() && IsControl(At(pos)) && IsLower(At(pos + 1)) && IsControl(At(pos + 2));
  }

  // The run's digit pairs in set C; an odd last digit follows in set B. Returns the
  // position behind the run.
  size_t WriteRun(size_t pos, size_t n) {
    const size_t end = pos + n;
    for (; pos + 1 < end; pos += 2) {
      // Pairs give 0..99, so they never collide with the change to set B, which is 100.
      values_.push_back(static_cast<uint8_t>((At(pos) - '0') * 10 + (At(pos + 1) - '0')));
    }
    if (pos < end) {
      values_.push_back(kCode128CodeB);
      values_.push_back(CharValue(At(pos)));
      set_ = Set::B;
      ++pos;
    }
    return pos;
  }

  void EnsureSetFor(unsigned char c) {
    if (c < 32) {
      if (set_ == Set::B) {
        values_.push_back(kCode128Shift);
      } else if (set_ == Set::C) {
        values_.insert(values_.end(), {kCode128CodeB, kCode128Shift});
        set_ = Set::B;
      }
    } else if (c < 96) {
      if (set_ == Set::C) {
        values_.push_back(kCode128CodeB);
        set_ = Set::B;
      }
    } else if (set_ != Set::B) {
      // 96..126 (and 127, which only set B holds).
      values_.push_back(kCode128CodeB);
      set_ = Set::B;
    }
  }

  size_t Step(size_t pos) {
    size_t n = DigitRun(pos);
    if (n >= 4) {
      if (set_ != Set::C) {
        // An odd run gives up its first digit to the current set so that the rest pairs evenly:
        // "A12345" gives 104, 33, 17, 99, 23, 45.
        if (n % 2 == 1) {
          EnsureSetFor(At(pos));
          values_.push_back(CharValue(At(pos)));
          ++pos;
          --n;
        }
        values_.push_back(kCode128CodeC);
        set_ = Set::C;
      }
      return WriteRun(pos, n);
    }
    const unsigned char c = At(pos);
    if (set_ == Set::B && IsControl(c)) {
      // Two controls around one lowercase letter are shifted singly and set B stays in force;
      // otherwise the writer changes to set A.
      if (CtrlLowerCtrl(pos)) {
        values_.insert(values_.end(),
                       {kCode128Shift, CharValue(c), CharValue(At(pos + 1)), kCode128Shift, CharValue(At(pos + 2))});
        return pos + 3;
      }
      values_.insert(values_.end(), {kCode128CodeA, CharValue(c)});
      set_ = Set::A;
      return pos + 1;
    }
    // A shift covers one value only, so set_ stays A and each further lowercase letter needs its
    // own shift.
    if (set_ == Set::A && IsLower(c)) {
      if (pos + 2 < text_.size() && IsControl(At(pos + 1)) && IsLower(At(pos + 2))) {
        values_.insert(values_.end(),
                       {kCode128Shift, CharValue(c), CharValue(At(pos + 1)), kCode128Shift, CharValue(At(pos + 2))});
        return pos + 3;
      }
      values_.insert(values_.end(), {kCode128Shift, CharValue(c)});
      return pos + 1;
    }
    if (set_ == Set::C && !IsDigit(c)) {
      if (CtrlThenLower(pos)) {
        values_.insert(values_.end(), {kCode128CodeA, CharValue(c), kCode128Shift, CharValue(At(pos + 1))});
        set_ = Set::A;
        return pos + 2;
      }
      // Writes only the set change and returns the same position; Run then calls Step again, now
      // in set B, so the loop still advances.
      values_.push_back(kCode128CodeB);
      set_ = Set::B;
      return pos;
    }
    EnsureSetFor(c);
    values_.push_back(CharValue(c));
    return pos + 1;
  }

  // Only a view: the characters must outlive the writer.
  std::string_view text_;
  std::vector<uint8_t> values_;
  // Must match the last start or change value written; shifts leave it alone.
  Set set_ = Set::B;
};

}  // namespace

std::vector<uint8_t> Code128Values(std::string_view text) { return ValueWriter(text).Run(); }

uint8_t Code128CheckValue(const std::vector<uint8_t>& values) {
  uint32_t sum = values.empty() ? 0 : values[0];
  // "1234" gives 105 + 12 * 1 + 34 * 2 = 185, and 185 mod 103 = 82.
  for (size_t i = 1; i < values.size(); ++i) sum += static_cast<uint32_t>(values[i]) * static_cast<uint32_t>(i);
  return static_cast<uint8_t>(sum % 103);
}

std::string Code128Pattern(uint8_t value) {
  if (value >= kWidths.size()) return "";
  return WidthsToModules(kWidths[value], value >= kCode128StartA);
}

TModuleString EncodeCode128(std::string_view text) {
  TModuleString out;
  std::vector<uint8_t> values = Code128Values(text);
  if (values.empty()) return out;
  values.push_back(Code128CheckValue(values));
  for (uint8_t value : values) out.Append(Code128Pattern(value));
  out.Append(kStop);
  out.Marks[cmLeftStart] = 12;
  // The check value is already counted here: "1234" has four values, so the mark is 43.
  out.Marks[cmLeftEnd] = static_cast<int32_t>(11 * values.size() - 1);
  return out;
}

}  // namespace morvanix
