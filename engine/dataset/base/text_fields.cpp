// String, GUID, wide-string, byte and BLOB fields.
#include <cstring>

#include "engine/dataset/base/dataset.h"
#include "engine/dataset/base/edit_mask.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/dataset/base/streams.h"
#include "engine/lib/convert_error.h"
#include "engine/lib/date_format.h"
#include "engine/lib/number_text.h"
#include "engine/os/win1254.h"

namespace tavrix {

// --- TStringField

void TStringField::CheckTypeSize(int32_t size) const {
  if (size < 1 || size > 8192) DatabaseError("Invalid field size");
}

// The buffer has one zero byte more than the data, so a value that fills the whole field still
// ends in a zero. The result stops at the first zero byte. A null field gives "", the same as an
// empty text.
std::string TStringField::GetAsString() const {
  std::vector<char> buffer(static_cast<size_t>(DataSize()) + 1, '\0');
  if (!GetData(buffer.data())) return {};
  return std::string(buffer.data());
}

// Text longer than Size() is cut without an error and shorter text is padded with zeros: with a
// size of 5, "abcdefg" stores "abcde". An empty value passes a buffer of zeros to SetData, not a
// null pointer. The copy relies on DataSize() being no smaller than Size().
void TStringField::SetAsStringValue(std::string_view value) {
  std::vector<char> buffer(static_cast<size_t>(DataSize()), '\0');
  const size_t n = std::min(value.size(), static_cast<size_t>(Size()));
  std::memcpy(buffer.data(), value.data(), n);
  SetData(buffer.data());
}

int64_t TStringField::GetAsLargeInt() const {
  const std::string text = GetAsString();
  int64_t value = 0;
  if (!TextToInt64(text, value)) RaiseNotValid(text, "integer value");
  return value;
}

void TStringField::SetAsLargeIntValue(int64_t value) { SetAsStringValue(std::to_string(value)); }

double TStringField::GetAsFloat() const {
  const std::string text = GetAsString();
  double value = 0;
  if (!TextToFloat(text, value)) RaiseNotValid(text, "floating point value");
  return value;
}

void TStringField::SetAsFloatValue(double value) { SetAsStringValue(FloatToText(value)); }

TCurrency TStringField::GetAsCurrency() const {
  const std::string text = GetAsString();
  TCurrency value;
  if (!TextToCurrency(text, value)) RaiseNotValid(text, "floating point value");
  return value;
}

void TStringField::SetAsCurrencyValue(TCurrency value) { SetAsStringValue(CurrencyToText(value)); }

// Only the first character counts, so "Yes" and "true" are true, while "1", " T" and a null field
// are false.
bool TStringField::GetAsBoolean() const {
  const std::string text = GetAsString();
  return !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
}

// Writes a single letter that GetAsBoolean reads back, so it fits even a field of size 1.
void TStringField::SetAsBooleanValue(bool value) { SetAsStringValue(value ? "T" : "F"); }

// Parsing is left to TVariant, so the field accepts a date, a time, or both split by a blank. The
// variant's conversion error is replaced by the field's own, which carries the text.
TDateTime TStringField::GetAsDateTime() const {
  const std::string text = GetAsString();
  try {
    return TVariant(text).AsDateTime();
  } catch (const EVariantError&) {
    RaiseNotValid(text, "date and time");
  }
}

// The text goes through SetAsStringValue, so a field shorter than the formatted date and time
// keeps only its beginning.
void TStringField::SetAsDateTimeValue(TDateTime value) { SetAsStringValue(FormatDateTime("c", value)); }

TVariant TStringField::GetAsVariant() const { return TVariant(GetAsString()); }

// A Null variant raises in AsString before anything is written; an Empty one stores "".
void TStringField::SetVarValue(const TVariant& value) { SetAsStringValue(value.AsString()); }

// The mask shapes only the displayed text; a caller asking for the editable text gets it unmasked.
std::string TStringField::GetText(bool display_text) const {
  if (display_text && !EditMask().empty()) return FormatMaskText(EditMask(), GetAsString());
  return GetAsString();
}

void TGuidField::CheckTypeSize(int32_t size) const {
  if (size != kGuidSize) DatabaseError("Invalid field size");
}

// --- TWideStringField

std::string TWideStringField::GetAsString() const {
  // Two spare zero bytes end the text even when it fills the field, as each character takes a
  // 16-bit unit.
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()) + 2, 0);
  if (!GetData(buffer.data())) return {};
  std::string text;
  for (size_t i = 0; i + 1 < buffer.size(); i += 2) {
    // Units are stored low byte first: 0x1E, 0x01 gives 0x011E. A unit with no Windows-1254 byte
    // becomes '?', so such text does not survive being read and written back.
    const char32_t unit = static_cast<char32_t>(buffer[i] | (buffer[i + 1] << 8));
    if (unit == 0) break;
    const auto byte = UnicodeToWin1254(unit);
    text += byte ? static_cast<char>(*byte) : '?';
  }
  return text;
}

// Size() counts characters here, not bytes: each input byte becomes one two-byte unit, so the
// buffer must hold twice Size(). Byte 0xD0 maps to U+011E and is stored as 0x1E, 0x01.
void TWideStringField::SetAsStringValue(std::string_view value) {
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
  const size_t n = std::min(value.size(), static_cast<size_t>(Size()));
  for (size_t i = 0; i < n; ++i) {
    const char32_t unit = Win1254ToUnicode(static_cast<uint8_t>(value[i]));
    buffer[i * 2] = static_cast<uint8_t>(unit & 0xFF);
    buffer[i * 2 + 1] = static_cast<uint8_t>((unit >> 8) & 0xFF);
  }
  SetData(buffer.data());
}

