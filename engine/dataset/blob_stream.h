// TTavrixBlobStream: a stream over the BLOB of one field in the current record of an engine
// dataset. It reads and writes through the dataset's cursor, which keeps the BLOB open in the
// record buffer until the record is posted or cancelled; a second stream on a field already
// changed in the same edit goes on with that open BLOB.
//
// Modes: read; write (the BLOB starts empty and the stream counts as a change); read-write.
// A stream whose dataset has no active buffer stays closed: it reads nothing and ignores
// writes. A stream whose dataset closes first is detached and does nothing more.
#pragma once

#include <cstdint>
#include <span>

#include "engine/dataset/base/dataset_types.h"
#include "engine/dataset/base/streams.h"

namespace tavrix {

class TField;
class TBlobField;
class TTavrixBaseDataSet;

class TTavrixBlobStream : public TStream {
 public:
  // "Field '%s' cannot be modified" for a read-only field and "Table is not in edit or insert
  // mode" for a browsing dataset over a cursor, in the writing modes.
  TTavrixBlobStream(TField& field, TBlobStreamMode mode);
  // Marks the field changed and tells the dataset when the stream wrote; frees the BLOB
  // unless the edit keeps it open for the post.
  ~TTavrixBlobStream() override;
  TTavrixBlobStream(const TTavrixBlobStream&) = delete;
  TTavrixBlobStream& operator=(const TTavrixBlobStream&) = delete;

  size_t Read(void* buffer, size_t count) override;
  size_t Write(const void* buffer, size_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t size) override;
  bool Modified() const { return modified_; }

 private:
  friend class TTavrixBaseDataSet;
  // The dataset closes: the stream forgets it, its cursor and its field.
  void Detach();
  std::span<uint8_t> Record() const;

  TField* field_ = nullptr;
  TBlobField* blob_field_ = nullptr;
  TTavrixBaseDataSet* dataset_ = nullptr;
  int field_no_ = 0;
  TRecordBuffer buffer_ = nullptr;
  bool opened_ = false;
  bool modified_ = false;
  int64_t position_ = 0;
};

}  // namespace tavrix
