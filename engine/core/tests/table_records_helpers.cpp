/*
 * Defines a small test table and changes or reads it through the shared table's own calls. Each
 * changing helper holds the write lock for its whole scope and calls WriteBuffers before the lock
 * goes. The record helpers reach the ID through its field's offset inside a pinned buffer.
 */
#include "engine/core/tests/table_records_helpers.h"

#include <stdexcept>

#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

constexpr int32_t kIdField = 1;

// Releases the write lock when the scope ends, also on failure.
struct TWriteLocked {
  explicit TWriteLocked(TDataTable& t) : table(t) { table.WriteLock(); }
  ~TWriteLocked() {
    // An exception leaving a destructor would end the program.
    try {
      table.WriteUnlock();
    } catch (...) {
    }
  }
  TDataTable& table;
};

}  // namespace

TTableCreation SampleTableCreation() {
  TTableCreation creation;
  creation.Fields = {TFieldDefinition::Make(1, "ID", FLD_INTEGER), TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 20),
                     TFieldDefinition::Make(3, "NOTE", FLD_BLOB, SUB_MEMO)};
  AssignFieldOffsets(creation.Fields);
  creation.Description = "sample";
  creation.IndexPageSize = 1024;
  creation.BlobBlockSize = 128;
  return creation;
}

void AppendRecords(TDataTable& table, int32_t count, int32_t first_id) {
  TWriteLocked locked(table);
  const uint16_t id_offset = table.GetFieldDefAt(kIdField)->Offset();
  for (int32_t i = 0; i < count; ++i) {
    TBuffer* buffer = nullptr;
    // With 3 slots the next record goes to slot 4; the count is asked anew in each pass.
    if (!table.ReadRecordBuffer(nullptr, table.GetRecordSlotCount() + 1, false, kReadNoDirection, buffer))
      throw std::runtime_error("table changed under the write lock");
    TBufferPin pin(buffer);
    auto& record = static_cast<TRecord&>(*buffer);
    record.SetStatus(kSlotInUse);
    record.SetRecordID(table.AllocateRecordID());
    // The field's first byte is set to 1 and the value follows it in four bytes: at offset 10 the
    // ID fills bytes 11 to 14.
    record.Data()[id_offset] = 1;
    StoreLE32(record.Data().data() + id_offset + 1, static_cast<uint32_t>(first_id + i));
    // Comes after the status, record ID and data, so that the hash is worked out from the finished
    // record.
    record.SetRecordHash(record.ComputeRecordHash());
    record.SetDirty();
    table.IncRecordCount();
  }
  table.WriteBuffers(false, true, false, false, false);
}

std::vector<int32_t> ReadRecordIds(TDataTable& table) {
  // Taken outside the try, so a lock that fails is not followed by an unlock.
  table.ReadLock();
  std::vector<int32_t> ids;
  try {
    const uint16_t id_offset = table.GetFieldDefAt(kIdField)->Offset();
    for (int32_t slot = 1; slot <= table.GetRecordSlotCount(); ++slot) {
      TBuffer* buffer = nullptr;
      // A slot that cannot be read is left out here, while ShiftRecordIds treats it as an error.
      if (!table.ReadRecordBuffer(nullptr, slot, true, kReadForward, buffer)) continue;
      TBufferPin pin(buffer);
      const auto& record = static_cast<const TRecord&>(*buffer);
      if (record.GetStatus() == kSlotInUse)
        ids.push_back(static_cast<int32_t>(LoadLE32(record.Data().data() + id_offset + 1)));
    }
  } catch (...) {
    table.ReadUnlock();
    throw;
  }
  table.ReadUnlock();
  return ids;
}

void ShiftRecordIds(TDataTable& table, int32_t delta) {
  TWriteLocked locked(table);
  const uint16_t id_offset = table.GetFieldDefAt(kIdField)->Offset();
  for (int32_t slot = 1; slot <= table.GetRecordSlotCount(); ++slot) {
    TBuffer* buffer = nullptr;
    if (!table.ReadRecordBuffer(nullptr, slot, true, kReadForward, buffer))
      throw std::runtime_error("table changed under the write lock");
    TBufferPin pin(buffer);
    auto& record = static_cast<TRecord&>(*buffer);
    if (record.GetStatus() != kSlotInUse) continue;
    uint8_t* id = record.Data().data() + id_offset + 1;
    // Unsigned addition wraps, so a negative delta works too: 5 with a delta of -3 becomes 5 +
    // 4294967293, which is 2 in 32 bits.
    StoreLE32(id, LoadLE32(id) + static_cast<uint32_t>(delta));
    record.SetRecordHash(record.ComputeRecordHash());
    record.SetDirty();
  }
  table.WriteBuffers(false, true, false, false, false);
}

void WriteBlobOnly(TDataTable& table) {
  TWriteLocked locked(table);
  // 300 bytes need at least three of the sample table's 128-byte blocks.
  const std::vector<uint8_t> bytes(300, 0x5A);
  table.BlobFile().WriteBlob(0, 1, bytes);
  table.WriteBuffers(false, false, false, true, false);
}

void RenameField(TDataTable& table, int32_t position, const std::string& name) {
  TWriteLocked locked(table);
  TFieldDefinition field = *table.GetFieldDefAt(position);
  field.SetName(name);
  table.SetFieldDefinition(position, field);
  table.WriteBuffers(false, true, false, false, false);
}

}  // namespace tavrix
