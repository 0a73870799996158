// TTableJournal and TCommitRecord: keeping old bytes before in-place writes, putting them back
// after a writer was cut short, and the commit point of a commit over several tables.
#include "engine/core/table_journal.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "engine/core/data_engine.h"
#include "engine/core/engine_file.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"
#include "engine/os/os_file_names.h"
#include "engine/os/os_folders.h"
#include "engine/os/win1254.h"

namespace tavrix {

namespace {

constexpr char kJournalMagic[8] = {'T', 'V', 'X', 'J', 'N', 'L', '0', '1'};
constexpr char kRecordMagic[8] = {'T', 'V', 'X', 'J', 'C', 'M', '0', '1'};
constexpr size_t kRecordHeadSize = 1 + 8 + 4;
// Old bytes are kept in records of at most this many bytes.
constexpr uint64_t kMaxRecordBytes = uint64_t(1) << 20;
// Records pending past this many bytes are written out before more old bytes are read (a
// write-back of a long transaction journals far more than memory should hold), and an area
// grown past it is not kept for the next write-back.
constexpr size_t kPendingPiece = size_t(256) << 10;
// Equal bytes fewer than this between two changed ones are kept with them: a record's head,
// CRC and kept range cost more work than copying that many bytes, and the changed fields of
// neighbouring small records (an UPDATE of many rows) then go as one record.
constexpr uint64_t kEqualGap = 128;
// Old bytes read for comparing are remembered up to this many bytes in all.
constexpr size_t kRememberLimit = size_t(256) << 10;

// The first place from `from` on where `a` and `b` differ, or `count`.
uint64_t FirstDifference(const uint8_t* a, const uint8_t* b, uint64_t from, uint64_t count) {
  // Equal blocks by the library's compare (a length it cannot know keeps it a call, not a
  // compare inlined a few bytes at a time), then the differing block eight bytes at a time.
  constexpr uint64_t kBlock = 256;
  for (uint64_t step = 0; from < count; from += step) {
    step = std::min(kBlock, count - from);
    if (std::memcmp(a + from, b + from, step) != 0) break;
  }
  if constexpr (std::endian::native == std::endian::little) {
    for (; from + 8 <= count; from += 8) {
      uint64_t x = 0;
      uint64_t y = 0;
      std::memcpy(&x, a + from, 8);
      std::memcpy(&y, b + from, 8);
      if (x != y) return from + uint64_t(std::countr_zero(x ^ y)) / 8;
    }
  }
  while (from < count && a[from] == b[from]) ++from;
  return from;
}

// Given a difference at `first`: the last place of the change it begins, which ends before
// kEqualGap equal bytes in a row (compared eight at a time: a few equal ones may go with it).
uint64_t LastOfChange(const uint8_t* a, const uint8_t* b, uint64_t first, uint64_t count) {
  uint64_t last = first;
  for (uint64_t at = first + 1; at < count && at - last <= kEqualGap;) {
    if (at + 8 <= count) {
      uint64_t x = 0;
      uint64_t y = 0;
      std::memcpy(&x, a + at, 8);
      std::memcpy(&y, b + at, 8);
      if (x != y) last = at + 7;
      at += 8;
    } else {
      if (a[at] != b[at]) last = at;
      ++at;
    }
  }
  return last;
}

TJournalStepHook& StepHook() {
  static TJournalStepHook hook;
  return hook;
}

void RunStepHook() {
  if (StepHook()) StepHook()();
}

uint32_t Crc(const uint8_t* bytes, size_t count, uint32_t crc = 0) {
  while (count > 0) {
    const uInt step = uInt(std::min<size_t>(count, 1u << 30));
    crc = uint32_t(crc32(crc, bytes, step));
    bytes += step;
    count -= step;
  }
  return crc;
}

void PutLE16(std::vector<uint8_t>& out, uint16_t value) {
  out.resize(out.size() + 2);
  StoreLE16(out.data() + out.size() - 2, value);
}

void PutLE32(std::vector<uint8_t>& out, uint32_t value) {
  out.resize(out.size() + 4);
  StoreLE32(out.data() + out.size() - 4, value);
}

void PutLE64(std::vector<uint8_t>& out, uint64_t value) {
  out.resize(out.size() + 8);
  StoreLE64(out.data() + out.size() - 8, value);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The whole file, or false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  const TOsFileHandle handle = OsOpenFile(path, true, false);
  if (handle == kInvalidFileHandle) return false;
  const int64_t size = OsFileSize(handle);
  bool ok = size >= 0;
  if (ok) {
    bytes.assign(size_t(size), 0);
    ok = OsReadFile(handle, 0, bytes.data(), bytes.size()) == size;
  }
  OsCloseFile(handle);
  return ok;
}

struct TJournalHeader {
  std::array<uint64_t, TTableJournal::kFileCount> Sizes{};
  std::string CommitRecord;
  size_t Length = 0;
};

std::vector<uint8_t> EncodeHeader(const TJournalHeader& header) {
  std::vector<uint8_t> out(kJournalMagic, kJournalMagic + sizeof kJournalMagic);
  for (uint64_t size : header.Sizes) PutLE64(out, size);
  PutLE16(out, uint16_t(header.CommitRecord.size()));
  out.insert(out.end(), header.CommitRecord.begin(), header.CommitRecord.end());
  PutLE32(out, Crc(out.data(), out.size()));
  return out;
}

bool DecodeHeader(const std::vector<uint8_t>& bytes, TJournalHeader& header) {
  constexpr size_t kFixed = sizeof kJournalMagic + 8 * TTableJournal::kFileCount + 2;
  if (bytes.size() < kFixed + 4 || std::memcmp(bytes.data(), kJournalMagic, sizeof kJournalMagic) != 0) return false;
  const size_t name_length = LoadLE16(bytes.data() + kFixed - 2);
  const size_t end = kFixed + name_length;
  if (bytes.size() < end + 4 || LoadLE32(bytes.data() + end) != Crc(bytes.data(), end)) return false;
  for (size_t i = 0; i < header.Sizes.size(); ++i) header.Sizes[i] = LoadLE64(bytes.data() + 8 + 8 * i);
  header.CommitRecord.assign(reinterpret_cast<const char*>(bytes.data()) + kFixed, name_length);
  header.Length = end + 4;
  return true;
}

// The journals a commit record lists, or false when it cannot be read whole.
bool ReadCommitRecord(const std::string& path, std::vector<std::string>& journals) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes) || bytes.size() < sizeof kRecordMagic + 2 + 4) return false;
  if (std::memcmp(bytes.data(), kRecordMagic, sizeof kRecordMagic) != 0) return false;
  const size_t end = bytes.size() - 4;
  if (LoadLE32(bytes.data() + end) != Crc(bytes.data(), end)) return false;
  size_t at = sizeof kRecordMagic;
  const size_t count = LoadLE16(bytes.data() + at);
  at += 2;
  for (size_t i = 0; i < count; ++i) {
    if (at + 2 > end) return false;
    const size_t length = LoadLE16(bytes.data() + at);
    at += 2;
    if (at + length > end) return false;
    journals.emplace_back(reinterpret_cast<const char*>(bytes.data()) + at, length);
    at += length;
  }
  return true;
}

