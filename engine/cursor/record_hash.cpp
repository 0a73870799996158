/*
 * Digests a record's bytes and decides which fields count. CopyHashedField builds the digest input
 * field by field in a buffer the caller has zeroed, whereas UnhashedRuns works out once which
 * bytes to zero in a whole record.
 */
#include "engine/cursor/record_hash.h"

#include <algorithm>
#include <cstring>

#include "engine/lib/field_types.h"

namespace tavrix {

TMD5Digest RecordDigest(std::span<const uint8_t> record, uint32_t record_size) {
  TMD5Digest digest{};
  // The shorter length wins; with 25 bytes or fewer the digest is that of empty input.
  const uint32_t end = std::min<uint32_t>(record_size, uint32_t(record.size()));
  MD5Buffer(record.data() + kRecordHashedFrom, end > kRecordHashedFrom ? end - kRecordHashedFrom : 0, digest);
  return digest;
}

bool IsHashedField(const TFieldDefinition& field) { return field.Type() != FLD_BLOB && !field.HiddenMark(); }

void CopyHashedField(const TFieldDefinition& field, std::span<const uint8_t> from, std::span<uint8_t> to) {
  if (!IsHashedField(field)) return;
  const size_t offset = field.Offset();
  // The extra byte is the has-value byte.
  const size_t length = size_t(field.StorageSize()) + 1;
  // A field that doesn't fit is skipped whole.
  if (offset + length > from.size() || offset + length > to.size()) return;
  std::memcpy(to.data() + offset, from.data() + offset, length);
}

std::optional<std::vector<TByteRun>> UnhashedRuns(std::span<const TFieldDefinition* const> fields,
                                                  uint32_t record_size) {
  std::vector<bool> covered(record_size, false);
  for (const TFieldDefinition* field : fields) {
    if (!IsHashedField(*field)) continue;
    const size_t offset = field->Offset();
    const size_t length = size_t(field->StorageSize()) + 1;
    if (offset + length > record_size) return std::nullopt;
    std::fill_n(covered.begin() + ptrdiff_t(offset), length, true);
  }
  std::vector<TByteRun> runs;
  // With record size 40 and one hashed field of size 4 at offset 25, bytes 25 to 29 are covered
  // and the run is {30, 10}.
  for (uint32_t at = kRecordHashedFrom; at < record_size;) {
    if (covered[at]) {
      ++at;
      continue;
    }
    const uint32_t start = at;
    while (at < record_size && !covered[at]) ++at;
    runs.push_back({uint16_t(start), uint16_t(at - start)});
  }
  return runs;
}

}  // namespace tavrix
