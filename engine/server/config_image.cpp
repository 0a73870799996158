/*
 * Reads and writes the configuration as a run of little-endian values in one byte buffer. Reads
 * and writes move the same position, so values must be read in the order and width they were
 * written. The typed readers check the remaining length and raise an error when the data ends
 * early, while the writers grow the buffer as needed. Texts carry a 32-bit length in front and
 * share one size limit in both directions.
 */
#include "engine/server/config_image.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

void TConfigImage::Need(size_t count) const {
  if (count > Remaining()) {
    TEngineErrorContext context;
    context.ErrorMessage = "the configuration ends early";
    RaiseEngineError(TAVRIX_UNCOMPRESS, context);
  }
}

// Copies what is left when fewer bytes remain than asked and returns that number. Callers that
// need the full count call Need first.
size_t TConfigImage::ReadItem(void* buffer, size_t count) {
  const size_t n = std::min(count, Remaining());
  if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  return n;
}

void TConfigImage::WriteItem(const void* buffer, size_t count) {
  // Writing inside the buffer overwrites, and only the part past the end grows it: at position 10
  // of 12 bytes, writing 4 makes it 14.
  if (position_ + count > bytes_.size()) bytes_.resize(position_ + count);
  if (count > 0) std::memcpy(bytes_.data() + position_, buffer, count);
  position_ += count;
}

void TConfigImage::ReadBytes(std::span<uint8_t> out) {
  Need(out.size());
  ReadItem(out.data(), out.size());
}

uint8_t TConfigImage::ReadU8() {
  uint8_t b[1] = {};
  ReadBytes(b);
  return b[0];
}

uint16_t TConfigImage::ReadU16() {
  uint8_t b[2] = {};
  ReadBytes(b);
  return LoadLE16(b);
}

uint32_t TConfigImage::ReadU32() {
  uint8_t b[4] = {};
  ReadBytes(b);
  return LoadLE32(b);
}

int32_t TConfigImage::ReadI32() { return static_cast<int32_t>(ReadU32()); }

int64_t TConfigImage::ReadI64() {
  uint8_t b[8] = {};
  ReadBytes(b);
  return static_cast<int64_t>(LoadLE64(b));
}

double TConfigImage::ReadDouble() {
  uint8_t b[8] = {};
  ReadBytes(b);
  return LoadLEDouble(b);
}

int32_t TConfigImage::ReadCount() {
  const int32_t count = ReadI32();
  // A count from damaged data is refused here, before a caller uses it as a loop bound or a size.
  // There is no upper limit.
  if (count < 0) {
    TEngineErrorContext context;
    context.ErrorMessage = "a negative count in the configuration";
    RaiseEngineError(TAVRIX_UNCOMPRESS, context);
  }
  return count;
}

std::string TConfigImage::ReadText() {
  const int32_t length = ReadI32();
  if (length < 0 || static_cast<size_t>(length) > kMaxConfigText) {
    TEngineErrorContext context;
    context.ErrorMessage = "a text of bad length in the configuration";
    RaiseEngineError(TAVRIX_UNCOMPRESS, context);
  }
  // Checked before the string is made, so a length larger than the remaining data raises an error
  // instead of reserving memory.
  Need(static_cast<size_t>(length));
  std::string text(static_cast<size_t>(length), '\0');
  ReadItem(text.data(), text.size());
  return text;
}

void TConfigImage::WriteU8(uint8_t value) { WriteItem(&value, 1); }

void TConfigImage::WriteU16(uint16_t value) {
  uint8_t b[2] = {};
  StoreLE16(b, value);
  WriteItem(b, 2);
}

void TConfigImage::WriteU32(uint32_t value) {
  uint8_t b[4] = {};
  StoreLE32(b, value);
  WriteItem(b, 4);
}

void TConfigImage::WriteI32(int32_t value) { WriteU32(static_cast<uint32_t>(value)); }

void TConfigImage::WriteI64(int64_t value) {
  uint8_t b[8] = {};
  StoreLE64(b, static_cast<uint64_t>(value));
  WriteItem(b, 8);
}

void TConfigImage::WriteDouble(double value) {
  uint8_t b[8] = {};
  StoreLEDouble(b, value);
  WriteItem(b, 8);
}

void TConfigImage::WriteText(const std::string& text) {
  // Refused while writing, because ReadText would reject a longer text and the image could not be
  // read back.
  if (text.size() > kMaxConfigText) {
    TEngineErrorContext context;
    context.ErrorMessage = "a text of the configuration is longer than " + std::to_string(kMaxConfigText) + " bytes";
    RaiseEngineError(TAVRIX_REMOTEINVREQUEST, context);
  }
  WriteI32(static_cast<int32_t>(text.size()));
  WriteItem(text.data(), text.size());
}

// Writes no length in front, so the reader must know the size and pass a span of that size to
// ReadBytes.
void TConfigImage::WriteBytes(std::span<const uint8_t> bytes) { WriteItem(bytes.data(), bytes.size()); }

}  // namespace tavrix
