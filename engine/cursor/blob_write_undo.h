// TBlobWriteUndo: what one record write did to the BLOB file's cache, and the way back. The
// writer notes every block before its first change and every BLOB buffer before it is
// stored; Undo puts the blocks, the free chain and the buffers back as they were, so that a
// record write that fails after its BLOBs were written leaves them unchanged and can be tried
// again. Blocks the write appended to the file cannot be given back: they go on the free
// chain. The BLOB file and the noted buffers must outlive the journal.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "engine/core/blob_buffer.h"
#include "engine/core/blob_file.h"

namespace tavrix {

class TBlobWriteUndo {
 public:
  explicit TBlobWriteUndo(TBlobFile& file);
  TBlobWriteUndo(const TBlobWriteUndo&) = delete;
  TBlobWriteUndo& operator=(const TBlobWriteUndo&) = delete;

  // Before the first change of `block` in this write; later calls for it do nothing.
  void BlockTouched(const TBlock& block);
  // Before `buffer` is given a revision and stored.
  void BufferSaved(TBlobBuffer& buffer);
  // Restores the noted blocks, the free chain and the buffers; the blocks become dirty so
  // that the next write of the table puts them back on disk too.
  void Undo();
  // Nothing noted, for a new write on `file`; the lists keep their room.
  void Restart(TBlobFile& file);
  // Every note dropped.
  void Clear();

 private:
  struct TBufferState {
    TBlobBuffer* Buffer;
    int32_t FirstBlock;
    uint32_t Revision;
    bool Modified;
  };

  TBlobFile* file_;
  uint32_t first_free_;
  uint32_t next_block_;
  std::set<uint32_t> noted_;
  std::vector<std::unique_ptr<TBuffer>> images_;
  std::vector<TBufferState> buffers_;
};

}  // namespace tavrix