// Whether the journal at `path` is there and names the commit record `record`.
bool JournalNames(const std::string& path, const std::string& record) {
  std::vector<uint8_t> bytes;
  TJournalHeader header;
  return OsFileExistsAsSpelled(path) && ReadWholeFile(path, bytes) && DecodeHeader(bytes, header) &&
         header.CommitRecord == record;
}

[[noreturn]] void RaiseForFile(uint16_t code, const std::string& name) {
  TEngineErrorContext context;
  context.ErrorTableName = name;
  if (TDataEngine* engine = GetDataEngine()) engine->RaiseError(code, context);
  RaiseEngineError(code, context);
}

}  // namespace

void SetJournalStepHook(TJournalStepHook hook) { StepHook() = std::move(hook); }

void RunJournalStepHook() { RunStepHook(); }

// ---- TTableJournal ----

TTableJournal::~TTableJournal() { Close(); }

void TTableJournal::SetDataPath(const std::string& data_path) {
  if (data_path.empty()) {
    path_.clear();
    system_path_.clear();
    folder_.clear();
    return;
  }
  const size_t slash = data_path.find_last_of('/');
  const size_t dot = data_path.find_last_of('.');
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  path_ = (has_extension ? data_path.substr(0, dot) : data_path) + kTableJournalExtension;
  folder_ = FolderOf(path_);
  system_path_ = Win1254ToUtf8(path_);
}

