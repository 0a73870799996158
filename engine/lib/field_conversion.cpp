#include "engine/lib/field_conversion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "engine/lib/bcd.h"
#include "engine/lib/convert_error.h"
#include "engine/lib/date_text.h"
#include "engine/lib/dates.h"
#include "engine/lib/field_types.h"
#include "engine/lib/invariant_numbers.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/number_text.h"
#include "engine/lib/numbers.h"
#include "engine/lib/value_buffer.h"

namespace tavrix {

namespace {

constexpr uint16_t kNumericTrue = 0xFFFF;  // a BOOLEAN made from a number
constexpr int64_t kMaxWholeCurrency = std::numeric_limits<int64_t>::max() / kCurrencyScale;

bool IsRawType(uint8_t type) { return type == FLD_BYTES || type == FLD_VARBYTES; }

// The stored size of a value of the type: fixed, or the field's size for the others.
size_t ValueSize(uint8_t type, int32_t field_size) {
  const int32_t fixed = FixedValueSize(type);
  return static_cast<size_t>(fixed != 0 ? fixed : std::max(field_size, 0));
}

// One conversion: the buffer and what the target asks for.
class FieldConverter {
 public:
  FieldConverter(std::span<uint8_t> buffer, uint8_t source_type, int32_t source_size, int32_t target_size,
                 int32_t target_scale, uint8_t target_type)
      : buffer_(buffer),
        source_type_(source_type),
        source_size_(source_size),
        target_size_(target_size),
        target_scale_(target_scale),
        target_type_(target_type) {}

  TConversionOutcome Outcome() {
    if (Run()) return TConversionOutcome::kWhole;
    return cut_ ? TConversionOutcome::kCut : TConversionOutcome::kFailed;
  }

 private:
  bool Run() {
    if (source_type_ == target_type_) return SameType();
    if (IsRawType(source_type_)) return FromRawBytes();
    if (target_type_ == FLD_BLOB) return ZeroAndFalse();
    switch (source_type_) {
      case FLD_STRING:
        return FromText();
      case FLD_DATE:
        return FromDate();
      case FLD_BOOLEAN:
        return FromBoolean();
      case FLD_SMALLINT:
        return FromInteger(static_cast<int16_t>(LoadLE16(buffer_.data())));
      case FLD_INTEGER:
        return FromInteger(static_cast<int32_t>(LoadLE32(buffer_.data())));
      case FLD_WORD:
        return FromInteger(LoadLE16(buffer_.data()));
      case FLD_LARGEINT:
        return FromInteger(static_cast<int64_t>(LoadLE64(buffer_.data())));
      case FLD_FLOAT:
        return FromFloat(LoadLEDouble(buffer_.data()));
      case FLD_DECIMAL:
        return FromDecimal();
      case FLD_TIME:
        return FromTime();
      case FLD_TIMESTAMP:
        return FromTimestamp();
      default:  // BLOB and unknown sources are not converted here
        return true;
    }
  }

  bool SameType() {
    if (source_type_ == FLD_DECIMAL) return Rescale();
    if (IsRawType(source_type_)) return KeepRawBytes();
    if (source_type_ != FLD_STRING || target_size_ >= source_size_ || target_size_ < 1) return true;
    const size_t length = ReadBufferText(buffer_, static_cast<size_t>(source_size_)).size();
    CutAt(static_cast<size_t>(target_size_) - 1);
    return Kept(length < static_cast<size_t>(target_size_));
  }

  // A DECIMAL written with other places than the target's is written again with the target's,
  // rounded; digits the rounding drops are reported as lost.
  bool Rescale() {
    const std::span<const uint8_t, kBcdSize> record(buffer_.data(), kBcdSize);
    if (record[0] == 0 || BcdPlaces(record) == target_scale_) return true;
    const std::optional<TCurrency> value = BcdToCurrency(record);
    if (!value) return ZeroAndFalse();
    const bool lost = BcdHasDigitsBeyond(record, std::min<int32_t>(target_scale_, 4));
    return StoreDecimal(*value) && Kept(!lost);
  }

