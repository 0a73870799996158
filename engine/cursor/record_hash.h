// The RecordHash of a stored record: MD5 over the record's bytes from offset 25 (after the
// status byte, the slot link, the RecordID and the RecordHash itself) to the end of the
// table's record. When BLOB contents must not count (the table has BLOB fields, or a query
// compares records), the digest is taken over a copy that holds only the fields that are
// neither BLOBs nor hidden, each as its has-value byte and value at its offset, everything
// else zero.
#pragma once

#include <cstdint>
#include <span>

#include "engine/core/field_definition.h"
#include "engine/core/md5.h"

namespace tavrix {

inline constexpr uint32_t kRecordHashedFrom = 25;

// MD5 of record[25 .. record_size - 1].
TMD5Digest RecordDigest(std::span<const uint8_t> record, uint32_t record_size);
// Copies the field (has-value byte and value) from `from` into `to` unless it is a BLOB or
// hidden field.
void CopyHashedField(const TFieldDefinition& field, std::span<const uint8_t> from, std::span<uint8_t> to);

}  // namespace tavrix