bool TTableJournal::OnDisk() const { return !path_.empty() && OsSystemFileSize(system_path_) > 0; }

bool TTableJournal::LeftEmpty() const { return !path_.empty() && OsSystemFileSize(system_path_) == 0; }

void TTableJournal::Release(bool remove_empty) {
  Close();
  if (remove_empty && LeftEmpty()) OsDeleteFile(path_);
}

void TTableJournal::Raise(uint16_t code) const {
  if (files_[0] == nullptr) RaiseForFile(code, path_);
  files_[0]->RaiseFileError(code);
}

void TTableJournal::Close() {
  if (handle_ != kInvalidFileHandle) OsCloseFile(handle_);
  handle_ = kInvalidFileHandle;
  entry_unsynced_ = false;
  Forget();
}

void TTableJournal::Forget() {
  active_ = false;
  length_ = synced_ = 0;
  pending_.clear();
  commit_record_.clear();
  for (auto& kept : kept_) kept.clear();
  for (auto& remembered : remembered_) remembered.clear();
  ForgetImages();
  remembered_bytes_ = 0;
}

void TTableJournal::Start(const std::string& commit_record, const std::array<uint64_t, kFileCount>* known) {
  // The handle kept from the last write-back serves while its file still bears the journal's
  // name (named after the data file as the file system spells it); one removed meanwhile by
  // another process is opened anew.
  for (bool reopened = false, recovered = false;;) {
    if (handle_ == kInvalidFileHandle) {
      handle_ = OsOpenSideFile(path_);
      if (handle_ == kInvalidFileHandle) Raise(TAVRIX_WRITEERR);
      reopened = true;
      // It may have been made just now: its name is made durable with the first sync.
      entry_unsynced_ = true;
    }
    int64_t size = 0;
    bool named = false;
    if (!OsFileSizeAndName(handle_, size, named)) Raise(TAVRIX_WRITEERR);
    if (!named) {
      OsCloseFile(handle_);
      handle_ = kInvalidFileHandle;
      if (reopened) Raise(TAVRIX_WRITEERR);
      continue;
    }
    if (size == 0) break;
    // Left by another writer since this one last looked (the look is skipped while the data
    // file starts as it did then): put back as any journal found, then opened anew, and the
    // files' lengths measured. Left by a put-back of this writer that failed: put back too, and
    // the write-back computed from caches read meanwhile is refused.
    if (recovered) Raise(TAVRIX_WRITEERR);
    const bool own_failed = put_back_failed_;
    Close();
    if (Recover() && own_failed) Raise(TAVRIX_WRITEERR);
    recovered = true;
    known = nullptr;
  }
  TJournalHeader header;
  for (size_t i = 0; i < kFileCount; ++i) {
    TEngineFile* file = files_[i];
    if (file == nullptr || !file->IsOpen() || file->InMemory)
      header.Sizes[i] = kNoFile;
    else
      header.Sizes[i] = known != nullptr && (*known)[i] != kUnknownSize ? (*known)[i] : file->GetFileSize();
  }
  header.CommitRecord = commit_record;
  active_ = true;
  sizes_ = header.Sizes;
  commit_record_ = commit_record;
  // Assigned, not moved in: the area keeps its size from one write-back to the next.
  const std::vector<uint8_t> encoded = EncodeHeader(header);
  pending_.assign(encoded.begin(), encoded.end());
}

void TTableJournal::WritePending() {
  if (pending_.empty()) return;
  if (OsWriteFile(handle_, length_, pending_.data(), pending_.size()) != int64_t(pending_.size()))
    Raise(TAVRIX_WRITEERR);
  length_ += pending_.size();
  pending_.clear();
  if (pending_.capacity() > kPendingPiece) pending_.shrink_to_fit();
}

