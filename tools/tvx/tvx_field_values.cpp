/*
 * Turns the text form of one value into the bytes a table field stores, choosing the conversion by
 * the field's type. FieldValueFromText fills a zeroed buffer sized for the field, while
 * BlobContentFromText returns content of whatever length the text gives. Both rely on HexBytes for
 * binary data and add ExpectedForm's hint to a failed conversion, so the message shows the form
 * that would have worked. Nothing is kept between calls. A refused value leaves as
 * std::runtime_error, whereas EUsage marks a BLOB field handed to the wrong function.
 */
#include "tools/tvx/tvx_field_values.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/lib/bcd.h"
#include "engine/lib/convert_error.h"
#include "engine/lib/date_text.h"
#include "engine/lib/dates.h"
#include "engine/lib/field_types.h"
#include "engine/lib/invariant_numbers.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/number_text.h"
#include "engine/lib/text_utils.h"
#include "tools/tvx/tvx_command_line.h"

namespace tavrix::tvx {

namespace {

// The message ends without a full stop because the callers' handlers append ExpectedForm, which
// begins with "; expected".
[[noreturn]] void NotA(const std::string& text, const char* what) {
  throw std::runtime_error("'" + PeopleText(text) + "' is not " + what);
}

// Both bounds are inclusive, and they are what lets FieldValueFromText narrow the result with a
// plain cast: for a WORD field 65535 passes, while 65536 is refused here instead of wrapping to 0.
int64_t Integer(const std::string& text, int64_t low, int64_t high) {
  int64_t value = 0;
  if (!TextToInt64(text, value) || value < low || value > high) NotA(text, "an integer the field can hold");
  return value;
}

// -1 marks a character that is no hex digit; it cannot clash with the digit values 0 to 15.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make one byte, the high digit first: "0x0a1b" has six characters, so (6 - 2) / 2
// gives two bytes, 0x0a and 0x1b. The even-length test refuses "0xa" and keeps both digit lookups
// inside the text. A bare "0x" is accepted and gives no bytes.
std::vector<uint8_t> HexBytes(const std::string& text) {
  if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X') || text.size() % 2 != 0)
    NotA(text, "hex bytes with a 0x prefix");
  std::vector<uint8_t> bytes((text.size() - 2) / 2);
  for (size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(text[2 + 2 * i]);
    const int low = HexDigit(text[3 + 2 * i]);
    if (high < 0 || low < 0) NotA(text, "hex bytes with a 0x prefix");
    bytes[i] = uint8_t(high * 16 + low);
  }
  return bytes;
}

// "; expected FORM" for the text forms of the field's type; empty for texts.
std::string ExpectedForm(const TFieldDefinition& field) {
  switch (field.Type()) {
    case FLD_SMALLINT:
    case FLD_WORD:
    case FLD_INTEGER:
    case FLD_LARGEINT:
      return "; expected a whole number such as 1234";
    case FLD_FLOAT:
    case FLD_DECIMAL:
      return "; expected a number with '.' such as 1234.56";
    case FLD_BOOLEAN:
      return "; expected true or false";
    case FLD_DATE:
      return "; expected YYYY-MM-DD";
    case FLD_TIME:
      return "; expected HH:MM:SS or HH:MM:SS.mmm";
    case FLD_TIMESTAMP:
      return "; expected YYYY-MM-DD HH:MM:SS or YYYY-MM-DD HH:MM:SS.mmm";
    case FLD_BYTES:
    case FLD_VARBYTES:
    case FLD_BLOB:
      return "; expected hex bytes with a 0x prefix such as 0x0a1b";
    default:
      return "";
  }
}

}  // namespace

std::vector<uint8_t> BlobContentFromText(const TFieldDefinition& field, const std::string& text) {
  // A memo may hold zero bytes, unlike a text field, because the vector carries the length.
  if (field.Subtype() == SUB_MEMO) return std::vector<uint8_t>(text.begin(), text.end());
  try {
    return HexBytes(text);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(error.what() + ExpectedForm(field));
  }
}

std::vector<uint8_t> FieldValueFromText(const TFieldDefinition& field, const std::string& text) {
  // The zero fill does part of the work below: it terminates a text, pads short byte values and
  // already stands for false. The extra byte is part of the returned size.
  std::vector<uint8_t> value(size_t(field.StorageSize()) + 1, 0);
  uint8_t* at = value.data();
  try {
    switch (field.Type()) {
      case FLD_STRING:
        // The engine's texts end at their first zero byte: the rest would be cut off unseen.
        if (text.find('\0') != std::string::npos)
          throw std::runtime_error("'" + PeopleText(text.substr(0, text.find('\0'))) +
                                   "...' holds a NUL byte, which a text field cannot store");
        // The storage size counts the terminator: with a size of 21, a text of 20 characters fits
        // and one of 21 is refused.
        if (text.size() >= field.StorageSize())
          throw std::runtime_error("'" + PeopleText(text) + "' is longer than the field's " +
                                   std::to_string(field.StorageSize() - 1) + " characters");
        std::memcpy(at, text.data(), text.size());
        break;
      case FLD_SMALLINT:
        StoreLE16(at, uint16_t(int16_t(Integer(text, INT16_MIN, INT16_MAX))));
        break;
      case FLD_WORD:
        StoreLE16(at, uint16_t(Integer(text, 0, UINT16_MAX)));
        break;
      case FLD_INTEGER:
        StoreLE32(at, uint32_t(int32_t(Integer(text, INT32_MIN, INT32_MAX))));
        break;
      case FLD_LARGEINT:
        StoreLE64(at, uint64_t(Integer(text, INT64_MIN, INT64_MAX)));
        break;
      case FLD_FLOAT: {
        const double number = InvariantTextToFloat(text);
        // An infinity or NaN from the parse stops here, before the store.
        if (!std::isfinite(number)) NotA(text, "a finite number");
        StoreLEDouble(at, number);
        break;
      }
      case FLD_DECIMAL:
        if (!CurrencyToBcd(field.Scale(), std::span<uint8_t, kBcdSize>(at, kBcdSize), InvariantTextToCurrency(text)))
          NotA(text, "a number the field can hold");
        break;
      case FLD_BOOLEAN:
        // Case does not matter. The word false needs no store, as the buffer is already zero;
        // other words, 1 and 0 among them, are refused.
        if (SameTextAscii(text, "true"))
          StoreLE16(at, 1);
        else if (!SameTextAscii(text, "false"))
          NotA(text, "a boolean");
        break;
      case FLD_DATE:
        StoreLE32(at, uint32_t(DateTimeToStoredDate(IsoTextToDate(text))));
        break;
      case FLD_TIME:
        StoreLE32(at, uint32_t(DateTimeToStoredTime(IsoTextToTime(text))));
        break;
      case FLD_TIMESTAMP:
        StoreLEDouble(at, DateTimeToStoredTimestamp(IsoTextToDateTime(text)));
        break;
      case FLD_BYTES:
      case FLD_VARBYTES: {
        const std::vector<uint8_t> bytes = HexBytes(text);
        if (bytes.size() > field.StorageSize()) NotA(text, "bytes the field can hold");
        std::memcpy(at, bytes.data(), bytes.size());
        break;
      }
      case FLD_BLOB:
        throw EUsage("BLOB contents are written with BlobContentFromText");
      default:
        NotA(text, "a value of this field type");
    }
  } catch (const EConvertError& error) {
    // This text comes from the engine's converters, so it goes through PeopleText here; NotA has
    // already done that for its own messages.
    throw std::runtime_error(PeopleText(error.what()) + ExpectedForm(field));
  } catch (const EUsage&) {
    // Passed on unchanged: the mistake lies in the call, so a hint about the value's form would
    // mislead.
    throw;
  } catch (const std::runtime_error& error) {
    throw std::runtime_error(error.what() + ExpectedForm(field));
  }
  return value;
}

}  // namespace tavrix::tvx
