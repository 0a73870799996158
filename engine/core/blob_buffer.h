// TBlobBuffer: the in-memory image of one open BLOB of a record, as a cursor holds it while
// the BLOB is read or changed. Several opens of the same BLOB by one cursor share one image
// through its reference count.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/field_definition.h"
#include "engine/os/safe_object.h"

namespace tavrix {

class TDataCursor;
class TDataEngine;

class TBlobBuffer : public TSafeObject {
 public:
  // A new image: not modified, empty. `engine` compresses and must outlive the image.
  TBlobBuffer(TDataCursor* cursor, TDataEngine& engine);

  TDataCursor* Cursor() const { return cursor_; }
  TDataEngine& Engine() const { return engine_; }

  bool Modified = false;
  // The revision the record's field names.
  uint32_t Revision = 0;
  // Its compression level decides whether the image is compressed when stored.
  TFieldDefinition Field;
  int32_t FirstBlock = 0;
  int32_t Slot = 0;
  uint8_t OpenMode = 0;
  uint8_t ModeFlag = 0;
  // A remote cursor's stored first-block value.
  int32_t RemoteFirstBlock = 0;

  std::vector<uint8_t>& Data() { return data_; }
  const std::vector<uint8_t>& Data() const { return data_; }
  int32_t Size() const { return int32_t(data_.size()); }
  // A different size marks the image modified; new bytes are zero.
  void SetSize(int32_t size);
  uint16_t RefCount() const { return ref_count_; }
  void AddRef() { ++ref_count_; }
  void Release() {
    if (ref_count_ > 0) --ref_count_;
  }
  // The before-edit copy: the bytes as they are now.
  void KeepOriginal() { original_ = data_; }
  const std::vector<uint8_t>& Original() const { return original_; }
  // With a compression level above 0 and some bytes: the image is replaced by its compressed
  // form (before it is stored) / by its plain form (after the chain was read). Errors of the
  // engine's compression pass through.
  void CompressData();
  void DecompressData();

 private:
  TDataCursor* cursor_;
  TDataEngine& engine_;
  std::vector<uint8_t> data_;
  std::vector<uint8_t> original_;
  uint16_t ref_count_ = 0;
};

}  // namespace tavrix
