// TBlobBuffer: size, reference count, before-edit copy and compression of a BLOB image.
#include "engine/core/blob_buffer.h"

#include <algorithm>

#include "engine/core/data_engine.h"

namespace tavrix {

TBlobBuffer::TBlobBuffer(TDataCursor* cursor, TDataEngine& engine) : cursor_(cursor), engine_(engine) {}

void TBlobBuffer::SetSize(int32_t size) {
  size = std::max(size, 0);
  if (size == Size()) return;
  Modified = true;
  data_.resize(size_t(size), 0);
}

void TBlobBuffer::CompressData() {
  if (Field.Compression() == 0 || data_.empty()) return;
  data_ = engine_.Compress(data_, Field.Compression());
}

void TBlobBuffer::DecompressData() {
  if (Field.Compression() == 0 || data_.empty()) return;
  data_ = engine_.Decompress(data_);
}

}  // namespace tavrix
