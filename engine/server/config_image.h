// TConfigImage: the decoded body of the server configuration file while it is read or
// written: a byte buffer with a position. Values are little-endian; a text item is a signed
// 32-bit length (0 to 255) and that many bytes without a terminator.
//
// Reading checks every length against what remains and raises ETavrixEngineError 15002 (the
// file is damaged) instead of reading past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavrix {

// Longest text a configuration item keeps.
inline constexpr size_t kMaxConfigText = 255;

class TConfigImage {
 public:
  TConfigImage() = default;
  // An image to read, position 0.
  explicit TConfigImage(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  size_t Position() const { return position_; }
  size_t Remaining() const { return bytes_.size() - position_; }

  // Copies at most `count` bytes out from the position and advances; the bytes copied.
  size_t ReadItem(void* buffer, size_t count);
  // Copies `count` bytes in at the position, growing the image to exactly what is needed.
  void WriteItem(const void* buffer, size_t count);

  // Typed reads raise 15002 on a short image.
  uint8_t ReadU8();
  uint16_t ReadU16();
  uint32_t ReadU32();
  int32_t ReadI32();
  int64_t ReadI64();
  double ReadDouble();
  // A 32-bit count of a list; a negative count is damage.
  int32_t ReadCount();
  // A text item; a length outside 0..255 is damage.
  std::string ReadText();
  void ReadBytes(std::span<uint8_t> out);

  void WriteU8(uint8_t value);
  void WriteU16(uint16_t value);
  void WriteU32(uint32_t value);
  void WriteI32(int32_t value);
  void WriteI64(int64_t value);
  void WriteDouble(double value);
  // A text longer than 255 bytes raises 11308: it is never cut.
  void WriteText(const std::string& text);
  void WriteBytes(std::span<const uint8_t> bytes);

 private:
  void Need(size_t count) const;
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

}  // namespace tavrix