  bool FromRawBytes() {
    if (target_type_ == FLD_BLOB) return ZeroAndFalse();
    // A string always ends with its zero; bytes it cannot hold are reported as lost.
    if (target_type_ == FLD_STRING) return StoreText(ReadBufferText(buffer_, SourceBytes()));
    return KeepRawBytes();
  }

  // The bytes stay as they are, zero-extended to a larger target. A smaller target holds the
  // first bytes; cutting off any that is not zero is reported.
  bool KeepRawBytes() {
    const size_t source_bytes = SourceBytes();
    const size_t target_bytes = TargetBytes();
    ZeroBeyondSource();
    if (target_bytes >= source_bytes) return true;
    return Kept(std::all_of(buffer_.begin() + target_bytes, buffer_.begin() + source_bytes,
                            [](uint8_t byte) { return byte == 0; }));
  }

  bool FromText() {
    const std::string text = ReadBufferText(buffer_, static_cast<size_t>(std::max(source_size_, 0)));
    switch (target_type_) {
      case FLD_DATE:
      case FLD_TIME:
      case FLD_TIMESTAMP:
        try {
          return WriteDateTimeValue(buffer_, target_type_, ParseDateTime(text));
        } catch (const EConvertError&) {
          WriteDateTimeValue(buffer_, target_type_, 0);
          return false;
        }
      case FLD_BOOLEAN:
        try {
          StoreLE16(buffer_.data(), TextToBoolean(text) ? 1 : 0);
          return true;
        } catch (const EConvertError&) {
          return ZeroAndFalse();
        }
      case FLD_SMALLINT:
      case FLD_INTEGER:
      case FLD_WORD:
      case FLD_LARGEINT: {
        int64_t value = 0;
        if (!TextToInt64(text, value)) return ZeroAndFalse();
        // Texts for the narrower types are read as 32-bit integers first.
        if (target_type_ != FLD_LARGEINT &&
            (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())) {
          return ZeroAndFalse();
        }
        return StoreInteger(value);
      }
      case FLD_FLOAT:
        try {
          return StoreFloat(InvariantTextToFloat(text));
        } catch (const EConvertError&) {
          return ZeroAndFalse();
        }
      case FLD_DECIMAL:
        try {
          return StoreDecimal(LocaleTextToCurrency(text));
        } catch (const EConvertError&) {
          return ZeroAndFalse();
        }
      case FLD_BYTES:
      case FLD_VARBYTES:
        // The bytes of the text, then zeros: the text as it stood in a field of the source size.
        // A text longer than the target holds loses its end, and that is reported.
        if (text.size() < TargetBytes()) std::fill(buffer_.begin() + text.size(), buffer_.begin() + TargetBytes(), 0);
        return Kept(text.size() <= ValueSize(target_type_, target_size_));
      default:
        return ZeroAndFalse();
    }
  }

  TDateTime ParseDateTime(const std::string& text) const {
    if (target_type_ == FLD_DATE) return IsoTextToDate(text);
    if (target_type_ == FLD_TIME) return IsoTextToTime(text);
    return IsoTextToDateTime(text);
  }

  bool FromDate() {
    const int32_t day = static_cast<int32_t>(LoadLE32(buffer_.data()));
    switch (target_type_) {
      case FLD_STRING:
        return StoreText(DateToIsoText(StoredDateToDateTime(day)));
      case FLD_TIMESTAMP:
        StoreLEDouble(buffer_.data(), static_cast<double>(day) * MSecsPerDay);
        return true;
      default:
        return RawOrZero();
    }
  }

  bool FromBoolean() {
    const bool value = LoadLE16(buffer_.data()) != 0;
    switch (target_type_) {
      case FLD_STRING:
        return StoreText(BooleanText(value));
      case FLD_SMALLINT:
      case FLD_INTEGER:
      case FLD_WORD:
      case FLD_LARGEINT:
        return StoreInteger(value ? 1 : 0);
      case FLD_FLOAT:
        return StoreFloat(value ? 1.0 : 0.0);
      case FLD_DECIMAL:
        return StoreDecimal(TCurrency::FromWhole(value ? 1 : 0));
      default:
        return RawOrZero();
    }
  }

