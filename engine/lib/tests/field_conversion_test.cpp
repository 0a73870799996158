/*
 * Checks ConvertFieldValue, which converts a stored field value in place: the buffer holds the
 * source bytes on entry and the target bytes on return. Small builder functions make values in
 * stored form, Cases() pairs sources with expected targets, and one test runs them and then checks
 * that no pair of types was left out. The result is true only when the value arrived whole; a cut
 * or narrowed value stays in the buffer but is reported as false. Further tests cover the finer
 * outcome, the locale's decimal separator and the limits of the buffer.
 */
#include "engine/lib/field_conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/lib/bcd.h"
#include "engine/lib/dates.h"
#include "engine/lib/field_types.h"
#include "engine/lib/format_settings.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

// The pair check at the end of EveryPairOfFieldTypes runs over this list squared, 14 * 14 = 196
// pairs. A type added here needs rows in Cases() as a source and as a target, or that check fails.
constexpr uint8_t kAllTypes[] = {FLD_STRING, FLD_DATE,     FLD_BLOB, FLD_BOOLEAN,   FLD_SMALLINT,
                                 FLD_INTEGER, FLD_FLOAT,   FLD_DECIMAL, FLD_BYTES, FLD_TIME,
                                 FLD_TIMESTAMP, FLD_WORD, FLD_VARBYTES, FLD_LARGEINT};

// A stored value: its type, field size, scale and bytes.
struct Value {
  // One of the FLD_ codes; it decides how the bytes are read.
  uint8_t type = 0;
  // The size of the field, not of the bytes held: a string field of 21 may hold a text of five
  // characters and its zero.
  int32_t size = 0;
  // Decimal places, which matter for FLD_DECIMAL.
  int32_t scale = 0;
  // For a source, the bytes put into the buffer; for an expected target, the bytes compared from
  // the buffer's start. They may be fewer than size, and the rest is then not compared.
  std::vector<uint8_t> bytes;
};

// Stores a number little-endian in the width of T. T has to match the type code, because size
// comes from FixedValueSize while the bytes come from sizeof(T).
template <typename T>
Value Fixed(uint8_t type, T v) {
  Value value{type, FixedValueSize(type), 0, std::vector<uint8_t>(sizeof(T))};
  // The double case comes first because a double is also eight bytes wide: in the last branch the
  // cast would turn 3.99 into the integer 3 instead of keeping its bit pattern.
  if constexpr (std::is_same_v<T, double>) {
    StoreLEDouble(value.bytes.data(), v);
  } else if constexpr (sizeof(T) == 2) {
    // The cast to unsigned keeps the two's complement bits, so -2 is stored as FE FF.
    StoreLE16(value.bytes.data(), static_cast<uint16_t>(v));
  } else if constexpr (sizeof(T) == 4) {
    StoreLE32(value.bytes.data(), static_cast<uint32_t>(v));
  } else {
    StoreLE64(value.bytes.data(), static_cast<uint64_t>(v));
  }
  return value;
}

