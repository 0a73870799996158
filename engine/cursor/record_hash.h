// The RecordHash of a stored record: MD5 over the record's bytes from offset 25 (after the
// status byte, the slot link, the RecordID and the RecordHash itself) to the end of the
// table's record. When BLOB contents must not count (the table has BLOB fields, or a query
// compares records), the digest is taken over a copy that holds only the fields that are
// neither BLOBs nor hidden, each as its has-value byte and value at its offset, everything
// else zero.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/core/field_definition.h"
#include "engine/core/md5.h"

namespace tavrix {

inline constexpr uint32_t kRecordHashedFrom = 25;

// MD5 of record[25 .. record_size - 1].
TMD5Digest RecordDigest(std::span<const uint8_t> record, uint32_t record_size);
// False for BLOB and hidden fields, which the copy leaves out.
bool IsHashedField(const TFieldDefinition& field);
// Copies the field (has-value byte and value) from `from` into `to` unless it is a BLOB or
// hidden field.
void CopyHashedField(const TFieldDefinition& field, std::span<const uint8_t> from, std::span<uint8_t> to);

// A run of record bytes.
struct TByteRun {
  uint16_t Offset = 0;
  uint16_t Length = 0;
};
// The runs of [25, record_size) that no hashed field covers, or none when a hashed field passes
// record_size. With the runs, the hashed copy of a record of at least record_size bytes is the
// record with its runs zeroed.
std::optional<std::vector<TByteRun>> UnhashedRuns(std::span<const TFieldDefinition* const> fields,
                                                  uint32_t record_size);

}  // namespace tavrix