  bool FromInteger(int64_t value) {
    switch (target_type_) {
      case FLD_STRING:
        return StoreText(std::to_string(value));
      case FLD_BOOLEAN:
        return StoreNumericBoolean(value != 0);
      case FLD_SMALLINT:
      case FLD_INTEGER:
      case FLD_WORD:
      case FLD_LARGEINT:
        return StoreInteger(value);
      case FLD_FLOAT:
        return StoreFloat(static_cast<double>(value));
      case FLD_DECIMAL:
        if (value > kMaxWholeCurrency || value < -kMaxWholeCurrency) return ZeroAndFalse();
        return StoreDecimal(TCurrency::FromWhole(value));
      default:
        return RawOrZero();
    }
  }

  bool FromFloat(double value) {
    switch (target_type_) {
      case FLD_STRING:
        return StoreText(FloatToInvariantText(value));
      case FLD_BOOLEAN:
        return StoreNumericBoolean(value != 0);
      case FLD_SMALLINT:
      case FLD_INTEGER:
      case FLD_WORD:
      case FLD_LARGEINT: {
        const double whole = std::trunc(value);
        // 2^63 is exactly representable; anything at or beyond it (or NaN) has no 64-bit value.
        if (!(whole >= -9223372036854775808.0 && whole < 9223372036854775808.0)) return ZeroAndFalse();
        return StoreInteger(static_cast<int64_t>(whole));
      }
      case FLD_DECIMAL: {
        // Rounded once, from the float's exact value, to the places the target keeps.
        const uint8_t places = static_cast<uint8_t>(std::clamp<int32_t>(target_scale_, 0, 4));
        const std::optional<TCurrency> currency = FloatToCurrencyRounded(places, value);
        if (!currency) return ZeroAndFalse();
        return StoreDecimal(*currency);
      }
      default:
        return RawOrZero();
    }
  }

  bool FromDecimal() {
    if (IsRawType(target_type_)) return RawOrZero();
    const std::optional<TCurrency> value =
        BcdToCurrency(std::span<const uint8_t, kBcdSize>(buffer_.data(), kBcdSize));
    if (!value) return ZeroAndFalse();
    switch (target_type_) {
      case FLD_STRING:
        return StoreText(CurrencyToText(*value));
      case FLD_BOOLEAN:
        return StoreNumericBoolean(value->Scaled != 0);
      case FLD_SMALLINT:
      case FLD_INTEGER:
      case FLD_WORD:
      case FLD_LARGEINT:
        return StoreInteger(value->Scaled / kCurrencyScale);
      case FLD_FLOAT:
        return StoreFloat(static_cast<double>(value->Scaled) / kCurrencyScale);
      default:
        return ZeroAndFalse();
    }
  }

  bool FromTime() {
    const int32_t msecs = static_cast<int32_t>(LoadLE32(buffer_.data()));
    switch (target_type_) {
      case FLD_STRING:
        return StoreText(TimeToIsoText(true, StoredTimeToDateTime(msecs)));
      case FLD_TIMESTAMP:
        StoreLEDouble(buffer_.data(), static_cast<double>(DateTimeToStoredDate(Today())) * MSecsPerDay + msecs);
        return true;
      default:
        return RawOrZero();
    }
  }

  bool FromTimestamp() {
    const TDateTime value = StoredTimestampToDateTime(LoadLEDouble(buffer_.data()));
    switch (target_type_) {
      case FLD_STRING:
        return StoreText(DateTimeToIsoText(true, value));
      case FLD_DATE:
      case FLD_TIME:
        return WriteDateTimeValue(buffer_, target_type_, value);
      default:
        return RawOrZero();
    }
  }

  void CutAt(size_t position) {
    if (position < buffer_.size()) buffer_[position] = 0;
  }

  // Bytes the target occupies in the buffer.
  size_t TargetBytes() const { return std::min(ValueSize(target_type_, target_size_), buffer_.size()); }