void TTableJournal::Save(size_t file, uint64_t offset, uint64_t length, const std::string& commit_record,
                         bool durable, const uint8_t* image, const uint8_t* old) {
  SaveAll({{file, offset, length, image, old}}, commit_record, durable);
}

void TTableJournal::SaveAll(const std::vector<TRange>& ranges, const std::string& commit_record, bool durable) {
  if (path_.empty()) return;
  if (!Active()) Start(commit_record);
  bool appended = false;
  try {
    for (const TRange& range : ranges) appended = Keep(range) || appended;
    WritePending();
  } catch (...) {
    // What was read before the failure still reaches the journal, as every range marked kept must.
    try {
      WritePending();
    } catch (...) {
      pending_.clear();
    }
    throw;
  }
  if (appended && durable) Sync();
}

const uint8_t* TTableJournal::RememberedOld(size_t file, uint64_t at, uint64_t count) const {
  const auto& remembered = remembered_[file];
  auto next = remembered.upper_bound(at);
  if (next == remembered.begin()) return nullptr;
  const auto& [start, old] = *std::prev(next);
  return start + old.Count >= at + count ? old.Bytes.get() + (at - start) : nullptr;
}

void TTableJournal::KeepBytes(size_t file, uint64_t at, uint32_t count, const uint8_t* old) {
  // The record is made in place at the end of what is pending; a failed read takes it away.
  const size_t start_of_record = pending_.size();
  pending_.push_back(uint8_t(file));
  PutLE64(pending_, at);
  PutLE32(pending_, count);
  // The CRC's place, then the bytes.
  const size_t bytes_at = start_of_record + kRecordHeadSize + 4;
  pending_.resize(bytes_at);
  if (old != nullptr) {
    // Old bytes at hand are copied in once, not over a zero fill first.
    pending_.insert(pending_.end(), old, old + count);
  } else {
    pending_.resize(bytes_at + count);
    try {
      TFileAccess access(*files_[file]);
      files_[file]->Seek(kSeekFromStart, int64_t(at));
      if (files_[file]->Read(pending_.data() + bytes_at, count, true) != count) Raise(TAVRIX_READERR);
    } catch (...) {
      pending_.resize(start_of_record);
      throw;
    }
  }
  uint8_t* const record = pending_.data() + start_of_record;
  StoreLE32(record + kRecordHeadSize, Crc(pending_.data() + bytes_at, count, Crc(record, kRecordHeadSize)));
  // Kept: merge with a range ending or starting right here.
  auto& kept = kept_[file];
  uint64_t start = at;
  uint64_t stop = at + count;
  auto joined = kept.lower_bound(start);
  if (joined != kept.begin() && std::prev(joined)->second == start) {
    --joined;
    start = joined->first;
    joined = kept.erase(joined);
  }
  if (joined != kept.end() && joined->first == stop) {
    stop = joined->second;
    kept.erase(joined);
  }
  kept[start] = stop;
  if (pending_.size() >= kPendingPiece) WritePending();
}

bool TTableJournal::ComparedAlready(const TRange& range) const {
  const auto& compared = compared_[range.File];
  const uint64_t end = range.Offset + range.Length;
  for (uint64_t at = range.Offset; at < end;) {
    auto found = compared.upper_bound(at);
    if (found == compared.begin()) return false;
    --found;
    if (found->second.End <= at || found->second.Image + (at - found->first) != range.Image + (at - range.Offset))
      return false;
    at = found->second.End;
  }
  return true;
}