// --- TBytesField and TVarBytesField

void TBytesField::CheckTypeSize(int32_t size) const {
  if (size < 1 || size > 65535) DatabaseError("Invalid field size");
}

std::vector<uint8_t> TBytesField::GetAsBytes() const {
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
  if (!GetData(buffer.data())) return {};
  if (DataType() == TFieldType::ftVarBytes) {
    // Variable bytes start with a 16-bit length, low byte first, which is stripped from the
    // result. Capping it at Size() keeps a damaged length from reading past the buffer.
    const size_t length = std::min<size_t>(static_cast<size_t>(buffer[0] | (buffer[1] << 8)), static_cast<size_t>(Size()));
    return std::vector<uint8_t>(buffer.begin() + 2, buffer.begin() + 2 + static_cast<std::ptrdiff_t>(length));
  }
  return buffer;
}

// Input beyond Size() is dropped and the unused tail is zero. For variable bytes the kept length
// goes in front: 300 bytes are written as 0x2C, 0x01 and then the data. Fixed bytes record no
// length, so their padding comes back as part of the value.
void TBytesField::SetAsBytesValue(const std::vector<uint8_t>& value) {
  std::vector<uint8_t> buffer(static_cast<size_t>(DataSize()), 0);
  const size_t n = std::min(value.size(), static_cast<size_t>(Size()));
  if (DataType() == TFieldType::ftVarBytes) {
    buffer[0] = static_cast<uint8_t>(n & 0xFF);
    buffer[1] = static_cast<uint8_t>(n >> 8);
    std::memcpy(buffer.data() + 2, value.data(), n);
  } else {
    std::memcpy(buffer.data(), value.data(), n);
  }
  SetData(buffer.data());
}

std::string TBytesField::GetAsString() const {
  const std::vector<uint8_t> bytes = GetAsBytes();
  return std::string(bytes.begin(), bytes.end());
}

void TBytesField::SetAsStringValue(std::string_view value) {
  SetAsBytesValue(std::vector<uint8_t>(value.begin(), value.end()));
}

// --- TBlobField

void TBlobField::CheckTypeSize(int32_t size) const {
  if (size < 0) DatabaseError("Invalid field size");
}

// The null test comes first, so no stream is opened for an empty field. The const_cast is needed
// because CreateBlobStream takes a non-const field; the stream is opened for reading only.
int64_t TBlobField::BlobSize() const {
  if (IsNull()) return 0;
  auto stream = DataSet()->CreateBlobStream(const_cast<TBlobField&>(*this), TBlobStreamMode::bmRead);
  return stream->Size();
}

void TBlobField::LoadFromStream(TStream& stream) {
  if (DataSet() == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", {DisplayName()});
  auto blob = DataSet()->CreateBlobStream(*this, TBlobStreamMode::bmWrite);
  blob->CopyFrom(stream, 0);
}

void TBlobField::SaveToStream(TStream& stream) const {
  if (DataSet() == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", {DisplayName()});
  auto blob = DataSet()->CreateBlobStream(const_cast<TBlobField&>(*this), TBlobStreamMode::bmRead);
  stream.CopyFrom(*blob, 0);
}

void TBlobField::LoadFromFile(const std::string& file_name) {
  TFileStream file(file_name, TFileMode::fmOpenRead);
  LoadFromStream(file);
}

void TBlobField::SaveToFile(const std::string& file_name) const {
  TFileStream file(file_name, TFileMode::fmCreate);
  SaveToStream(file);
}

std::string TBlobField::GetAsString() const {
  auto blob = DataSet()->CreateBlobStream(const_cast<TBlobField&>(*this), TBlobStreamMode::bmRead);
  blob->SetPosition(0);
  return blob->ReadAll();
}

void TBlobField::SetAsStringValue(std::string_view value) {
  if (DataSet() == nullptr) DatabaseErrorFmt("Field '%s' has no dataset", {DisplayName()});
  auto blob = DataSet()->CreateBlobStream(*this, TBlobStreamMode::bmWrite);
  blob->WriteText(value);
}

// Memos come back as text and other blobs as bytes; the string from GetAsString only carries the
// raw bytes between the two.
TVariant TBlobField::GetAsVariant() const {
  const std::string text = GetAsString();
  if (DataType() == TFieldType::ftMemo || DataType() == TFieldType::ftFmtMemo) return TVariant(text);
  return TVariant(std::vector<uint8_t>(text.begin(), text.end()));
}

// AsBytes does the conversion before the blob is opened for writing, so a Null or array variant
// raises and leaves the stored value alone.
void TBlobField::SetVarValue(const TVariant& value) {
  const std::vector<uint8_t> bytes = value.AsBytes();
  SetAsStringValue(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string TBlobField::GetText(bool) const { return "(BLOB)"; }

// A grid shows the placeholder, while a request for the editable text loads the whole memo.
std::string TMemoField::GetText(bool display_text) const { return display_text ? "(MEMO)" : GetAsString(); }

}  // namespace tavrix
