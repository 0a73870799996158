// The rollback journal of a table's write-backs, and the commit record of a commit over
// several tables.
//
// Changed blocks of the data, index and BLOB files are written in place. Before the first
// in-place write of a write-back, TTableJournal starts a side file next to the table
// ("<table>.jnl") holding each file's length, and before every in-place write it appends the
// old bytes of the range that is about to be overwritten (each range once; bytes beyond a
// file's old length are not kept: cutting the file back removes them). Emptying the journal
// is the write-back's commit point: an empty journal file, or none, is no journal. The file
// stays, kept open by the writer for its next write-back, and is removed by whoever holds the
// table's write lock or has the table to itself; a writer finds its handle's file deleted
// meanwhile before it writes and opens the journal anew. A process killed in between leaves
// the journal holding old bytes; whoever next takes one of the table's locks finds it (one
// stat) and, under the write lock, puts the old bytes back, cuts the files to their old
// lengths and removes the journal. Putting back is repeatable, so a rollback that is itself
// cut short is simply run again.
//
// Journal layout (little-endian):
//   header   "TVXJNL01", u64 old length of the data, index and BLOB file (kNoFile: not
//            open), u16 n and n bytes naming a commit record (n = 0: none), u32 CRC-32 of
//            everything before it
//   records  u8 file (0 data, 1 index, 2 BLOB), u64 offset, u32 length, u32 CRC-32 of the
//            13 bytes before it and the old bytes, then the old bytes
// A record that is cut short or does not match its CRC ends the journal: its in-place write
// never began. A header that does not match means no in-place write began at all.
//
// A commit over several tables first journals every table's write-back naming one commit
// record ("<unique>.jcm" in the database folder: magic "TVXJCM01", u16 count, then per
// journal u16 n and its file name), then writes that record, then writes back every table;
// removing the commit record is the commit point of all of them. A journal naming a commit
// record that is not there belongs to a commit that was made (or never began writing): it is
// only removed. The last journal of a commit record to be rolled back removes the record.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/os/os_files.h"

namespace tavrix {

class TDataEngine;
class TEngineFile;

// The file name extensions of the journal and the commit record.
inline constexpr const char* kTableJournalExtension = ".jnl";
inline constexpr const char* kCommitRecordExtension = ".jcm";

// Called before every in-place write of a table file, whether by a write-back or by a
// rollback, and before a journal or commit record is removed. Tests use it to stop a process
// at chosen points; empty by default.
using TJournalStepHook = std::function<void()>;
void SetJournalStepHook(TJournalStepHook hook);
void RunJournalStepHook();

class TTableJournal {
 public:
  static constexpr size_t kFileCount = 3;
  static constexpr uint64_t kNoFile = UINT64_MAX;

  // The table's data, index and BLOB files, which must outlive the journal.
  explicit TTableJournal(std::array<TEngineFile*, kFileCount> files) : files_(files) {}
  // Closes the journal's handle; the file stays.
  ~TTableJournal();
  TTableJournal(const TTableJournal&) = delete;
  TTableJournal& operator=(const TTableJournal&) = delete;

  // The journal of the table whose data file is `data_path` (as the file system spells it);
  // an empty path keeps no journal.
  void SetDataPath(const std::string& data_path);
  const std::string& Path() const { return path_; }
  // A journal this object is writing: in-place writes may have begun.
  bool Active() const { return active_; }
  // A journal file holding anything is there (one stat).
  bool OnDisk() const;
  // Closes the handle kept between write-backs. With `remove_empty` an empty journal file
  // goes too: the caller holds the table's write lock or has the table to itself.
  void Release(bool remove_empty);
  // An empty journal file is there: no journal, only its file.
  bool LeftEmpty() const;

  // Before an in-place write of [offset, offset + length) of file `file`: its old bytes not
  // kept yet are appended. The first call starts the journal, naming `commit_record` (a bare
  // file name in the table's folder, or empty). With `durable` the journal is written through
  // to the disk before the call returns. With `image` (the bytes about to be written there)
  // only the old bytes that differ from it are kept: every byte not kept still holds its old
  // value once the image is written.
  void Save(size_t file, uint64_t offset, uint64_t length, const std::string& commit_record, bool durable,
            const uint8_t* image = nullptr, const uint8_t* old = nullptr);
  // Save for several ranges of the table's files, with one write to the journal. `Image`, when
  // given, is what will be written there; `Old`, when given, the range's bytes as the file
  // holds them now (else they are read). With `Stays` the image stays as it is until the
  // write-back ends or ForgetImages: a later Save of the range with the same image (by address)
  // compares nothing again.
  struct TRange {
    size_t File;
    uint64_t Offset;
    uint64_t Length;
    const uint8_t* Image = nullptr;
    const uint8_t* Old = nullptr;
    bool Stays = false;
  };
  void SaveAll(const std::vector<TRange>& ranges, const std::string& commit_record, bool durable);
  // The images given so far may change from now on: none is taken as compared any more.
  void ForgetImages() {
    for (auto& compared : compared_) compared.clear();
  }
  // Starts the journal as the first Save would, writing nothing yet. `known` gives files' old
  // lengths the caller knows (kUnknownSize: measured).
  static constexpr uint64_t kUnknownSize = kNoFile - 1;
  void Begin(const std::string& commit_record, const std::array<uint64_t, kFileCount>& known) {
    if (!path_.empty() && !Active()) Start(commit_record, &known);
  }
  // A started journal's old length of `file` (kNoFile: not open).
  uint64_t OldSize(size_t file) const { return sizes_[file]; }
  // Writes what the journal holds through to the disk, and its name in the folder once after
  // its file was opened.
  void Sync();
  // The write-back is whole: the journal is emptied (its commit point).
  void Remove();
  // Puts the kept bytes back, cuts the files to their old lengths and removes the journal.
  void RollBack();
  // A journal left by a writer that is gone (the caller holds the table's write lock): rolled
  // back, or only removed when it names a commit record that is not there. True when
  // anything was put back.
  bool Recover();
  // Whether Recover would put anything back: a journal whose header holds and whose commit
  // record, when it names one, is still there; also one that cannot be read. Only reads.
  bool NeedsRollBack() const;

