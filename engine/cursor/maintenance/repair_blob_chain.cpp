// TDataCursor: the check and repair of one BLOB's block chain.
#include <algorithm>

#include "engine/core/blob_file.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

// Walks one BLOB's blocks from its first block, checking lengths, links and revisions against the
// size stored in the first block, and logs what does not fit. Unless only verifying, it clears the
// previous link of the first block, sets those of the blocks it reaches, cuts the chain after the
// last good block and shrinks the stored size to what is left. A BLOB with nothing to keep gets
// first_block set to 0, which the caller must carry into its record. The result is false whenever
// something was found, even if it was repaired.
bool TDataCursor::RepairBlobFile(bool verify_only, uint32_t& first_block, bool upgrading, uint32_t record_id,
                                 uint32_t slot, uint32_t revision) {
  if (first_block == 0) return true;
  const auto finding = [&](const std::string& check) {
    std::string line = check + std::to_string(slot) + " (logical record ID of " + std::to_string(record_id) + ")";
    if (!verify_only) line += ", error fixed";
    DoLog(StrLeft(line, 255));
  };
  // Blocks are read one by one: a damaged block must not fail the reading of a sound one.
  const auto read = [&](uint32_t number, TPinnedBlock& block, uint32_t expected) {
    if (!ReadBlobBlockBuffer(number, false, block.Out(), expected) &&
        !ReadBlobBlockBuffer(number, false, block.Out(), expected))
      RaiseError(TAVRIX_MEMOCORRUPT);
  };
  const uint32_t blocks = GetBlobBlockCount();

  TPinnedBlock current;
  try {
    read(first_block, current, 1);
  } catch (const ETavrixEngineError&) {
    // A first block that cannot be read belongs to no BLOB.
    finding("Invalid BLOB offset in BLOB file for physical record # ");
    if (!verify_only) first_block = 0;
    return false;
  }
  // The revision ties a block to its record's reference, so a mismatch ends the check before any
  // block is changed. An upgrade stamps the blocks instead.
  if (current->GetBlobRevision() != revision) {
    if (upgrading) {
      current->SetBlobRevision(revision);
    } else {
      finding("Invalid BLOB offset in BLOB file for physical record # ");
      if (!verify_only) first_block = 0;
      return false;
    }
  }
  // A second pin keeps the first block reachable while current moves along, since the corrected
  // size is written there at the end.
  TPinnedBlock first;
  first.Out() = current.Get();
  first->Pin();
  // The signed cast turns sizes from 2147483648 up negative, so the test for total <= 0 refuses
  // them too.
  const int64_t total = int32_t(current->GetBlobSize());
  if (!verify_only) current->SetPrevBlock(0);
  if (total <= 0) {
    finding("BLOB size mismatch in BLOB file for physical record # ");
    if (!verify_only) first_block = 0;
    return false;
  }

  bool sound = true;
  int64_t done = 0;
  uint32_t walked = 1;
  const int64_t data_size = GetBlobBlockDataSize();
  // Cuts the chain after the current block.
  const auto cut = [&](const char* check) {
    finding(check);
    if (!verify_only) current->SetNextBlock(0);
    sound = false;
  };
  while (current->GetNextBlock() != 0) {
    // Only the last block may be partly filled. With 494 data bytes per block and a total of 1000,
    // the lengths must be 494, 494 and 12.
    if (current->GetDataLength() != std::min(data_size, total - done)) {
      cut("Invalid block size in BLOB file for physical record # ");
      break;
    }
    const uint32_t next_number = current->GetNextBlock();
    if (next_number < 1 || next_number > blocks) {
      cut("Invalid intra-block pointer in BLOB file for physical record # ");
      break;
    }
    TPinnedBlock next;
    try {
      read(next_number, next, BlobBlocksNeeded(uint64_t(total - done)));
    } catch (const ETavrixEngineError&) {
      cut("Invalid intra-block pointer in BLOB file for physical record # ");
      break;
    }
    // A chain longer than the file has a loop somewhere.
    if (next.Get() == current.Get() || ++walked > blocks) {
      cut("Recursive intra-block pointer in BLOB file for physical record # ");
      break;
    }
    if (next->GetBlobRevision() != revision) {
      if (!upgrading) {
        cut("Invalid intra-block pointer in BLOB file for physical record # ");
        break;
      }
      next->SetBlobRevision(revision);
    }
    // A block is counted only when its successor is accepted; the last one kept is added after the
    // loop. Cutting that example after its second block leaves 988.
    done += current->GetDataLength();
    if (!verify_only) next->SetPrevBlock(uint32_t(current->Number()));
    current.Swap(next);
  }
  done += current->GetDataLength();
  if (done != total) {
    finding("BLOB size mismatch in BLOB file for physical record # ");
    // A chain left without data holds nothing: the field loses it.
    if (!verify_only && done == 0) first_block = 0;
    else if (!verify_only) first->SetBlobSize(uint32_t(done));
    sound = false;
  }
  return sound;
}

}  // namespace tavrix
