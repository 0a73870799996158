#include "engine/cursor/record_hash.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/field_types.h"

namespace tavrix {

TMD5Digest RecordDigest(std::span<const uint8_t> record, uint32_t record_size) {
  TMD5Digest digest{};
  const uint32_t end = std::min<uint32_t>(record_size, uint32_t(record.size()));
  MD5Buffer(record.data() + kRecordHashedFrom, end > kRecordHashedFrom ? end - kRecordHashedFrom : 0, digest);
  return digest;
}

void CopyHashedField(const TFieldDefinition& field, std::span<const uint8_t> from, std::span<uint8_t> to) {
  if (field.Type() == FLD_BLOB || field.HiddenMark()) return;
  const size_t offset = field.Offset();
  const size_t length = size_t(field.StorageSize()) + 1;
  if (offset + length > from.size() || offset + length > to.size()) return;
  std::memcpy(to.data() + offset, from.data() + offset, length);
}

}  // namespace tavrix
