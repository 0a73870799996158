/*
 * Keeps each record as one packed block of bytes and serves these blocks to the dataset base
 * through a simple cursor. The cursor walks visible_, the indexes of the rows that pass the
 * filter, and position_ is an index into that list, with -1 before the first and the list's size
 * after the last. Code that inserts, changes or removes rows must rebuild visible_ and then set
 * position_ again, since the rebuild leaves position_ alone. Filtering, searching and reading a
 * stored row copy its bytes into a scratch buffer and let the ordinary field objects read them
 * there.
 */
#include <algorithm>
#include <cstring>

#include "engine/dataset/base/streams.h"
#include "engine/dataset/base/tests/vector_dataset.h"
#include "engine/lib/little_endian.h"
#include "engine/os/name_fold.h"

namespace tavrix::testing {
namespace {

// A BLOB value being read or written: written values go to the store when the stream goes.
class TVectorBlobStream : public TMemoryStream {
 public:
  // Write mode starts empty and already modified, so opening such a stream and closing it
  // unwritten still stores an empty text.
  TVectorBlobStream(TVectorDataSet& dataset, TField& field, TBlobStreamMode mode, std::string initial)
      : TMemoryStream(mode == TBlobStreamMode::bmWrite ? std::string_view() : std::string_view(initial)),
        dataset_(dataset),
        field_(field),
        mode_(mode),
        modified_(mode == TBlobStreamMode::bmWrite) {}
  // The text is appended to the store and the field gets the new index; the old text keeps its
  // place, so other records' indexes stay valid. The dataset and the field must outlive the
  // stream.
  ~TVectorBlobStream() override {
    if (!modified_) return;
    dataset_.BlobStore().push_back(Text());
    const uint32_t index = static_cast<uint32_t>(dataset_.BlobStore().size() - 1);
    try {
      field_.SetData(&index);
    } catch (...) {
      // An exception leaving a destructor would end the program, so a failed SetData is handed
      // over here.
      HandleException(&dataset_);
    }
  }
  // In read mode nothing is taken and modified_ stays false, so the destructor leaves the field
  // alone.
  size_t Write(const void* buffer, size_t count) override {
    if (mode_ == TBlobStreamMode::bmRead) return 0;
    modified_ = true;
    return TMemoryStream::Write(buffer, count);
  }

 private:
  TVectorDataSet& dataset_;
  TField& field_;
  TBlobStreamMode mode_;
  bool modified_;
};

}  // namespace

TVectorDataSet::TVectorDataSet(std::vector<TColumn> columns, TComponent* owner)
    : TDataSet(owner), columns_(std::move(columns)) {
  // Field numbers start at 1, so entry 0 is unused. Two BLOB columns of 5 bytes each get offsets 0
  // and 5 and a record size of 10.
  offsets_.assign(columns_.size() + 1, 0);
  int32_t offset = 0;
  for (size_t i = 0; i < columns_.size(); ++i) {
    offsets_[i + 1] = offset;
    offset += SlotSize(static_cast<int>(i + 1));
  }
  record_size_ = offset;
}

// Closing belongs here, while this class's overrides and members still exist; from the base
// destructor virtual calls would no longer reach them.
TVectorDataSet::~TVectorDataSet() { CloseOnDestroy(); }

// One byte says whether there is a value and the value follows; a BLOB slot holds a four-byte
// index into the store.
int32_t TVectorDataSet::SlotSize(int field_no) const {
  const TColumn& column = columns_[static_cast<size_t>(field_no - 1)];
  if (IsBlobType(column.type)) return 1 + 4;
  return 1 + NativeDataSize(column.type, column.size);
}

void TVectorDataSet::AddRow(const std::vector<TVariant>& values) {
  if (Active()) {
    AppendRecord(values);
    return;
  }
  // While closed: open a scratch copy of the record through the dataset's own fields.
  Open();
  // The row survives the Close because InternalClose only clears open_ and leaves rows_ as it is.
  AppendRecord(values);
  Close();
}

// The row number counts all stored rows, filtered out or not, and one out of range throws. The
// copy is widened to a full record buffer, with zeros after the stored bytes, before the field
// reads it.
TVariant TVectorDataSet::RowValue(int row, std::string_view column) {
  std::vector<uint8_t> data = rows_.at(static_cast<size_t>(row)).data;
  data.resize(static_cast<size_t>(RecordBufferSize()), 0);
  TTempState reading(*this, TDataSetState::dsFilter, data.data());
  return FieldByName(column).Value();
}

void TVectorDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  for (const TColumn& column : columns_) FieldDefs().Add(column.name, column.type, column.size, column.required);
}

