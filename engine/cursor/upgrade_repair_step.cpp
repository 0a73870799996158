/*
 * Recounts a table's records and relinks its free slots directly in the data file, without going
 * through the cursor's record access. One pass over the slots counts those in use, collects the
 * free ones and stamps the BLOB chains the records point to. The free chain is written after that
 * pass, and the header goes back last with the new count and chain start.
 */
#include "engine/cursor/upgrade_repair_step.h"

#include <vector>

#include "engine/core/blob_file.h"
#include "engine/core/buffered_file.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_file.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/upgrade_steps.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/path_utils.h"

namespace tavrix {

namespace {

constexpr uint32_t kBlockRevisionOffset = 10;

// Sets the revision in every block of the chain from `first`; a link outside the file or a
// chain longer than the file ends the walk (the table repair reports such chains).
void StampBlobChain(TUpgradeFile& blob, uint32_t first, uint32_t revision, uint32_t block_size, uint32_t blocks) {
  uint8_t links[8];
  uint8_t stamp[4];
  StoreLE32(stamp, revision);
  uint32_t visited = 0;
  // Block numbers start at 1 and 0 ends the chain. With `blocks` at 0 nothing is stamped;
  // otherwise `visited` stops a chain that loops back on itself.
  for (uint32_t block = first; block != 0 && block <= blocks && visited < blocks; ++visited) {
    const uint64_t at = kTableHeaderSize + uint64_t(block - 1) * block_size;
    if (blob.ReadAt(at, links, sizeof links) < sizeof links) return;
    // The stamp covers bytes 10 to 13 of the block, clear of the links in its first 8 bytes, so
    // the chain can still be followed.
    blob.WriteAt(at + kBlockRevisionOffset, stamp, sizeof stamp);
    block = LoadLE32(links + 4);
  }
}

}  // namespace

void RunUpgradeRepair(TDataCursor& cursor, std::span<const TFieldDefinition> fields, bool /*send_progress*/,
                      bool /*send_log*/) {
  // The table repair takes this step's place once it exists; it gets send_progress and
  // send_log and rebuilds the indexes as well.
  TDataEngine& engine = cursor.Engine();
  const bool in_memory = cursor.Directory().IsInMemory();
  const auto file_name = [&](const std::string& extension) {
    return cursor.Directory().GetPath() +
           ForceFileExtension(cursor.GetTableName(), engine.TableDataExtension, extension);
  };
  TUpgradeFile data(engine, file_name(engine.TableDataExtension), in_memory);
  data.OpenExisting();
  std::array<uint8_t, kTableHeaderSize> header{};
  if (data.ReadAt(0, header.data(), kTableHeaderSize) < kTableHeaderSize) cursor.RaiseError(TAVRIX_HEADERCORRUPT);
  const uint16_t record_size = LoadLE16(header.data() + data_header::kRecordSize);
  const uint32_t next_slot = LoadLE32(header.data() + data_header::kNextSlot);
  // Slots count from 1 and the header holds the next unused number: 6 means slots 1 to 5 exist,
  // and 0 or 1 means none.
  const uint32_t slots = next_slot > 0 ? next_slot - 1 : 0;
  // Records begin after the header and one definition per field, so `fields` must match the
  // definitions stored in the file, or every slot is read at the wrong place.
  const uint64_t start = kTableHeaderSize + uint64_t(fields.size()) * kFieldDefinitionSize;

  std::vector<const TFieldDefinition*> blob_fields;
  for (const TFieldDefinition& field : fields)
    if (field.Type() == FLD_BLOB) blob_fields.push_back(&field);
  std::unique_ptr<TUpgradeFile> blob;
  const uint32_t block_size = LoadLE32(header.data() + data_header::kBlobBlockSize);
  uint32_t blocks = 0;
  if (!blob_fields.empty()) {
    blob = std::make_unique<TUpgradeFile>(engine, file_name(engine.TableBlobExtension), in_memory);
    blob->OpenExisting();
    uint8_t next[4];
    if (blob->ReadAt(29, next, 4) == 4 && LoadLE32(next) > 0) blocks = LoadLE32(next) - 1;
  }

  std::vector<uint8_t> record(record_size);
  std::vector<uint32_t> free_slots;
  uint32_t in_use = 0;
  for (uint32_t slot = 1; slot <= slots; ++slot) {
    if (data.ReadAt(start + uint64_t(slot - 1) * record_size, record.data(), record_size) < record_size)
      cursor.RaiseError(TAVRIX_HEADERCORRUPT);
    if (record[record_slot::kStatus] != kSlotInUse) {
      free_slots.push_back(slot);
      continue;
    }
    ++in_use;
    for (const TFieldDefinition* field : blob_fields) {
      const uint8_t* value = record.data() + field->Offset();
      // The value holds a has-value byte, then the first block number at 1 and the revision at 5.
      // A null value has no chain to stamp.
      if (value[0] != 0)
        StampBlobChain(*blob, LoadLE32(value + 1), LoadLE32(value + 5), block_size, blocks);
    }
  }
  // Free slots 2, 5 and 7 become 2 -> 5 -> 7 -> 0. Only the first five bytes of each slot, status
  // and link, are rewritten.
  for (size_t i = 0; i < free_slots.size(); ++i) {
    uint8_t link[5] = {kSlotFree};
    StoreLE32(link + 1, i + 1 < free_slots.size() ? free_slots[i + 1] : 0);
    data.WriteAt(start + uint64_t(free_slots[i] - 1) * record_size, link, sizeof link);
  }
  StoreLE32(header.data() + data_header::kFirstFreeSlot, free_slots.empty() ? 0 : free_slots.front());
  StoreLE32(header.data() + data_header::kRecordCount, in_use);
  data.WriteAt(0, header.data(), kTableHeaderSize);
}

}  // namespace tavrix