// A string field of `size` bytes; the expected bytes of a string target end with its zero.
Value Str(const std::string& text, int32_t size = 21) {
  // The default size of 21 leaves room for 20 characters and the closing zero. The bytes hold just
  // the text and its zero, so as an expectation this also checks where the string ends.
  Value value{FLD_STRING, size, 0, std::vector<uint8_t>(text.begin(), text.end())};
  value.bytes.push_back(0);
  return value;
}
// Takes the bytes as they are, with no terminator added. Used for byte fields, for damaged values
// and for results that are easier to write down byte by byte.
Value Raw(uint8_t type, std::vector<uint8_t> bytes, int32_t size) { return Value{type, size, 0, std::move(bytes)}; }
// A boolean takes 16 bits and any non-zero value counts as true: the table uses 1, 2 and 0xFFFF. A
// copy to another boolean keeps the bits, while a conversion to a number gives 1.
Value Bool(uint16_t v) { return Fixed<uint16_t>(FLD_BOOLEAN, v); }
Value I16(int16_t v) { return Fixed<int16_t>(FLD_SMALLINT, v); }
Value I32(int32_t v) { return Fixed<int32_t>(FLD_INTEGER, v); }
Value U16(uint16_t v) { return Fixed<uint16_t>(FLD_WORD, v); }
Value I64(int64_t v) { return Fixed<int64_t>(FLD_LARGEINT, v); }
Value F64(double v) { return Fixed<double>(FLD_FLOAT, v); }
// The value is given in ten-thousandths whatever the scale: 1234500 is 123.45, and scale only sets
// the decimal places of the field. For example Dec(12345, 4) is 1.2345.
Value Dec(int64_t scaled, int32_t scale = 2) {
  Value value{FLD_DECIMAL, 34, scale, std::vector<uint8_t>(34)};
  EXPECT_TRUE(CurrencyToBcd(scale, std::span<uint8_t, kBcdSize>(value.bytes.data(), kBcdSize),
                            TCurrency::FromScaled(scaled)));
  return value;
}
// Goes through the date encoder, so 2010-03-05 becomes day 733836, stored as 8C 32 0B 00.
Value DayOf(int y, int m, int d) {
  int32_t day = 0;
  EXPECT_TRUE(TryEncodeDayNumber(y, m, d, day));
  return Fixed<int32_t>(FLD_DATE, day);
}
// Milliseconds since midnight: 14:30:15.250 is 52215 seconds, so 52215250.
Value Clock(int h, int n, int s, int ms) { return Fixed<int32_t>(FLD_TIME, ((h * 60 + n) * 60 + s) * 1000 + ms); }
Value Stamp(int y, int m, int d, int h, int n, int s, int ms) {
  int32_t day = 0;
  EXPECT_TRUE(TryEncodeDayNumber(y, m, d, day));
  // The constant is a double on purpose: 733836 * 86400000 is about 6.3e13, far beyond a 32-bit
  // int, but exact in a double.
  return Fixed<double>(FLD_TIMESTAMP, day * 86400000.0 + ((h * 60 + n) * 60 + s) * 1000 + ms);
}
// The zero value of a failed conversion, in the target's size.
Value Zero(uint8_t type, int32_t size = 0) {
  // The size argument counts only for types without a fixed size; with neither, the value has no
  // bytes and a case then checks the returned flag alone.
  const int32_t bytes = FixedValueSize(type) != 0 ? FixedValueSize(type) : size;
  return Value{type, bytes, 0, std::vector<uint8_t>(static_cast<size_t>(bytes))};
}
// Date-time 0 (1899-12-30 00:00) in the stored form of a date or time type.
Value DateTimeZero(uint8_t type) {
  // A text that fails to parse as a date gives stored day 693594, not 0, because date-time 0 is
  // 1899-12-30. A type that has no conversion to a date gives plain zero bytes instead, so the
  // table uses Zero for those.
  if (type == FLD_DATE) return Fixed<int32_t>(FLD_DATE, DateDelta);
  if (type == FLD_TIME) return Fixed<int32_t>(FLD_TIME, 0);
  return Fixed<double>(FLD_TIMESTAMP, DateDelta * 86400000.0);
}

// One conversion to run, with its expected flag. When ok is false the bytes still matter: they are
// either the kept part of the value or the zero value.
struct Case {
  Value source;
  Value target;  // type, size and scale of the target, and the bytes expected at the buffer's start
  bool ok;
};

// The buffer as a caller leaves it: the source value, then stale bytes.
std::vector<uint8_t> BufferWith(const Value& source) {
  // The filler is not zero, so a conversion that forgets a closing zero or the zeros behind a
  // short value leaves CC bytes that the comparison finds. The size is well above any value in the
  // tables, which the copy below relies on.
  std::vector<uint8_t> buffer(600, 0xCC);
  std::memcpy(buffer.data(), source.bytes.data(), source.bytes.size());
  return buffer;
}

// Makes bytes comparable as text, so a failed check prints both sides in readable form. Each byte
// takes two digits and a blank, which with the closing zero fills part exactly.
std::string Hex(const uint8_t* bytes, size_t n) {
  std::string text;
  char part[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(part, sizeof part, "%02X ", bytes[i]);
    text += part;
  }
  return text;
}