void TVectorDataSet::InternalOpen() {
  InitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  // The 4 matches the row id that GetRecord stores as the bookmark. The layout must be set before
  // RecordBufferSize() is used for the key buffer below.
  SetRecordLayout(record_size_, 4);
  key_store_.assign(static_cast<size_t>(RecordBufferSize()), 0);
  key_buffer_ = key_store_.data();
  // A filter handler may read fields, so this waits until they are bound and the layout is known.
  RebuildVisible();
  position_ = -1;
  open_ = true;
}

void TVectorDataSet::InternalClose() { open_ = false; }

// If the handler rejects the second of three rows, the list becomes 0 and 2. With Filtered off or
// no handler, every row is listed.
void TVectorDataSet::RebuildVisible() {
  visible_.clear();
  std::vector<uint8_t> scratch(static_cast<size_t>(RecordBufferSize()), 0);
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (Filtered() && OnFilterRecord()) {
      std::memcpy(scratch.data(), rows_[i].data.data(), static_cast<size_t>(record_size_));
      if (!RunFilterRecord(scratch.data())) continue;
    }
    visible_.push_back(static_cast<int>(i));
  }
}

TGetResult TVectorDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool) {
  const int count = static_cast<int>(visible_.size());
  switch (mode) {
    case TGetMode::gmCurrent:
      if (position_ < 0 || position_ >= count) return TGetResult::grError;
      break;
    case TGetMode::gmNext:
      // Running off an end parks the cursor just outside it, so turning round finds the edge
      // record again: with two rows, gmNext from 1 gives 2 and grEOF, and gmPrior then returns to
      // 1.
      if (position_ < count) ++position_;
      if (position_ >= count) {
        position_ = count;
        return TGetResult::grEOF;
      }
      break;
    case TGetMode::gmPrior:
      if (position_ >= 0) --position_;
      if (position_ < 0) {
        position_ = -1;
        return TGetResult::grBOF;
      }
      break;
  }
  const Row& row = rows_[static_cast<size_t>(visible_[static_cast<size_t>(position_)])];
  std::memcpy(buffer, row.data.data(), static_cast<size_t>(record_size_));
  SetBookmarkFlag(buffer, TBookmarkFlag::bfCurrent);
  // Record numbers start at 1 and count visible rows only.
  SetRecordNumberOf(buffer, static_cast<uint32_t>(position_ + 1));
  uint8_t id[4];
  StoreLE32(id, row.id);
  SetBookmarkData(buffer, TBookmark(id, id + 4));
  ++fetches_;
  // Comes last, when the stored fields that a calculation may read are already in the buffer.
  GetCalcFields(buffer);
  return TGetResult::grOK;
}

uint32_t TVectorDataSet::BookmarkId(const TBookmark& bookmark) const {
  // A bookmark too short to hold an id gives 0, which matches no row because ids start at 1.
  return bookmark.size() >= 4 ? LoadLE32(bookmark.data()) : 0;
}

int TVectorDataSet::RowIndexOfId(uint32_t id) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].id == id) return static_cast<int>(i);
  return -1;
}

int TVectorDataSet::VisibleIndexOfId(uint32_t id) const {
  for (size_t i = 0; i < visible_.size(); ++i)
    if (rows_[static_cast<size_t>(visible_[i])].id == id) return static_cast<int>(i);
  return -1;
}