 private:
  void Start(const std::string& commit_record, const std::array<uint64_t, kFileCount>* known = nullptr);
  // Empties the journal file through the kept handle.
  void Empty();
  // Keeps the old bytes of one range in pending_ (see Save); true when anything was added.
  bool Keep(const TRange& range);
  // Appends a record of `count` old bytes of `file` at `at` (read from the file when `old` is
  // null) and marks them kept.
  void KeepBytes(size_t file, uint64_t at, uint32_t count, const uint8_t* old);
  // The old bytes of [at, at + count) of `file` remembered from a range read for comparing,
  // or null.
  const uint8_t* RememberedOld(size_t file, uint64_t at, uint64_t count) const;
  // Whether every byte of `range` was compared with its image, at the same address, by an
  // earlier Keep of this write-back.
  bool ComparedAlready(const TRange& range) const;
  // Writes pending_ at the journal's end.
  void WritePending();
  // Closes the handle and forgets the write-back.
  void Close();
  // Forgets the write-back: nothing is kept, nothing pending.
  void Forget();
  void DeleteFile(const std::string& path);
  // Writes `records` (parsed journal records) back and cuts the files to `sizes`.
  void PutBack(const std::vector<uint8_t>& journal, size_t records_start, const std::array<uint64_t, kFileCount>& sizes);
  [[noreturn]] void Raise(uint16_t code) const;

  std::array<TEngineFile*, kFileCount> files_;
  std::string path_;
  // The path in the system's spelling: every read lock asks whether the journal is there.
  std::string system_path_;
  std::string folder_;
  // Kept open between write-backs.
  TOsFileHandle handle_ = kInvalidFileHandle;
  bool active_ = false;
  // A put-back of this writer's own journal failed: the journal still holds the only old bytes
  // of what the files may hold in part, and caches read since may hold those parts.
  bool put_back_failed_ = false;
  uint64_t length_ = 0;  // bytes written to the journal
  uint64_t synced_ = 0;  // of them written through to the disk
  // The handle was opened since the folder was last synced: the file may be new.
  bool entry_unsynced_ = false;
  std::vector<uint8_t> pending_;  // records not written yet
  std::string commit_record_;
  std::array<uint64_t, kFileCount> sizes_{};
  // Per file: ranges kept so far, start -> end.
  std::array<std::map<uint64_t, uint64_t>, kFileCount> kept_;
  // Per file: old bytes read to be compared with an image, by offset. Where they are not kept
  // the file still holds them, so a later write there is compared without reading again.
  struct TOldBytes {
    std::unique_ptr<uint8_t[]> Bytes;
    uint64_t Count = 0;
  };
  std::array<std::map<uint64_t, TOldBytes>, kFileCount> remembered_;
  // Per file: ranges compared with an image, start -> end and the image's address.
  struct TCompared {
    uint64_t End;
    const uint8_t* Image;
  };
  std::array<std::map<uint64_t, TCompared>, kFileCount> compared_;
  size_t remembered_bytes_ = 0;
};

// Recover for a table that nobody has open: its files (data, index, BLOB; names as the
// engine gives them, a missing one skipped) are opened exclusively, so that a process still
// using them refuses the call (11013) rather than having its live journal rolled back. True
// when anything was put back; nothing happens when no journal is there.
bool RecoverClosedTableJournal(TDataEngine& engine, const std::array<std::string, TTableJournal::kFileCount>& files);

// The commit record of one commit over several tables, in the database folder.
class TCommitRecord {
 public:
  // A fresh name in `folder` (with a trailing delimiter); nothing is written yet.
  explicit TCommitRecord(const std::string& folder);
  // Removes a record still there (a commit that failed after its tables were rolled back).
  ~TCommitRecord();
  TCommitRecord(const TCommitRecord&) = delete;
  TCommitRecord& operator=(const TCommitRecord&) = delete;

  // The bare file name the tables' journals carry.
  const std::string& Name() const { return name_; }
  // Writes the record listing the journals (bare names); `durable` writes it through.
  void Write(const std::vector<std::string>& journals, bool durable);
  // The commit point.
  void Remove();
  // Leaves a written record on disk.
  void Keep() { written_ = false; }

 private:
  std::string folder_;
  std::string name_;
  bool written_ = false;
};

}  // namespace tavrix
