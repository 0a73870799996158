/*
 * Maps a field's type to byte sizes, to index key bytes and to the rules for its default text. The
 * functions keep no state and mostly switch on the type code, so a new type has to be considered
 * in each of them. The key size and the key encoding form a pair: a buffer sized by
 * FieldKeyDataSize is what FieldDataToKey fills, and both must agree on each type.
 */
#include "engine/core/field_routines.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <span>

#include "engine/lib/bcd.h"
#include "engine/lib/collation.h"
#include "engine/lib/field_types.h"
#include "engine/lib/key_encoding.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/number_text.h"
#include "engine/lib/text_utils.h"
#include "engine/lib/text_validators.h"

namespace tavrix {

namespace {

bool IsOneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words)
    if (SameTextAscii(text, word)) return true;
  return false;
}

}  // namespace

int32_t FieldStorageSize(uint8_t type, uint8_t subtype, int32_t declared_size) {
  // The extra byte holds the terminating zero. Size 20 takes 21 bytes, or 41 when the subtype is
  // wide.
  if (type == FLD_STRING) return (subtype == SUB_WIDE ? declared_size * 2 : declared_size) + 1;
  const int32_t fixed = FixedValueSize(type);
  // FixedValueSize returning 0 marks a type without a fixed size, whose declared size is then its
  // byte count.
  return fixed != 0 ? fixed : declared_size;
}

// Depends on the type alone, and on the subtype for strings, not on the declared size of a field.
// An unlisted type gives 0.
int32_t ParamBufferSize(uint8_t type, uint8_t subtype) {
  switch (type) {
    case FLD_STRING:
      return subtype == SUB_WIDE ? 256 : subtype == SUB_GUID ? 39 : 513;
    case FLD_BLOB:
    case FLD_BYTES:
    case FLD_VARBYTES:
      return 513;
    case FLD_DATE:
    case FLD_INTEGER:
    case FLD_TIME:
      return 4;
    case FLD_BOOLEAN:
    case FLD_SMALLINT:
    case FLD_WORD:
      return 2;
    case FLD_FLOAT:
    case FLD_TIMESTAMP:
    case FLD_LARGEINT:
      return 8;
    case FLD_DECIMAL:
      return int32_t(kBcdSize);
    default:
      return 0;
  }
}

// A DECIMAL key holds the value as a scaled 64-bit integer instead of its BCD bytes, hence 8;
// other types keep their storage size.
int32_t FieldKeyDataSize(uint8_t type, int32_t storage_size) { return type == FLD_DECIMAL ? 8 : storage_size; }

void FieldDataToKey(uint8_t type, int32_t storage_size, const uint8_t* value, uint8_t* key, uint32_t locale_id,
                    bool case_insensitive) {
  switch (type) {
    case FLD_STRING: {
      // The zero-terminated text, never read beyond the stored size.
      const char* text = reinterpret_cast<const char*>(value);
      const size_t length = strnlen(text, size_t(std::max(storage_size, 0)));
      // memmove allows `key` and `value` to overlap. Case folding then works on the copy in `key`,
      // byte for byte, so the length does not change.
      std::memmove(key, text, length);
      if (case_insensitive)
        for (size_t i = 0; i < length; ++i) key[i] = uint8_t(UpperCaseLocaleChar(locale_id, char(key[i])));
      // Zero padding keeps bytes behind the terminator out of the key, so equal texts give equal
      // keys. With storage size 6, "ab" becomes 'a', 'b' and four zeros.
      std::memset(key + length, 0, size_t(storage_size) - length);
      break;
    }
    case FLD_DATE:
    case FLD_INTEGER:
    case FLD_TIME:
      EncodeIntegerKey(int32_t(LoadLE32(value)), key);
      break;
    case FLD_BOOLEAN:
    case FLD_WORD:
      EncodeWordKey(LoadLE16(value), key);
      break;
    case FLD_SMALLINT:
      EncodeSmallIntKey(int16_t(LoadLE16(value)), key);
      break;
    case FLD_FLOAT:
    case FLD_TIMESTAMP:
      EncodeFloatKey(LoadLEDouble(value), key);
      break;
    case FLD_DECIMAL: {
      // A damaged record keys as 0: the key must still be written.
      const auto currency = BcdToCurrency(std::span<const uint8_t, kBcdSize>(value, kBcdSize));
      // A value that cannot be converted thus shares its key with a true zero.
      EncodeLargeIntKey(currency ? currency->Scaled : 0, key);
      break;
    }
    case FLD_LARGEINT:
      EncodeInt64Key(int64_t(LoadLE64(value)), key);
      break;
    default:
      std::memcpy(key, value, size_t(storage_size));
      break;
  }
}

bool IsValidDefaultValue(std::string_view text, uint8_t type) {
  // Tested before the type, so an empty default passes even for a BLOB, which rejects any other
  // text.
  if (text.empty()) return true;
  switch (type) {
    case FLD_STRING:
    case FLD_BYTES:
    case FLD_VARBYTES:
      return true;
    case FLD_BLOB:
      return false;
    case FLD_DATE:
      return IsOneOf(text, {"CURRENT_DATE"}) || IsIsoDateText(text);
    case FLD_TIME:
      return IsOneOf(text, {"CURRENT_TIME"}) || IsIsoTimeText(text);
    case FLD_TIMESTAMP:
      // Accepts a date or a time alone as well as both together. The reverse does not hold: a DATE
      // field rejects "CURRENT_TIMESTAMP".
      return IsOneOf(text, {"CURRENT_TIMESTAMP", "CURRENT_DATE", "CURRENT_TIME"}) || IsIsoDateText(text) ||
             IsIsoDateTimeText(text) || IsIsoTimeText(text);
    case FLD_BOOLEAN:
      return IsBooleanText(text);
    case FLD_SMALLINT:
      return IsSmallIntText(text);
    case FLD_INTEGER:
      return IsIntegerText(text);
    case FLD_WORD:
      return IsWordText(text);
    case FLD_LARGEINT:
      return IsLargeIntText(text);
    case FLD_FLOAT:
      return IsInvariantFloatText(text);
    case FLD_DECIMAL:
      return IsInvariantCurrencyText(text);
    default:
      return true;
  }
}

// Compares instead of subtracting, since a - b can overflow: -2147483648 against 1 correctly gives
// -1.
int CompareIntegers(int32_t a, int32_t b) { return a < b ? -1 : a > b ? 1 : 0; }

}  // namespace tavrix