void TVectorDataSet::InternalGotoBookmark(const TBookmark& bookmark) {
  // A row that is deleted or filtered out gives -1, and a gmCurrent fetch then reports grError.
  position_ = VisibleIndexOfId(BookmarkId(bookmark));
}

void TVectorDataSet::InternalCancel() {
  if (Trace) Trace("InternalCancel");
}

void TVectorDataSet::InternalEdit() {
  if (Trace) Trace("InternalEdit");
  if (fail_edits_ > 0) {
    // Counted down before the error is raised, so a count of 1 fails one edit and lets the next
    // through.
    --fail_edits_;
    Error("Edit failed");
  }
  std::memcpy(OldRecordBuffer(), ActiveBuffer(), static_cast<size_t>(RecordBufferSize()));
}

void TVectorDataSet::InternalInsert() {
  if (Trace) Trace("InternalInsert");
  std::memset(OldRecordBuffer(), 0, static_cast<size_t>(RecordBufferSize()));
}

void TVectorDataSet::StoreNewRow(TRecordBuffer buffer, TBookmarkFlag flag, const TBookmark& before) {
  Row row{next_id_++, std::vector<uint8_t>(buffer, buffer + record_size_)};
  int at = static_cast<int>(rows_.size());
  if (flag == TBookmarkFlag::bfBOF) {
    // Inserting at the start means before the first visible row, not the first stored one: with
    // visible rows 2 and 4 the new row goes to index 2.
    at = visible_.empty() ? 0 : visible_.front();
  } else if (flag != TBookmarkFlag::bfEOF) {
    const int index = RowIndexOfId(BookmarkId(before));
    // If the bookmarked row no longer exists, the new row stays at the end.
    if (index >= 0) at = index;
  }
  rows_.insert(rows_.begin() + at, std::move(row));
  // The insertion shifts the indexes of later rows, so the old list no longer fits. If the filter
  // rejects the new row, position_ becomes -1.
  RebuildVisible();
  position_ = VisibleIndexOfId(next_id_ - 1);
}

void TVectorDataSet::InternalPost() {
  if (Trace) Trace("InternalPost");
  if (fail_posts_ > 0) {
    --fail_posts_;
    Error("Post failed");
  }
  TRecordBuffer buffer = ActiveBuffer();
  TBookmark bookmark;
  GetBookmarkData(buffer, bookmark);
  if (State() == TDataSetState::dsEdit) {
    const int index = RowIndexOfId(BookmarkId(bookmark));
    if (index < 0) Error("Record not found");
    // Overwriting in place keeps the row's id, so bookmarks to it stay good. The new values may
    // fail the filter, hence the rebuild.
    std::memcpy(rows_[static_cast<size_t>(index)].data.data(), buffer, static_cast<size_t>(record_size_));
    RebuildVisible();
    position_ = VisibleIndexOfId(rows_[static_cast<size_t>(index)].id);
    return;
  }
  StoreNewRow(buffer, GetBookmarkFlag(buffer), bookmark);
}

void TVectorDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
  if (fail_posts_ > 0) {
    --fail_posts_;
    Error("Post failed");
  }
  TBookmark bookmark;
  GetBookmarkData(buffer, bookmark);
  // Appending overrides whatever flag the buffer carries; otherwise its flag and bookmark choose
  // the place.
  StoreNewRow(buffer, append ? TBookmarkFlag::bfEOF : GetBookmarkFlag(buffer), bookmark);
}

void TVectorDataSet::InternalDelete() {
  if (Trace) Trace("InternalDelete");
  if (fail_deletes_ > 0) {
    --fail_deletes_;
    Error("Delete failed");
  }
  TBookmark bookmark;
  GetBookmarkData(ActiveBuffer(), bookmark);
  const int index = RowIndexOfId(BookmarkId(bookmark));
  if (index < 0) Error("Record not found");
  // Taken before the erase, since the id cannot be found afterwards. Of three visible rows,
  // deleting index 1 leaves the cursor on the row that followed; deleting index 2 leaves it at 2,
  // after the last.
  const int visible = VisibleIndexOfId(rows_[static_cast<size_t>(index)].id);
  rows_.erase(rows_.begin() + index);
  RebuildVisible();
  position_ = std::min(visible, static_cast<int>(visible_.size()));
}