bool TTableJournal::Keep(const TRange& range) {
  const size_t file = range.File;
  if (file >= kFileCount) return false;
  const uint64_t offset = range.Offset;
  const uint64_t length = range.Length;
  const uint64_t old_size = sizes_[file];
  if (old_size == kNoFile || offset >= old_size) return false;
  const uint64_t end = std::min(old_size, length > old_size - offset ? old_size : offset + length);
  if (range.Image != nullptr) {
    if (ComparedAlready({file, offset, end - offset, range.Image})) return false;
    // Recorded once the range is through: other comparisons over it are dropped first.
    auto& compared = compared_[file];
    auto over = compared.lower_bound(offset);
    if (over != compared.begin() && std::prev(over)->second.End > offset) --over;
    while (over != compared.end() && over->first < end) over = compared.erase(over);
  }
  auto& kept = kept_[file];
  bool appended = false;
  for (uint64_t at = offset; at < end;) {
    // Skip what an earlier range kept; stop the gap where the next kept range starts.
    auto next = kept.upper_bound(at);
    if (next != kept.begin()) {
      auto before = std::prev(next);
      if (before->second > at) {
        at = before->second;
        continue;
      }
    }
    const uint64_t gap_end = std::min(end, next == kept.end() ? end : next->first);
    const uint8_t* old = range.Old != nullptr ? range.Old + (at - offset) : RememberedOld(file, at, gap_end - at);
    if (range.Image == nullptr) {
      const uint32_t count = uint32_t(std::min(gap_end - at, kMaxRecordBytes));
      KeepBytes(file, at, count, old);
      appended = true;
      at += count;
      continue;
    }
    // Only what differs from the image: the rest holds its old bytes after the write too.
    const uint64_t count = gap_end - at;
    TOldBytes read;
    if (old == nullptr) {
      // Not filled first: the read fills every byte or fails.
      read.Bytes.reset(new uint8_t[count]);
      read.Count = count;
      {
        TFileAccess access(*files_[file]);
        files_[file]->Seek(kSeekFromStart, int64_t(at));
        if (files_[file]->Read(read.Bytes.get(), uint32_t(count), true) != count) Raise(TAVRIX_READERR);
      }
      old = read.Bytes.get();
      if (remembered_bytes_ + count <= kRememberLimit) {
        remembered_bytes_ += count;
        remembered_[file][at] = std::move(read);
      }
    }
    const uint8_t* const image = range.Image + (at - offset);
    for (uint64_t i = 0; i < count;) {
      i = FirstDifference(old, image, i, count);
      if (i == count) break;
      const uint64_t last = LastOfChange(old, image, i, count);
      for (uint64_t from = i; from <= last;) {
        const uint32_t piece = uint32_t(std::min(last + 1 - from, kMaxRecordBytes));
        KeepBytes(file, at + from, piece, old + from);
        from += piece;
      }
      appended = true;
      i = last + 1;
    }
    at = gap_end;
  }
  if (range.Image != nullptr && range.Stays) compared_[file][offset] = {end, range.Image};
  return appended;
}

void TTableJournal::Sync() {
  if (!Active()) return;
  if (synced_ != length_) {
    if (!OsFlushFile(handle_)) Raise(TAVRIX_WRITEERR);
    synced_ = length_;
  }
  // A journal whose file a crash could take from the folder would put nothing back.
  if (entry_unsynced_) {
    if (!OsSyncFolder(folder_)) Raise(TAVRIX_WRITEERR);
    entry_unsynced_ = false;
  }
}

void TTableJournal::Empty() {
  if (OsTruncateFile(handle_, 0)) return;
  // What it still holds must not be taken for this writer's: it is opened anew next time.
  OsCloseFile(handle_);
  handle_ = kInvalidFileHandle;
  Raise(TAVRIX_WRITEERR);
}

void TTableJournal::DeleteFile(const std::string& path) {
  RunStepHook();
  if (!OsDeleteFile(path) && OsFileExistsAsSpelled(path)) Raise(TAVRIX_WRITEERR);
}

void TTableJournal::Remove() {
  if (!Active()) return;
  RunStepHook();
  Forget();
  Empty();
}