// Builds the table of conversions, grouped by source type. Targets without a meaningful
// conversion, such as a date to a number, expect zero bytes and false. Numbers that are too wide
// keep their low bits and report false: 70000 - 65536 = 4464 for 16 bits, 5000000000 - 4294967296
// = 705032704 for 32. The same bits with another meaning also count as a loss, so -2 becomes the
// word 65534 with false. Floats and decimals drop their decimals when they become integers, and
// that is not reported: 3.99 gives 3 and -3.99 gives -3, both true.
std::vector<Case> Cases() {
  // The letters ABCD, so the same four bytes serve both as raw data and as readable text.
  const std::vector<uint8_t> raw4 = {0x41, 0x42, 0x43, 0x44};
  // Rounding to a decimal field is silent from texts and floats but reported from another decimal:
  // "123.456" becomes 123.46 with true, while 1.2345 at two places becomes 1.23 with false. An
  // exact half goes to the even digit: 0.125 gives 0.12 and 0.375 gives 0.38. The float 1.005 lies
  // just below the half and gives 1.00. A decimal is held as a 64-bit count of ten-thousandths, so
  // 922337203685478 whole units are just too many and give zero. Byte targets take the stored
  // bytes as they are, and only non-zero bytes cut off count as lost.
  std::vector<Case> cases = {
      // from STRING, with failed parses
      {Str("abcdefghijklmnopqrst"), Str("abcdefghij", 11), false},  // cut to the shorter string
      {Str("short"), Str("short", 11), true},
      {Str("short"), Str("short", 21), true},
      {Str("2010-03-05"), DayOf(2010, 3, 5), true},
      {Str("2010-02-30"), DateTimeZero(FLD_DATE), false},
      {Str("x"), Zero(FLD_BLOB), false},
      {Str("TRUE"), Bool(1), true},
      {Str("false"), Bool(0), true},
      {Str("yes"), Bool(0), false},
      {Str("-1234"), I16(-1234), true},
      {Str("70000"), I16(4464), false},  // low bits kept, reported
      {Str("12a"), I16(0), false},
      {Str("3000000000"), I16(0), false},
      {Str("2147483647"), I32(2147483647), true},
      {Str("2147483648"), I32(0), false},
      {Str("12.5"), F64(12.5), true},
      {Str("1E20"), F64(1e20), true},
      {Str("1e400"), F64(0), false},
      {Str("123.45"), Dec(1234500), true},
      {Str("123.456"), Dec(1234600), true},  // rounded to the target's two decimals
      {Str("abc"), Zero(FLD_DECIMAL), false},
      {Str("AB"), Raw(FLD_BYTES, {0x41, 0x42, 0, 0}, 4), true},
      {Str("14:30:15.250"), Clock(14, 30, 15, 250), true},
      {Str("2:30 pm"), Clock(14, 30, 0, 0), true},
      {Str("25:00"), DateTimeZero(FLD_TIME), false},
      {Str("2010-03-05 14:30"), Stamp(2010, 3, 5, 14, 30, 0, 0), true},
      {Str("2010-03-05 14:3x"), DateTimeZero(FLD_TIMESTAMP), false},
      {Str("65535"), U16(65535), true},
      {Str("-1"), U16(65535), false},
      {Str("ABCDEFGH"), Raw(FLD_VARBYTES, {0x41, 0x42, 0x43, 0x44, 0x45, 0x46}, 6), false},  // cut
      {Str("ABCDEF"), Raw(FLD_VARBYTES, {0x41, 0x42, 0x43, 0x44, 0x45, 0x46}, 6), true},
      {Str("-9223372036854775808"), I64(INT64_MIN), true},
      {Str("9223372036854775808"), I64(0), false},

      // from DATE
      {DayOf(2010, 3, 5), Str("2010-03-05"), true},
      {DayOf(2010, 3, 5), Str("2010", 5), false},
      {DayOf(2010, 3, 5), DayOf(2010, 3, 5), true},
      {DayOf(2010, 3, 5), Zero(FLD_BLOB), false},
      {DayOf(2010, 3, 5), Zero(FLD_BOOLEAN), false},
      {DayOf(2010, 3, 5), Zero(FLD_SMALLINT), false},
      {DayOf(2010, 3, 5), Zero(FLD_INTEGER), false},
      {DayOf(2010, 3, 5), Zero(FLD_FLOAT), false},
      {DayOf(2010, 3, 5), Zero(FLD_DECIMAL), false},
      {DayOf(2010, 3, 5), Raw(FLD_BYTES, {0x8C, 0x32, 0x0B, 0x00, 0x00, 0x00}, 6), true},
      {DayOf(2010, 3, 5), Zero(FLD_TIME), false},
      {DayOf(2010, 3, 5), Stamp(2010, 3, 5, 0, 0, 0, 0), true},
      {DayOf(2010, 3, 5), Zero(FLD_WORD), false},
      {DayOf(2010, 3, 5), Raw(FLD_VARBYTES, {0x8C, 0x32}, 2), false},  // 0B cut off
      {DayOf(2010, 3, 5), Zero(FLD_LARGEINT), false},

      // from BOOLEAN
      {Bool(0xFFFF), Str("True"), true},
      {Bool(0), Str("False"), true},
      {Bool(1), Zero(FLD_DATE), false},
      {Bool(1), Zero(FLD_BLOB), false},
      {Bool(0xFFFF), Bool(0xFFFF), true},
      {Bool(0xFFFF), I16(1), true},
      {Bool(2), I32(1), true},
      {Bool(0), I32(0), true},
      {Bool(1), F64(1.0), true},
      {Bool(1), Dec(10000), true},
      {Bool(1), Raw(FLD_BYTES, {1, 0, 0, 0}, 4), true},
      {Bool(1), Zero(FLD_TIME), false},
      {Bool(1), Zero(FLD_TIMESTAMP), false},
      {Bool(1), U16(1), true},
      {Bool(1), Raw(FLD_VARBYTES, {1, 0}, 2), true},
      {Bool(1), I64(1), true},

      // from SMALLINT
      {I16(-2), Str("-2"), true},
      {I16(-2), Zero(FLD_DATE), false},
      {I16(-2), Zero(FLD_BLOB), false},
      {I16(-2), Bool(0xFFFF), true},
      {I16(0), Bool(0), true},
      {I16(-2), I16(-2), true},
      {I16(-2), I32(-2), true},
      {I16(-2), F64(-2.0), true},
      {I16(-2), Dec(-20000), true},
      {I16(-2), Raw(FLD_BYTES, {0xFE, 0xFF}, 2), true},
      {I16(-2), Zero(FLD_TIME), false},
      {I16(-2), Zero(FLD_TIMESTAMP), false},
      {I16(-2), U16(65534), false},  // same 16 bits, but the value does not fit
      {I16(5), U16(5), true},
      {I16(-2), Raw(FLD_VARBYTES, {0xFE}, 1), false},  // FF cut off
      {I16(-2), I64(-2), true},

      // from INTEGER
      {I32(70000), Str("70000"), true},
      {I32(70000), Zero(FLD_DATE), false},
      {I32(70000), Zero(FLD_BLOB), false},
      {I32(70000), Bool(0xFFFF), true},
      {I32(70000), I16(4464), false},  // low bits kept, reported
      {I32(300), I16(300), true},
      {I32(70000), I32(70000), true},
      {I32(70000), F64(70000.0), true},
      {I32(70000), Dec(700000000), true},
      {I32(70000), Raw(FLD_BYTES, {0x70, 0x11, 0x01, 0x00}, 4), true},
      {I32(70000), Zero(FLD_TIME), false},
      {I32(70000), Zero(FLD_TIMESTAMP), false},
      {I32(70000), U16(4464), false},
      {I32(70000), Raw(FLD_VARBYTES, {0x70, 0x11, 0x01, 0x00, 0, 0}, 6), true},
      {I32(-5), I64(-5), true},

      // from FLOAT
      {F64(3.99), Str("3.99"), true},
      {F64(1.5e-7), Str("1.5E-7"), true},
      {F64(3.99), Zero(FLD_DATE), false},
      {F64(3.99), Zero(FLD_BLOB), false},
      {F64(3.99), Bool(0xFFFF), true},
      {F64(0.0), Bool(0), true},
      {F64(3.99), I16(3), true},
      {F64(70000.5), I16(4464), false},
      {F64(3.99), I32(3), true},
      {F64(-3.99), I32(-3), true},
      {F64(std::nan("")), I32(0), false},
      {F64(3.99), F64(3.99), true},
      {F64(3.99), Dec(39900), true},
      {F64(1.23456), Dec(12346, 4), true},  // rounded to 4 decimals first
      {F64(1e30), Zero(FLD_DECIMAL), false},
      {F64(3.99), Raw(FLD_BYTES, {0xEC, 0x51, 0xB8, 0x1E, 0x85, 0xEB, 0x0F, 0x40}, 8), true},
      {F64(3.99), Zero(FLD_TIME), false},
      {F64(3.99), Zero(FLD_TIMESTAMP), false},
      {F64(3.99), U16(3), true},
      {F64(-1.0), U16(65535), false},
      {F64(3.99), Raw(FLD_VARBYTES, {0xEC, 0x51, 0xB8, 0x1E}, 4), false},
      {F64(-3.99), I64(-3), true},
      {F64(1e30), I64(0), false},
      {F64(-9223372036854775808.0), I64(INT64_MIN), true},

      // from DECIMAL
      {Dec(1234500), Str("123.45"), true},
      {Dec(1234500), Zero(FLD_DATE), false},
      {Dec(1234500), Zero(FLD_BLOB), false},
      {Dec(1234500), Bool(0xFFFF), true},
      {Dec(0), Bool(0), true},
      {Dec(1234500), I16(123), true},
      {Dec(-1234500), I32(-123), true},
      {Dec(700000000), I16(4464), false},
      {Dec(1234500), F64(123.45), true},
      {Dec(1234500), Dec(1234500), true},
      // to fewer places: rounded, halves to even; a dropped digit is reported
      {Dec(12345, 4), Dec(12300, 2), false},
      {Dec(12350, 4), Dec(12400, 2), false},
      {Dec(12500, 4), Dec(12000, 0), false},
      {Dec(12300, 4), Dec(12300, 2), true},
      {Dec(1234500, 2), Dec(1234500, 4), true},
      {F64(98765432109876.0), Dec(987654321098760000, 2), true},  // whole units stay exact
      {F64(0.125), Dec(1200, 2), true},                            // exact half: to even
      {F64(0.375), Dec(3800, 2), true},
      {F64(1.005), Dec(10000, 2), true},  // 1.00499999999999989...
      {Dec(1234500), Raw(FLD_BYTES, {0x20, 0x02, 0, 0}, 4), false},  // digits cut off
      {Dec(1234500), Zero(FLD_TIME), false},
      {Dec(1234500), Zero(FLD_TIMESTAMP), false},
      {Dec(1234500), U16(123), true},
      {Dec(1234500), Raw(FLD_VARBYTES, {0x20, 0x02}, 2), false},
      {Dec(1234500), I64(123), true},
      {Raw(FLD_DECIMAL, {0x20, 0x02, 0xAA, 0xAA, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
           34),
       I32(0), false},  // a damaged record

      // from TIME: the milliseconds stay in the text
      {Clock(14, 30, 15, 250), Str("14:30:15.250"), true},
      {Clock(14, 30, 0, 0), Str("14:30"), true},
      {Clock(14, 30, 0, 500), Str("14:30:00.500"), true},
      {Clock(14, 30, 15, 250), Zero(FLD_DATE), false},
      {Clock(14, 30, 15, 250), Zero(FLD_BLOB), false},
      {Clock(14, 30, 15, 250), Zero(FLD_BOOLEAN), false},
      {Clock(14, 30, 15, 250), Zero(FLD_SMALLINT), false},
      {Clock(14, 30, 15, 250), Zero(FLD_INTEGER), false},
      {Clock(14, 30, 15, 250), Zero(FLD_FLOAT), false},
      {Clock(14, 30, 15, 250), Zero(FLD_DECIMAL), false},
      {Clock(14, 30, 15, 250), Raw(FLD_BYTES, {0xD2, 0xBD, 0x1C, 0x03}, 4), true},
      {Clock(14, 30, 15, 250), Clock(14, 30, 15, 250), true},
      {Clock(14, 30, 15, 250),
       Fixed<double>(FLD_TIMESTAMP, DateTimeToStoredDate(Today()) * 86400000.0 + 52215250), true},  // today
      {Clock(14, 30, 15, 250), Zero(FLD_WORD), false},
      {Clock(14, 30, 15, 250), Raw(FLD_VARBYTES, {0xD2, 0xBD, 0x1C, 0x03, 0}, 5), true},
      {Clock(14, 30, 15, 250), Zero(FLD_LARGEINT), false},

      // from TIMESTAMP
      {Stamp(2010, 3, 5, 14, 30, 0, 0), Str("2010-03-05 14:30"), true},
      {Stamp(2010, 3, 5, 14, 30, 0, 7), Str("2010-03-05 14:30:00.007", 24), true},
      {Stamp(2010, 3, 5, 14, 30, 0, 7), Str("2010-03-05 14:30:00.00", 23), false},
      {Stamp(2010, 3, 5, 14, 30, 0, 0), DayOf(2010, 3, 5), true},
      {Stamp(2010, 3, 5, 14, 30, 0, 0), Zero(FLD_BLOB), false},
      {Stamp(2010, 3, 5, 14, 30, 0, 0), Zero(FLD_BOOLEAN), false},
      {Stamp(2010, 3, 5, 14, 30, 0, 0), Zero(FLD_SMALLINT), false},
      {Stamp(2010, 3, 5, 14, 30, 0, 0), Zero(FLD_INTEGER), false},
      {Stamp(2010, 3, 5, 14, 30, 0, 0), Zero(FLD_FLOAT), false},
      {Stamp(2010, 3, 5, 14, 30, 0, 0), Zero(FLD_DECIMAL), false},
      {Stamp(2010, 3, 5, 14, 30, 0, 0), Raw(FLD_BYTES, Stamp(2010, 3, 5, 14, 30, 0, 0).bytes, 8), true},
      {Stamp(2010, 3, 5, 14, 30, 15, 250), Clock(14, 30, 15, 250), true},
      {Stamp(2010, 3, 5, 14, 30, 0, 0), Stamp(2010, 3, 5, 14, 30, 0, 0), true},
      {Stamp(2010, 3, 5, 14, 30, 0, 0), Zero(FLD_WORD), false},
      {Stamp(2010, 3, 5, 14, 30, 0, 0), Raw(FLD_VARBYTES, Stamp(2010, 3, 5, 14, 30, 0, 0).bytes, 8), true},
      {Stamp(2010, 3, 5, 14, 30, 0, 0), Zero(FLD_LARGEINT), false},

      // from WORD
      {U16(65535), Str("65535"), true},
      {U16(65535), Zero(FLD_DATE), false},
      {U16(65535), Zero(FLD_BLOB), false},
      {U16(65535), Bool(0xFFFF), true},
      {U16(65535), I16(-1), false},  // same 16 bits, but the value does not fit
      {U16(100), I16(100), true},
      {U16(65535), I32(65535), true},
      {U16(65535), F64(65535.0), true},
      {U16(65535), Dec(655350000), true},
      {U16(65535), Raw(FLD_BYTES, {0xFF, 0xFF, 0, 0}, 4), true},
      {U16(65535), Zero(FLD_TIME), false},
      {U16(65535), Zero(FLD_TIMESTAMP), false},
      {U16(65535), U16(65535), true},
      {U16(65535), Raw(FLD_VARBYTES, {0xFF, 0xFF}, 2), true},
      {U16(65535), I64(65535), true},

      // from LARGEINT
      {I64(5000000000), Str("5000000000"), true},
      {I64(5000000000), Zero(FLD_DATE), false},
      {I64(5000000000), Zero(FLD_BLOB), false},
      {I64(5000000000), Bool(0xFFFF), true},
      {I64(5000000000), I16(static_cast<int16_t>(5000000000 & 0xFFFF)), false},
      {I64(5000000000), I32(705032704), false},
      {I64(-7), I32(-7), true},
      {I64(5000000000), F64(5e9), true},
      {I64(5000000000), Dec(50000000000000), true},
      {I64(922337203685478), Zero(FLD_DECIMAL), false},  // beyond the currency range
      {I64(5000000000), Raw(FLD_BYTES, {0x00, 0xF2, 0x05, 0x2A, 0x01, 0, 0, 0}, 8), true},
      {I64(5000000000), Zero(FLD_TIME), false},
      {I64(5000000000), Zero(FLD_TIMESTAMP), false},
      {I64(5000000000), U16(static_cast<uint16_t>(5000000000 & 0xFFFF)), false},
      {I64(5000000000), Raw(FLD_VARBYTES, {0x00, 0xF2, 0x05, 0x2A, 0x01, 0, 0, 0, 0, 0}, 10), true},
      {I64(5000000000), I64(5000000000), true},
  };

  // BYTES and VARBYTES: the bytes stay; a smaller target gets a zero at its last position.
  for (uint8_t source : {FLD_BYTES, FLD_VARBYTES}) {
    // Runs byte sources against the full type list, so these rows fill two whole rows of the pair
    // check.
    for (uint8_t target : kAllTypes) {
      // Types without a fixed size get four bytes, exactly as many as the source has.
      const int32_t size = FixedValueSize(target) != 0 ? FixedValueSize(target) : 4;
      if (target == FLD_BLOB) {
        cases.push_back({Raw(source, raw4, 4), Zero(FLD_BLOB), false});
      } else if (target == FLD_STRING) {
        // A string target always ends with its zero: four bytes do not fit three characters.
        cases.push_back({Raw(source, raw4, 4), Raw(target, {0x41, 0x42, 0x43, 0x00}, size), false});
      } else if (size < 4) {
        // The first bytes stay; cutting off the others is reported.
        cases.push_back({Raw(source, raw4, 4), Raw(target, {0x41, 0x42}, size), false});
      } else {
        // Only the first four bytes are compared here; rows further down check that a wider target
        // is filled up with zeros.
        cases.push_back({Raw(source, raw4, 4), Raw(target, raw4, size), true});
      }
    }
    // Three bytes hold two characters and the closing zero, so C and D are lost.
    cases.push_back({Raw(source, raw4, 4), Raw(FLD_STRING, {0x41, 0x42, 0x00}, 3), false});  // cut
    // One byte more than the data is what a string needs to take all four characters.
    cases.push_back({Raw(source, raw4, 4), Raw(FLD_STRING, {0x41, 0x42, 0x43, 0x44, 0x00}, 5), true});
    // As text the value ends at its first zero, so it is just "A" and the 43 behind it does not
    // count as lost.
    cases.push_back({Raw(source, {0x41, 0x00, 0x43, 0x00}, 4), Raw(FLD_STRING, {0x41, 0x00}, 3), true});
    // The bytes keep their order in a number: 01 02 03 04 is 0x04030201. Zero bytes cut off
    // lose nothing.
    cases.push_back({Raw(source, {1, 2, 3, 4, 0, 0, 0, 0}, 8), I32(0x04030201), true});
    // The number is the same as in the row above, but the last byte cut off is 5 and not zero, so
    // the loss is reported.
    cases.push_back({Raw(source, {1, 2, 3, 4, 0, 0, 0, 5}, 8), I32(0x04030201), false});
    cases.push_back({Raw(source, {1, 2, 3, 4, 5, 6}, 6), Raw(FLD_BYTES, {1, 2, 3, 4}, 4), false});
    cases.push_back({Raw(source, {1, 2, 3, 4, 5, 6}, 6), Raw(FLD_VARBYTES, {1, 2, 3, 4}, 4), false});
    // A larger target gets zeros after the source bytes, not what the buffer held before.
    cases.push_back({Raw(source, raw4, 4), Raw(FLD_LARGEINT, {0x41, 0x42, 0x43, 0x44, 0, 0, 0, 0}, 8), true});
    // Even between equal types this is not a plain copy of the source: a larger field needs its
    // tail cleared.
    cases.push_back({Raw(source, raw4, 4), Raw(source, {0x41, 0x42, 0x43, 0x44, 0, 0, 0, 0}, 8), true});
  }
  // BLOB: nothing is done.
  const std::vector<uint8_t> blob = {1, 2, 3, 4, 5, 6, 7, 8};
  // All eight bytes are expected back whatever the target's size, so a write of any kind would
  // show, and the result is still true. Zero rows for a BLOB target expect false, so the source
  // type is what decides here.
  for (uint8_t target : kAllTypes) {
    const int32_t size = FixedValueSize(target) != 0 ? FixedValueSize(target) : 8;
    cases.push_back({Raw(FLD_BLOB, blob, 8), Raw(target, blob, size), true});
  }
  return cases;
}

// Every pair of field types, with failed parses and values that do not fit.
TEST(FieldConversionTest, EveryPairOfFieldTypes) {
  // Collects the type pairs that the table really exercised, for the check after the loop.
  std::set<std::pair<uint8_t, uint8_t>> pairs;
  for (const Case& c : Cases()) {
    pairs.insert({c.source.type, c.target.type});
    // The conversion overwrites its input, so each case needs a new buffer.
    std::vector<uint8_t> buffer = BufferWith(c.source);
    // The source is described by type, size and scale, but the target by scale, size and type. The
    // arguments are plain integers, so a swap would still compile.
    const bool ok = ConvertFieldValue(c.source.type, c.source.size, c.source.scale, buffer, c.target.scale,
                                      c.target.size, c.target.type);
    const std::string where = "source type " + std::to_string(c.source.type) + " [" +
                              Hex(c.source.bytes.data(), std::min<size_t>(c.source.bytes.size(), 12)) +
                              "] to type " + std::to_string(c.target.type) + " size " +
                              std::to_string(c.target.size);
    EXPECT_EQ(ok, c.ok) << where;
    // The comparison covers as many bytes as the expectation holds; what lies behind them is not
    // looked at.
    EXPECT_EQ(Hex(buffer.data(), c.target.bytes.size()), Hex(c.target.bytes.data(), c.target.bytes.size()))
        << where;
  }
  for (uint8_t source : kAllTypes) {
    // The plus sign turns the uint8_t into an int, because a stream would print it as a character.
    for (uint8_t target : kAllTypes) EXPECT_TRUE(pairs.count({source, target})) << +source << " -> " << +target;
  }
}

// A value kept cut or narrowed is told apart from one that did not convert; either way the
// plain conversion reports false.
TEST(FieldConversionTest, OutcomeTellsAValueKeptCutFromNone) {
  using enum TConversionOutcome;
  // Targets supply only type, size and scale here, and their bytes are never compared. That is why
  // Zero is used even where a cut value stays in the buffer. The rows show where cut ends and
  // failed begins: 70000 fits 32 bits and keeps its low half in a SMALLINT, whereas the text
  // "12345678901" does not parse as an INTEGER at all. A LARGEINT of 5000000000 is cut for an
  // INTEGER, but a float of 1e20 fails.
  const struct {
    Value source;
    Value target;
    TConversionOutcome outcome;
  } cases[] = {
      {I32(5), Zero(FLD_SMALLINT), kWhole},
      {I32(70000), Zero(FLD_SMALLINT), kCut},
      {I64(5000000000), Zero(FLD_INTEGER), kCut},
      {I32(-1), Zero(FLD_WORD), kCut},
      {Str("70000"), Zero(FLD_SMALLINT), kCut},
      {Str("Abcdef"), Zero(FLD_STRING, 4), kCut},
      {F64(12.5), Zero(FLD_STRING, 4), kCut},
      {Dec(12345, 4), Dec(0, 2), kCut},
      {Dec(12300, 4), Dec(0, 2), kWhole},
      {Str("abcd"), Zero(FLD_BYTES, 2), kCut},
      {Str("12x"), Zero(FLD_INTEGER), kFailed},
      {Str("12345678901"), Zero(FLD_INTEGER), kFailed},
      {DayOf(2024, 3, 1), Zero(FLD_INTEGER), kFailed},
      {F64(1e20), Zero(FLD_INTEGER), kFailed},
      {I64(INT64_MAX), Dec(0, 2), kFailed},
      {Str("x"), Zero(FLD_BLOB, 8), kFailed},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> buffer = BufferWith(c.source);
    // This form takes no source scale, unlike the plain conversion below.
    EXPECT_EQ(ConvertFieldValueOutcome(c.source.type, c.source.size, buffer, c.target.scale, c.target.size,
                                       c.target.type),
              c.outcome)
        << +c.source.type << " -> " << +c.target.type << " size " << c.target.size;
    // The first call has replaced the source value, so it is put back before the second one reads
    // it.
    buffer = BufferWith(c.source);
    // Cut and failed both come out as false here; a caller that needs to tell them apart has to
    // use the outcome form.
    EXPECT_EQ(ConvertFieldValue(c.source.type, c.source.size, c.source.scale, buffer, c.target.scale, c.target.size,
                                c.target.type),
              c.outcome == kWhole);
  }
}

TEST(FieldConversionTest, DecimalTextsFollowTheLocaleFloatTextsDoNot) {
  TLocaleFormats comma;
  comma.DecimalSeparator = ',';
  // Has to stand before the conversions: from here on a comma separates the decimals in texts that
  // follow the locale. The tables in the other tests rely on a point.
  TFormatSettingsScope scope(comma);

  std::vector<uint8_t> buffer = BufferWith(Str("12.5"));
  // A float text is read with a point even though the locale says comma.
  EXPECT_TRUE(ConvertFieldValue(FLD_STRING, 21, 0, buffer, 0, 8, FLD_FLOAT));
  EXPECT_EQ(LoadLEDouble(buffer.data()), 12.5);

  buffer = BufferWith(Str("12.5"));
  // The same text fails for a decimal target, because the point is not the separator now in force.
  EXPECT_FALSE(ConvertFieldValue(FLD_STRING, 21, 0, buffer, 2, 34, FLD_DECIMAL));
  buffer = BufferWith(Str("12,5"));
  EXPECT_TRUE(ConvertFieldValue(FLD_STRING, 21, 0, buffer, 2, 34, FLD_DECIMAL));
  // Compares the entire 600 bytes, so it also shows that nothing was written behind the 34 bytes
  // of the decimal.
  EXPECT_EQ(buffer, BufferWith(Dec(125000)));

  buffer = BufferWith(Dec(1234500));
  EXPECT_TRUE(ConvertFieldValue(FLD_DECIMAL, 34, 2, buffer, 0, 21, FLD_STRING));
  // Reading the buffer as a C string also depends on the closing zero, since CC bytes follow the
  // text.
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data()), "123,45");
  buffer = BufferWith(F64(-0.5));
  EXPECT_TRUE(ConvertFieldValue(FLD_FLOAT, 8, 0, buffer, 0, 21, FLD_STRING));
  // A float is written with a point under the same settings that gave the decimal a comma.
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data()), "-0.5");
}

