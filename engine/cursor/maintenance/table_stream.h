// Table streams: the records of a table with a short description of its fields, in one
// contiguous block that travels between tables (and between a client and a server).
// TDataCursor::SaveToStream writes one, TDataCursor::LoadFromStream adds its records to a
// table whose fields are matched by name.
//
// Layout (integers little-endian):
//   offset  size  field
//   0       16    MD5 digest of the engine signature (the current or the default one)
//   16      8     engine version (i64); 42400 is written
//   24      2     field count n (u16, at most 1024)
//   26      ...   n field descriptions, in the saving table's field order:
//                   type (u8), storage size (u16; u8 below version 40200), scale (u8),
//                   name (length byte + characters)
//   ...     ...   records, to the end of the block
//
// A record of mode 1 or 2 begins with a header:
//   4   header number (u32): mode 1 the record's slot; mode 2 the slot of a record in use,
//       the next free slot of a free slot
//   4   RecordID (u32)
//   16  RecordHash (only from version 41800)
//   1   status (1 free, 3 in use)
// Then per field description: a has-value byte (1 value, else NULL) and, for a value, a BLOB
// field's length (u32) and that many bytes, or the field's storage size in bytes as stored.
//
// The block does not say which mode wrote it: the loader is given the saver's mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tavrix {

inline constexpr int64_t kStreamVersion = 42400;
// Versions below it store field sizes in one byte.
inline constexpr int64_t kStreamWideSizeVersion = 40200;
// Versions from it carry the RecordHash in record headers.
inline constexpr int64_t kStreamRecordHashVersion = 41800;
inline constexpr uint16_t kMaxStreamFields = 1024;
// The largest storage size of a field other than a BLOB field.
inline constexpr uint16_t kMaxStreamFieldSize = 513;

// Reads a block front to back; every read says first whether the block still holds it.
class TStreamReader {
 public:
  explicit TStreamReader(std::span<const uint8_t> block) : block_(block) {}

  size_t Position() const { return position_; }
  size_t Size() const { return block_.size(); }
  size_t Remaining() const { return block_.size() - position_; }
  bool Has(size_t count) const { return count <= Remaining(); }
  bool AtEnd() const { return position_ >= block_.size(); }

  // Each advances past what it reads; the caller checked Has first.
  uint8_t U8() { return block_[position_++]; }
  uint16_t U16();
  uint32_t U32();
  int64_t I64();
  std::span<const uint8_t> Bytes(size_t count) {
    const std::span<const uint8_t> bytes = block_.subspan(position_, count);
    position_ += count;
    return bytes;
  }

 private:
  std::span<const uint8_t> block_;
  size_t position_ = 0;
};

}  // namespace tavrix