void TTableJournal::PutBack(const std::vector<uint8_t>& journal, size_t at,
                            const std::array<uint64_t, kFileCount>& sizes) {
  const auto put = [&](size_t file, uint64_t offset, const uint8_t* bytes, uint32_t count) {
    TEngineFile* target = files_[file];
    if (target == nullptr || !target->IsOpen()) return;
    RunStepHook();
    TFileAccess access(*target);
    target->Seek(kSeekFromStart, int64_t(offset));
    target->Write(bytes, count);
  };
  // The data file's first bytes go back last, by writes of their own after everything else is
  // back and the files are cut: readers that find them as they last saw them take the table
  // for untouched, which it is only once all else is back (a write cut short by a kill may
  // stop after its first page).
  struct TFirstBytes {
    uint64_t Offset;
    const uint8_t* Bytes;
    uint32_t Count;
  };
  std::vector<TFirstBytes> first_bytes;
  while (at + kRecordHeadSize + 4 <= journal.size()) {
    const uint8_t* head = journal.data() + at;
    const size_t file = head[0];
    const uint64_t offset = LoadLE64(head + 1);
    const uint32_t count = LoadLE32(head + 9);
    if (file >= kFileCount || count > journal.size() - at - kRecordHeadSize - 4) break;
    const uint8_t* bytes = head + kRecordHeadSize + 4;
    if (LoadLE32(head + kRecordHeadSize) != Crc(bytes, count, Crc(head, kRecordHeadSize))) break;
    if (file == 0 && offset < TBaseFile::kStartViewLength) {
      const uint32_t first = uint32_t(std::min<uint64_t>(count, TBaseFile::kStartViewLength - offset));
      first_bytes.push_back({offset, bytes, first});
      if (count > first) put(file, offset + first, bytes + first, count - first);
    } else {
      put(file, offset, bytes, count);
    }
    at += kRecordHeadSize + 4 + count;
  }
  const auto kept = [&](size_t file) {
    return sizes[file] != kNoFile && files_[file] != nullptr && files_[file]->IsOpen();
  };
  for (size_t i = 0; i < kFileCount; ++i) {
    TEngineFile* target = files_[i];
    if (kept(i) && target->GetFileSize() != sizes[i]) {
      RunStepHook();
      TFileAccess access(*target);
      target->Seek(kSeekFromStart, int64_t(sizes[i]));
      target->Write(nullptr, 0);
    }
  }
  for (const TFirstBytes& piece : first_bytes) put(0, piece.Offset, piece.Bytes, piece.Count);
  for (size_t i = 0; i < kFileCount; ++i)
    if (kept(i)) files_[i]->Flush();
}

void TTableJournal::RollBack() {
  if (!Active()) return;
  std::vector<uint8_t> journal(length_);
  const bool read = OsReadFile(handle_, 0, journal.data(), journal.size()) == int64_t(journal.size());
  Forget();
  put_back_failed_ = true;
  if (!read) Raise(TAVRIX_READERR);
  TJournalHeader header;
  if (DecodeHeader(journal, header)) PutBack(journal, header.Length, header.Sizes);
  put_back_failed_ = false;
  RunStepHook();
  Empty();
}

bool TTableJournal::NeedsRollBack() const {
  if (!OnDisk()) return false;
  std::vector<uint8_t> journal;
  TJournalHeader header;
  // One this process may not read (its writer's file mode) may hold anything.
  if (!ReadWholeFile(path_, journal)) return true;
  if (!DecodeHeader(journal, header)) return false;
  return header.CommitRecord.empty() || OsFileExistsAsSpelled(folder_ + header.CommitRecord);
}

bool TTableJournal::Recover() {
  if (!OnDisk()) return false;
  Close();
  put_back_failed_ = false;
  std::vector<uint8_t> journal;
  if (!ReadWholeFile(path_, journal)) Raise(TAVRIX_READERR);
  TJournalHeader header;
  // A header that does not hold: its writer stopped before its first in-place write.
  if (!DecodeHeader(journal, header)) {
    DeleteFile(path_);
    return false;
  }
  const std::string record = header.CommitRecord.empty() ? std::string() : folder_ + header.CommitRecord;
  // Its commit record gone: that commit was made (or never began writing).
  if (!record.empty() && !OsFileExistsAsSpelled(record)) {
    DeleteFile(path_);
    return false;
  }
  PutBack(journal, header.Length, header.Sizes);
  DeleteFile(path_);
  if (!record.empty()) {
    // The record goes with the last of its journals.
    std::vector<std::string> journals;
    bool still_needed = false;
    if (ReadCommitRecord(record, journals))
      for (const std::string& name : journals) still_needed = still_needed || JournalNames(folder_ + name, header.CommitRecord);
    if (!still_needed) DeleteFile(record);
  }
  return true;
}