  bool ZeroAndFalse() {
    std::fill_n(buffer_.begin(), TargetBytes(), 0);
    cut_ = false;
    return false;
  }

  // A value that stays, maybe cut or narrowed: `whole` says whether all of it survived.
  bool Kept(bool whole) {
    cut_ = !whole;
    return whole;
  }

  // Bytes the source value occupies in the buffer.
  size_t SourceBytes() const { return std::min(ValueSize(source_type_, source_size_), buffer_.size()); }

  // Target bytes beyond the source value are zeroed: the rest of the buffer is the caller's.
  void ZeroBeyondSource() {
    const size_t source_bytes = SourceBytes();
    if (TargetBytes() > source_bytes) std::fill(buffer_.begin() + source_bytes, buffer_.begin() + TargetBytes(), 0);
  }

  // To BYTES and VARBYTES the source bytes stay. Any other target has no conversion from
  // this source.
  bool RawOrZero() {
    if (!IsRawType(target_type_)) return ZeroAndFalse();
    return KeepRawBytes();
  }

  // Keeps the low bits of the value in the target's width; false when the value does not fit.
  bool StoreInteger(int64_t value) {
    switch (target_type_) {
      case FLD_SMALLINT:
        StoreLE16(buffer_.data(), static_cast<uint16_t>(static_cast<int16_t>(value)));
        return Kept(value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max());
      case FLD_WORD:
        StoreLE16(buffer_.data(), static_cast<uint16_t>(value));
        return Kept(value >= 0 && value <= std::numeric_limits<uint16_t>::max());
      case FLD_INTEGER:
        StoreLE32(buffer_.data(), static_cast<uint32_t>(static_cast<int32_t>(value)));
        return Kept(value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max());
      default:
        StoreLE64(buffer_.data(), static_cast<uint64_t>(value));
        return true;
    }
  }

  bool StoreNumericBoolean(bool value) {
    StoreLE16(buffer_.data(), value ? kNumericTrue : 0);
    return true;
  }

  bool StoreFloat(double value) {
    StoreLEDouble(buffer_.data(), value);
    return true;
  }

  bool StoreDecimal(TCurrency value) {
    if (!CurrencyToBcd(target_scale_, std::span<uint8_t, kBcdSize>(buffer_.data(), kBcdSize), value)) {
      return ZeroAndFalse();
    }
    return true;
  }

  // Writes the text; one longer than the target string holds is cut to it and reported.
  bool StoreText(const std::string& text) {
    const size_t room = static_cast<size_t>(std::max(target_size_, 1)) - 1;
    if (text.size() <= room) return WriteBufferText(buffer_, text);
    WriteBufferText(buffer_, std::string_view(text).substr(0, room));
    return Kept(false);
  }

  std::span<uint8_t> buffer_;
  uint8_t source_type_;
  int32_t source_size_;
  int32_t target_size_;
  int32_t target_scale_;
  uint8_t target_type_;
  bool cut_ = false;
};

}  // namespace

TConversionOutcome ConvertFieldValueOutcome(uint8_t source_type, int32_t source_size, std::span<uint8_t> buffer,
                                            int32_t target_scale, int32_t target_size, uint8_t target_type) {
  // Room for the source value and the target value; strings and byte fields need only what
  // they use, which the readers and writers bound themselves.
  const size_t needed = std::max<size_t>(FixedValueSize(source_type), FixedValueSize(target_type));
  if (buffer.size() < std::max<size_t>(needed, 1)) return TConversionOutcome::kFailed;
  return FieldConverter(buffer, source_type, source_size, target_size, target_scale, target_type).Outcome();
}

bool ConvertFieldValue(uint8_t source_type, int32_t source_size, int32_t /*source_scale*/, std::span<uint8_t> buffer,
                       int32_t target_scale, int32_t target_size, uint8_t target_type) {
  return ConvertFieldValueOutcome(source_type, source_size, buffer, target_scale, target_size, target_type) ==
         TConversionOutcome::kWhole;
}

}  // namespace tavrix