TEST(FieldConversionTest, NeverWritesPastTheBuffer) {
  // Too small for the target value: nothing is written.
  std::vector<uint8_t> small = {1, 2};
  // A FLOAT needs eight bytes and the buffer has two. The call must refuse before it writes, so
  // the source is still there afterwards.
  EXPECT_FALSE(ConvertFieldValue(FLD_SMALLINT, 2, 0, small, 0, 8, FLD_FLOAT));
  EXPECT_EQ(small, (std::vector<uint8_t>{1, 2}));

  // A text longer than the buffer and than the target string.
  std::vector<uint8_t> buffer(8);
  // The smallest 64-bit integer is the longest in text, a sign and 19 digits. With its zero that
  // is 21 bytes, which would fit the stated string size of 30 but not the buffer of eight, so the
  // buffer's real length has to be the limit.
  StoreLE64(buffer.data(), static_cast<uint64_t>(INT64_MIN));
  EXPECT_FALSE(ConvertFieldValue(FLD_LARGEINT, 8, 0, buffer, 0, 30, FLD_STRING));
  EXPECT_EQ(buffer[0], 0);  // no room: an empty text

  // A string whose field holds no zero reads only its own size.
  std::vector<uint8_t> text = {'1', '2', '3', '4', '5', '6', '7', '8'};
  // The source size of 3 ends the text after "123", although digits follow directly and no zero
  // marks the end. Reading on would give 12345678.
  EXPECT_TRUE(ConvertFieldValue(FLD_STRING, 3, 0, text, 0, 4, FLD_INTEGER));
  EXPECT_EQ(static_cast<int32_t>(LoadLE32(text.data())), 123);
}

}  // namespace
}  // namespace tavrix