bool RecoverClosedTableJournal(TDataEngine& engine, const std::array<std::string, TTableJournal::kFileCount>& files) {
  if (!engine.FileExists(files[0], false)) {
    // Without its data file the table is gone; so is what a journal could put back.
    TTableJournal orphan({nullptr, nullptr, nullptr});
    orphan.SetDataPath(files[0]);
    const bool recovered = orphan.Recover();
    orphan.Release(true);
    return recovered;
  }
  const std::string data_path = ResolveFileNameCase(files[0]);
  TTableJournal probe({nullptr, nullptr, nullptr});
  probe.SetDataPath(data_path);
  if (!probe.OnDisk()) {
    // An empty one is no journal: it goes with the table when nobody else has it open.
    if (!probe.LeftEmpty()) return false;
    try {
      std::vector<std::unique_ptr<TEngineFile>> held;
      for (const std::string& name : files) {
        if (name.empty() || !engine.FileExists(name, false)) continue;
        held.push_back(std::make_unique<TEngineFile>(engine));
        held.back()->FileName = name;
        held.back()->Exclusive = true;
        held.back()->Open();
      }
      probe.Release(true);
    } catch (const ETavrixEngineError&) {
    }
    return false;
  }
  std::array<std::unique_ptr<TEngineFile>, TTableJournal::kFileCount> opened;
  std::array<TEngineFile*, TTableJournal::kFileCount> targets{};
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].empty() || !engine.FileExists(files[i], false)) continue;
    opened[i] = std::make_unique<TEngineFile>(engine);
    opened[i]->FileName = files[i];
    opened[i]->Exclusive = true;
    opened[i]->Open();
    targets[i] = opened[i].get();
  }
  TTableJournal journal(targets);
  journal.SetDataPath(data_path);
  return journal.Recover();
}

// ---- TCommitRecord ----

TCommitRecord::TCommitRecord(const std::string& folder) : folder_(folder) {
  static std::atomic<uint32_t> serial{0};
  static const uint64_t process_tag = [] {
    std::random_device device;
    return (uint64_t(device()) << 32) | device();
  }();
  char tag[40];
  std::snprintf(tag, sizeof tag, "%016llx-%u", static_cast<unsigned long long>(process_tag), unsigned(++serial));
  name_ = std::string("commit-") + tag + kCommitRecordExtension;
}

TCommitRecord::~TCommitRecord() {
  if (written_) OsDeleteFile(folder_ + name_);
}

void TCommitRecord::Write(const std::vector<std::string>& journals, bool durable) {
  std::vector<uint8_t> out(kRecordMagic, kRecordMagic + sizeof kRecordMagic);
  PutLE16(out, uint16_t(journals.size()));
  for (const std::string& journal : journals) {
    PutLE16(out, uint16_t(journal.size()));
    out.insert(out.end(), journal.begin(), journal.end());
  }
  PutLE32(out, Crc(out.data(), out.size()));
  const std::string path = folder_ + name_;
  const TOsFileHandle handle = OsCreateFile(path);
  if (handle == kInvalidFileHandle) RaiseForFile(TAVRIX_WRITEERR, path);
  written_ = true;
  bool ok = OsWriteFile(handle, 0, out.data(), out.size()) == int64_t(out.size()) &&
            (!durable || OsFlushFile(handle));
  OsCloseFile(handle);
  // Its name too: a record lost from the folder would read as a commit made, and the tables
  // written so far would stay as they are.
  ok = ok && (!durable || OsSyncFolder(folder_));
  if (!ok) RaiseForFile(TAVRIX_WRITEERR, path);
}

void TCommitRecord::Remove() {
  if (!written_) return;
  const std::string path = folder_ + name_;
  RunStepHook();
  if (!OsDeleteFile(path) && OsFileExistsAsSpelled(path)) RaiseForFile(TAVRIX_WRITEERR, path);
  written_ = false;
}

}  // namespace tavrix