void TVectorDataSet::SetRecNoValue(int recno) {
  CheckBrowseMode();
  if (recno == RecNo()) return;
  DoBeforeScroll();
  position_ = recno - 1;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

bool TVectorDataSet::ReadRecordField(const TField& field, TRecordBuffer buffer, void* dest) const {
  const uint8_t* slot = buffer + offsets_[static_cast<size_t>(field.FieldNo())];
  // Without a value the result is false and dest stays untouched; a null dest merely asks whether
  // there is one.
  if (slot[0] == 0) return false;
  if (dest != nullptr) {
    const auto size = IsBlobType(field.DataType()) ? 4 : static_cast<size_t>(field.DataSize());
    std::memcpy(dest, slot + 1, size);
  }
  return true;
}

void TVectorDataSet::WriteRecordField(const TField& field, TRecordBuffer buffer, const void* source) {
  uint8_t* slot = buffer + offsets_[static_cast<size_t>(field.FieldNo())];
  const auto size = static_cast<size_t>(SlotSize(field.FieldNo()) - 1);
  slot[0] = source != nullptr ? 1 : 0;
  if (source != nullptr)
    std::memcpy(slot + 1, source, size);
  else
    std::memset(slot + 1, 0, size);
}

bool TVectorDataSet::IsIndexField(const TField& field) const { return field.FieldNo() == 1; }

void TVectorDataSet::EditKey() {
  CheckBrowseMode();
  // The copy is what PostKeyBuffer puts back on a cancel, so it must be taken before any key field
  // is changed.
  saved_key_.assign(key_buffer_, key_buffer_ + RecordBufferSize());
  SetCurrentKeyBuffer(key_buffer_);
  SetState(TDataSetState::dsSetKey);
  DataEvent(TDataEvent::deDataSetChange);
}

void TVectorDataSet::PostKeyBuffer(bool commit) {
  if (!commit) std::memcpy(key_buffer_, saved_key_.data(), saved_key_.size());
  TDataSet::PostKeyBuffer(commit);
}

TVariant TVectorDataSet::KeyValue(std::string_view column) {
  TTempState reading(*this, TDataSetState::dsSetKey, key_buffer_);
  return FieldByName(column).Value();
}

void TVectorDataSet::SetFiltered(bool on) {
  if (on == Filtered()) return;
  if (Active()) CheckBrowseMode();
  TDataSet::SetFiltered(on);
  if (Active()) {
    // The old position_ may mean another row in the new list, so First follows. While closed only
    // the flag is kept, and InternalOpen builds the list.
    RebuildVisible();
    First();
  }
}

void TVectorDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (Active() && Filtered()) CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(handler));
  if (Active() && Filtered()) {
    RebuildVisible();
    First();
  }
}

// Returns an index into visible_, not into rows_, or -1, and leaves the cursor alone. An array
// needs a value for each field, while a single value is compared with every field named.
int TVectorDataSet::FindRow(std::string_view key_fields, const TVariant& key_values, TLocateOptions options) {
  const std::vector<TField*> fields = GetFieldList(key_fields);
  if (fields.empty()) Error("No fields specified for locate");
  std::vector<uint8_t> scratch(static_cast<size_t>(RecordBufferSize()), 0);
  TTempState reading(*this, TDataSetState::dsFilter, scratch.data());
  int found = -1;
  for (size_t v = 0; v < visible_.size() && found < 0; ++v) {
    std::memcpy(scratch.data(), rows_[static_cast<size_t>(visible_[v])].data.data(), static_cast<size_t>(record_size_));
    bool match = true;
    for (size_t i = 0; i < fields.size() && match; ++i) {
      const TVariant wanted = key_values.IsArray() ? key_values[static_cast<int>(i)] : key_values;
      const TVariant have = fields[i]->Value();
      // Empty and Null match each other and nothing else, which also keeps Null away from
      // AsString, where it would throw.
      if (wanted.IsClear() || have.IsClear()) {
        match = wanted.IsClear() && have.IsClear();
      } else if (IsStringType(fields[i]->DataType())) {
        std::string a = have.AsString();
        const std::string b = wanted.AsString();
        // Only the last key field may match in part: "Pirlev" is cut to "Pir" when "Pir" is
        // wanted.
        if ((options & loPartialKey) != 0 && i + 1 == fields.size() && a.size() > b.size()) a.resize(b.size());
        match = (options & loCaseInsensitive) != 0 ? CompareShortTextNoCase(a, b) == 0 : a == b;
      } else {
        match = VarCompare(have, wanted) == 0;
      }
    }
    if (match) found = static_cast<int>(v);
  }
  return found;
}

bool TVectorDataSet::Locate(std::string_view key_fields, const TVariant& key_values, TLocateOptions options) {
  CheckBrowseMode();
  DoBeforeScroll();
  const int found = FindRow(key_fields, key_values, options);
  if (found < 0) return false;
  position_ = found;
  Resync(rmExact | rmCenter);
  DoAfterScroll();
  return true;
}

TVariant TVectorDataSet::Lookup(std::string_view key_fields, const TVariant& key_values,
                                std::string_view result_fields) {
  CheckBrowseMode();
  const int found = FindRow(key_fields, key_values, 0);
  if (found < 0) return TVariant::Null();
  // Works in the temporary buffer, so the cursor and the current record stay as they are.
  std::memcpy(TempBuffer(), rows_[static_cast<size_t>(visible_[static_cast<size_t>(found)])].data.data(),
              static_cast<size_t>(record_size_));
  return CalculatedValues(TempBuffer(), result_fields);
}

bool TVectorDataSet::BookmarkValid(const TBookmark& bookmark) {
  return open_ && VisibleIndexOfId(BookmarkId(bookmark)) >= 0;
}

// Order follows the place in rows_, not the id: a row with id 3 inserted before id 1 compares
// lower. A bookmark whose row is gone sorts before those still stored.
int TVectorDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  if (a.empty() || b.empty()) return TDataSet::CompareBookmarks(a, b);
  const int x = RowIndexOfId(BookmarkId(a));
  const int y = RowIndexOfId(BookmarkId(b));
  return x == y ? 0 : (x < y ? -1 : 1);
}

bool TVectorDataSet::FindRecord(bool restart, bool go_forward) {
  CheckBrowseMode();
  DoBeforeScroll();
  SetFound(false);
  UpdateCursorPos();
  const int count = static_cast<int>(visible_.size());
  // A restart begins one step outside the list, so the first step lands on an edge record;
  // otherwise the search leaves the current record out.
  int index = restart ? (go_forward ? -1 : count) : position_;
  std::vector<uint8_t> scratch(static_cast<size_t>(RecordBufferSize()), 0);
  for (;;) {
    index += go_forward ? 1 : -1;
    if (index < 0 || index >= count) break;
    std::memcpy(scratch.data(), rows_[static_cast<size_t>(visible_[static_cast<size_t>(index)])].data.data(),
                static_cast<size_t>(record_size_));
    // The handler is asked even when Filtered is off; without a handler the next record in that
    // direction is the match.
    if (!OnFilterRecord() || RunFilterRecord(scratch.data())) {
      position_ = index;
      Resync(rmExact | rmCenter);
      SetFound(true);
      break;
    }
  }
  if (Found()) DoAfterScroll();
  return Found();
}

std::unique_ptr<TStream> TVectorDataSet::CreateBlobStream(TField& field, TBlobStreamMode mode) {
  if (mode != TBlobStreamMode::bmRead && !IsEditModeState(State())) Error(NotEditingText());
  std::string initial;
  uint8_t index[4] = {};
  // A field without a value starts from an empty text, and an index outside the store throws.
  if (field.GetData(index)) initial = blobs_.at(LoadLE32(index));
  return std::make_unique<TVectorBlobStream>(*this, field, mode, std::move(initial));
}

}  // namespace tavrix::testing
