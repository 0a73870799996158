// TDataTable: the one object that stands for a physical table inside one open database. All
// cursors of the database on that table share it; it owns the table's three files with their
// caches, the record and table locks taken through it, its part of a transaction and the
// password that opened an encrypted table.
//
// Sharing stops at the database: another session or process has its own object on the same
// files, kept consistent by the lock file's read, write and transaction locks, the data file's
// record locks, and the header change counters. Taking a read or write lock re-reads the
// headers and drops the cached buffers when the data header's counter moved; every write of
// any of the three files moves that counter.
//
// Made, found and freed only by its TDataDirectory, which must outlive it. One thread at a
// time (the session's); no lock of its own.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/blob_file.h"
#include "engine/core/data_file.h"
#include "engine/core/data_password.h"
#include "engine/core/index_file.h"
#include "engine/core/record_lock_owners.h"
#include "engine/core/table_journal.h"
#include "engine/lib/records_bitmap.h"

namespace tavrix {

class TDataDirectory;
class TDataSession;
class TDataTableLocks;

// What the table's caches ask of the cursor reading through them. The cursor layer installs
// one for the process; without one a cache miss takes no lock and reads one item.
class TTableCursorLink {
 public:
  virtual ~TTableCursorLink() = default;
  virtual bool ReadLockTableOnly(TDataCursor* cursor) = 0;
  virtual int32_t CollectReadAhead(TDataCursor* cursor, const TBufferedFile& file, uint8_t direction,
                                   int32_t maximum) = 0;
};
void SetTableCursorLink(TTableCursorLink* link);

// What a new table is made of (CreateFiles).
struct TTableCreation {
  uint32_t LocaleID = 0;
  uint16_t UserMajorVersion = 1;
  uint16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  uint32_t IndexPageSize = 4096;
  uint32_t BlobBlockSize = 512;
  // -1 becomes 0.
  int64_t LastAutoInc = 0;
  // Offsets and storage sizes as they are to be stored.
  std::vector<TFieldDefinition> Fields;
  TIndexDescriptor PrimaryIndex = TIndexDescriptor::DefaultPrimary();
  std::vector<TIndexDescriptor> SecondaryIndexes;
  TIndexDescriptor FullTextIndex = TIndexDescriptor::DefaultFullText();
  // The data file is there, empty, made by the caller to hold the name: a failed creation
  // leaves it for the caller to delete, so that the name is given back once.
  bool DataFileClaimed = false;
};

class TDataTable : public TTableFileOwner {
 public:
  static constexpr int32_t kInitialLockBitmapRecords = 8192;

  explicit TDataTable(TDataDirectory& directory);
  // Closes the files (temporary contents unwritten).
  ~TDataTable() override;
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;

  // ---- context ----
  std::string GetDisplayName() const override;
  TDataSession& GetSession() const;
  TDataDirectory& Directory() const { return directory_; }
  // The directory's name or path, as its errors give it.
  std::string GetDatabaseDirectory() const;
  bool IsRemote() const;
  bool IsInMemory() const;
  // Raises `code` with the display name and the database.
  [[noreturn]] void RaiseTableError(uint16_t code) const;

  // Set by the directory before the files are opened.
  const std::string& TableName() const { return table_name_; }
  void SetTableName(const std::string& name);
  void SetDisplayName(const std::string& name);
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool temporary) { temporary_ = temporary; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool read_only) { read_only_ = read_only; }

  uint16_t FileUsers() const { return file_users_; }
  uint16_t References() const { return references_; }
  void AddFileUser();
  void ReleaseFileUser();
  void AddReference();
  void ReleaseReference();

  bool FilesOpen() const { return files_open_; }
  bool ReadOnlyFiles() const { return read_only_files_; }
  // OpenFiles found the index file missing and made a new one without indexes.
  bool IndexRecreated() const { return index_recreated_; }
  // The index file was made anew when it was missing, and no index has been defined since.
  bool IndexDefinitionsLost() const { return index_.DefinitionsLost(); }
  // What was lost with it, for the log.
  std::string IndexDefinitionsLostText() const;
  bool InTransaction() const override { return in_transaction_; }
  bool ChangeWrittenAtEnd() const override;
  bool HasBlobFields() const { return data_.GetBlobFieldCount() != 0; }
  // None for exclusive tables and tables with read-only files.
  TDataTableLocks* LockEntry() const { return lock_entry_; }
  bool TableLocked() const { return table_locked_; }
  bool TableUnlockDeferred() const { return table_unlock_deferred_; }

  TDataFile& DataFile() { return data_; }
  TIndexFile& IndexFile() { return index_; }
  TBlobFile& BlobFile() { return blob_; }

  // ---- session settings the caches read ----
  bool ForceBufferFlush() const override;
  bool FlushEachWrite() const override { return ForceBufferFlush() && !writing_files_; }
  bool StrictChangeDetection() const override;
  uint64_t TransactionSpillSize() const override;
  std::string SpillFolder() const override;
  bool ReadLockTableOnly(TDataCursor* cursor) override;
  int32_t CollectReadAhead(TDataCursor* cursor, const TBufferedFile& file, uint8_t direction,
                           int32_t maximum) override;

  // ---- files ----
  // Names, sharing and flags of the three files from the table's settings; the temporary
  // attribute only `for_open`.
  void SetFileNames(bool for_open);
  // Opens the three files (one file user more unless `no_file_user`), takes the table's lock
  // entry and reads the headers under its read lock, verifying them when `validate_headers`.
  // A missing index file is made anew without indexes (IndexRecreated, and a log line); a
  // short or damaged one is an error. A failure leaves nothing open and no user counted.
  void OpenFiles(bool no_file_user, bool validate_headers);
  // For a table not open here: only the data file, read-only, with its plain header read and
  // checked; no password is asked, so an encrypted table's header facts are there without it.
  // Nothing else of the table may be used; CloseFiles(true, true) closes it.
  void OpenHeaderOnly();
  // One file user less (unless `force`); the last user (or `force`) writes pending changes of
  // an exclusive table, releases every lock and closes the files. Nothing while in a
  // transaction; nothing for a shared table while the directory keeps tables open.
  void CloseFiles(bool close_temporary_unwritten, bool force);
  // Makes the three files (BLOB only with BLOB fields; without them a BLOB file left by the
  // table being replaced is deleted); they stay open with one file user. A failure deletes
  // what was made.
  void CreateFiles(const TTableCreation& creation);
  // Deletes the three files (BLOB when there is one) or none: a table that is missing a file,
  // or has one that is held or cannot be deleted, is left whole. A delete that the system
  // still refuses after those checks raises its error naming that file.
  void DeleteFiles();
  // For a closed table: the journal a writer that was cut short left beside its files is
  // rolled back first (the files held exclusively meanwhile), as an open would; 11013 while
  // another process has them open. Rename and delete do this before they move anything.
  void SettleJournal();
  // Moves the files into `target` as `new_name`, or as backup files there (replacing old ones).
  // `name_claimed`: the caller claimed `new_name` by an empty data file there, which the data
  // file replaces; any other file of the new name refuses the move.
  void RenameFiles(TDataDirectory& target, const std::string& new_name, bool to_backup, bool name_claimed = false);
  void Empty();
  void EmptyIndexFile();
  void ResetAllFiles();
  void ReadHeaders();
  void ValidateHeaders();
  void VerifyFileHeaders(const TStructureLog& log, bool verify_only, bool& data_ok, bool& index_ok, bool& blob_ok);
  // Re-reads the data header; when its counter moved, drops every cached buffer and re-reads
  // the other headers. True when it moved.
  bool RefreshHeaders();
  // A plain copy of the index file in `target` (around index rebuilds), under a name of its
  // own beside any index backup of the table, and its way back.
  void BackupIndexFile(TDataDirectory& target);
  void RestoreIndexBackup(TDataDirectory& target, bool skip_restore, bool delete_backup);

  // ---- locks ----
  // Each answers whether the headers were found changed (the caches then hold nothing old).
  bool ReadLock();
  // Keeps the read byte while cursors hold it (HoldRead).
  void ReadUnlock();
  // The cursors of this session that hold the read byte: it goes when the last one lets go.
  // This session's write lock gives it up meanwhile and takes it again at its end.
  void HoldRead() { ++read_holders_; }
  void ReleaseRead();
  // The read byte was given up for this session's write and refused when it ended (another
  // process took the table's region meanwhile), and nothing else of the table is held: the
  // holders' next ReadLock takes it.
  bool ReadOwed() const;
  bool WriteLock();
  void WriteUnlock();
  // Record locks belong to an owner (a cursor, as an opaque pointer) until it unlocks them.
  // 10258 for slot 0, a slot already locked here, or after LockRetryCount + 1 refusals. A
  // read lock taken for change detection is left held for the caller to release.
  bool LockRecord(int32_t slot, const void* owner);
  // 10242 for a slot not locked here or locked by another owner; inside a transaction the OS
  // lock stays until it ends.
  void UnlockRecord(int32_t slot, const void* owner);
  bool HoldsRecordLock(int32_t slot, const void* owner) const {
    const void* holder = nullptr;
    return record_lock_owners_.Find(slot, holder) && holder == owner;
  }
  // UnlockRecord of every slot `owner` holds (a closing cursor's), and of no other.
  void UnlockRecordsOf(const void* owner);
  bool IsRecordLocked(int32_t slot) const;
  bool IsRecordLockedInTransaction(int32_t slot) const;
  void UnlockAllRecords(bool deferred_set);
  // 10241 while any record lock (also a deferred one) is held, or after the retries.
  bool LockTable();
  void UnlockTable();
  // 1..semaphore limit; false when refused or out of range, never an error.
  bool LockSemaphore(int32_t number);
  bool UnlockSemaphore(int32_t number);
  void UnlockAllSemaphores();

  // ---- transactions ----
  void StartTransaction();
  // Writes the transaction's changes; with `end_transaction` the transaction ends. A failed
  // write drops the changes still held in memory and re-reads the headers, so nothing of the
  // failed transaction reaches the files later.
  void CommitTransaction(bool flush, bool end_transaction);
  // A commit over several tables: PrepareCommit takes the write lock and journals the write-back
  // naming the commit record; CommitTransaction then writes but keeps the journal and the lock;
  // FinishCommit, once the commit record is gone, removes the journal and ends the commit.
  void PrepareCommit(const std::string& commit_record, bool flush);
  void FinishCommit(bool end_transaction);
  const TTableJournal& Journal() const { return journal_; }
  void RollbackTransaction();
  // A change inside the transaction failed and could not be undone: the transaction's changes
  // were dropped with the caches, and it can only be rolled back.
  bool TransactionBroken() const { return transaction_broken_; }

  // ---- writing ----
  // Journals the old bytes of every in-place write.
  void BeforeInPlaceWrite(TBufferedFile& file, uint64_t offset, uint64_t length, const uint8_t* image) override;
  void WriteBuffers(bool trim, bool touch_data, bool touch_index, bool touch_blob, bool flush);
  void MarkFilesChanged(bool data, bool index, bool blob);
  void DiscardBuffers(bool trim, bool reread_headers, bool reread_descriptors);
  // Drops a change that failed: what a write-back begun for it wrote in place is put back from
  // the journal, then the caches are dropped. Never raises; a journal it could not put back
  // stays for the next lock or open to roll back.
  void DropChange();
  void FlushOSBuffers();

  // ---- passwords and cipher ----
  bool IsEncrypted() const { return data_.IsEncrypted(); }
  std::string GetPassword() const;
  void CheckPassword(const TMD5Digest& check_value) override;
  bool AskPassword();
  TDataPassword* FindPassword(const std::string& text) const;
  TDataPassword* FindPasswordByDigest(const TMD5Digest& check_value) const;
  void GetPasswordDigest(const std::string& password, TMD5Digest& check_value);
  void EncryptBuffer(std::span<uint8_t> buffer) override;
  void DecryptBuffer(std::span<uint8_t> buffer) override;
  void InitDataHeader(uint32_t locale, uint16_t user_major, uint16_t user_minor, bool encrypted,
                      const std::string& password, std::string_view description, uint32_t index_page_size,
                      uint32_t blob_block_size, uint32_t last_auto_inc);

  // ---- accessors: forwards to the files ----
  uint32_t GetRecordCount() const { return data_.GetRecordCount(); }
  void SetRecordCount(uint32_t count) { data_.SetRecordCount(count); }
  void IncRecordCount() { data_.IncRecordCount(); }
  void DecRecordCount() { data_.DecRecordCount(); }
  uint16_t GetFieldCount() const { return data_.GetFieldCount(); }
  uint16_t GetBlobFieldCount() const { return data_.GetBlobFieldCount(); }
  int32_t GetRecordSize() const { return data_.GetItemDiskSize(); }
  uint32_t GetBlobBlockSize() const { return data_.GetBlobBlockSize(); }
  uint32_t GetIndexPageSize() const { return data_.GetIndexPageSize(); }
  uint32_t GetLocaleID() const { return data_.GetLocale(); }
  uint16_t GetUserMajorVersion() const { return data_.GetUserMajorVersion(); }
  uint16_t GetUserMinorVersion() const { return data_.GetUserMinorVersion(); }
  std::string GetDescription() const { return data_.GetDescription(); }
  double GetLastUpdated() const { return data_.GetLastUpdate(); }
  TFieldDefinition* GetFieldDefAt(int32_t position) { return data_.GetFieldDefinition(position); }
  TFieldDefinition* FindFieldDefByNumber(int16_t number) { return data_.FindFieldDefinition(number); }
  TFieldDefinition* FindFieldDef(std::string_view name) { return data_.FindFieldByName(name); }
  int16_t GetFieldNumber(std::string_view name) { return data_.GetFieldNumberByName(name); }
  void SetFieldDefinition(int32_t position, const TFieldDefinition& definition) {
    data_.UpdateFieldDefinition(position, definition);
  }
  int32_t GetIndexCount() const { return index_.GetSecondaryIndexCount(); }
  void SetIndexCount(uint8_t count) { index_.SetSecondaryIndexCount(count); }
  bool IsDefaultPrimaryIndex() const { return index_.IsDefaultPrimaryIndex(); }
  const TIndexDescriptor& GetIndexDefinition(int32_t index) const { return index_.GetDescriptor(index); }
  // Changes whenever the index definitions in memory may have (TIndexFile::DescriptorsStamp).
  uint64_t GetIndexDescriptorsStamp() const { return index_.DescriptorsStamp(); }
  // Changes whenever the field definitions in memory may have (TDataFile::DefinitionsStamp).
  uint64_t GetFieldDefinitionsStamp() const { return data_.DefinitionsStamp(); }
  void DefineIndex(int32_t index, const TIndexDescriptor& descriptor) { index_.SetIndexDescriptor(index, descriptor); }
  void UpdateIndexDefinition(int32_t index, const TIndexDescriptor& descriptor) {
    index_.UpdateDescriptor(index, descriptor);
  }
  bool IndexExists(std::string_view name) const { return index_.IndexNameExists(name); }
  void DefinePrimaryIndex(const TIndexDescriptor& descriptor) { index_.AddPrimaryIndex(descriptor); }
  void DefineSecondaryIndex(const TIndexDescriptor& descriptor) { index_.AddSecondaryIndex(descriptor); }
  void RemoveIndexDefinition(int32_t index, bool remove) { index_.DeleteDescriptor(index, remove); }
  uint32_t GetIndexRootPage(int32_t index) const { return index_.GetRootPage(index); }
  void SetIndexRootPage(int32_t index, uint32_t page) { index_.SetRootPage(index, page); }
  uint32_t GetIndexParamsPage(int32_t index) const { return index_.GetParamsPage(index); }
  void SetIndexParamsPage(int32_t index, uint32_t page) { index_.SetParamsPage(index, page); }
  uint32_t GetFirstFreePage() const { return index_.GetFirstFreePage(); }
  void SetFirstFreePage(uint32_t page) { index_.SetFirstFreePage(page); }
  uint32_t GetDataChangeCounter() const { return data_.GetChangeCount(); }
  uint32_t GetIndexChangeCounter() const { return index_.GetChangeCount(); }
  uint32_t GetBlobChangeCounter() const { return HasBlobFields() ? blob_.GetChangeCount() : 0; }
  // Moves whenever the caches are dropped for what the files hold (a rollback, a failed
  // write-back): changes made through this process's cursors may be gone, which the change
  // counters, unchanged on disk, do not tell.
  uint32_t GetDiscardCounter() const { return discard_counter_; }
  // Moves (never back) whenever any cached item of the table's files may have changed: a copy
  // of cached items made at one value is still the caches' while the value stays.
  uint64_t CacheEpoch() const { return data_.CacheEpoch() + index_.CacheEpoch() + blob_.CacheEpoch(); }
  // Whether the data file on disk still starts with the header this table last read or wrote:
  // every write-back moves its change counter, so no other process has written the table since
  // (this process's own changes are the caches'). Looked at without a lock or a system call;
  // false where it cannot be looked at so.
  bool UnchangedOnDisk() const;
  // The data file's first bytes as they are on disk now; false where they cannot be looked at
  // without a system call.
  bool LoadDiskStamp(uint64_t& stamp) const;
  // Before a write-back's journal begins: the headers' images in memory are forgotten unless
  // the data file still starts as this table last read or wrote it.
  void ForgetHeaderImagesUnlessCurrent();
  int32_t GetRecordSlotCount() const { return data_.GetLastSlot(); }
  int32_t GetIndexPageCount() const { return index_.GetLastSlot(); }
  int32_t GetBlobBlockCount() const { return HasBlobFields() ? blob_.GetLastSlot() : 0; }
  uint32_t GetNextRecordID() const { return data_.GetLastRecordID(); }
  void SetNextRecordID(uint32_t id) { data_.SetLastRecordID(id); }
  uint32_t AllocateRecordID() { return data_.NewRecordID(); }
  uint32_t GetLastAutoInc() const { return data_.GetLastAutoIncValue(); }
  void SetLastAutoInc(uint32_t value) { data_.SetLastAutoIncValue(value); }
  uint32_t AllocateBlobRevision() { return data_.NewBlobRevision(); }
  uint32_t GetFirstFreeSlot() const { return data_.GetFirstFreeSlot(); }
  void SetFirstFreeSlot(uint32_t slot) { data_.SetFirstFreeSlot(slot); }
  uint32_t GetFirstFreeBlock() const { return blob_.GetFirstFreeBlock(); }
  void SetFirstFreeBlock(uint32_t block) { blob_.SetFirstFreeBlock(block); }
  // Pinned buffers of the caches; false (buffer null) when the table changed first.
  bool ReadRecordBuffer(TDataCursor* cursor, int32_t slot, bool read_ahead, uint8_t direction, TBuffer*& buffer) {
    return data_.GetBuffer(cursor, 0, slot, read_ahead, direction, buffer);
  }
  bool ReadIndexPage(TDataCursor* cursor, uint8_t index, int32_t page, TBuffer*& buffer) {
    return index_.GetBuffer(cursor, index, page, false, kReadNoDirection, buffer);
  }
  bool ReadBlobBlock(TDataCursor* cursor, int32_t block, bool read_ahead, uint8_t direction, TBuffer*& buffer) {
    return blob_.GetBuffer(cursor, 0, block, read_ahead, direction, buffer);
  }
  static void ReleaseRecordBuffer(TBuffer* buffer) { UnpinBuffer(buffer); }
  static void ReleaseIndexPage(TBuffer* buffer) { UnpinBuffer(buffer); }
  static void ReleaseBlobBlock(TBuffer* buffer) { UnpinBuffer(buffer); }
  // Free-standing cleared buffers outside the caches.
  std::unique_ptr<TBuffer> CreateRecordBuffer();
  std::unique_ptr<TBuffer> CreatePageBuffer(uint8_t index);
  uint64_t GetDataFileSize() const { return data_.CalcFileSize(); }
  uint64_t GetIndexFileSize() const { return index_.CalcFileSize(); }
  uint64_t GetBlobFileSize() const { return HasBlobFields() ? blob_.CalcFileSize() : 0; }
  void CopyDataHeader(uint8_t* image) const { data_.CopyHeader(image); }
  void CopyIndexHeader(uint8_t* image) const { index_.CopyHeader(image); }
  // False (nothing copied) without BLOB fields.
  bool CopyBlobHeader(uint8_t* image) const;

 private:
  void OpenIndexFile();
  void CloseOpenFiles();
  // Closes the journal's kept handle, and removes its empty file when that is safe.
  void ReleaseJournal();
  // Rolls back a journal left by a writer that is gone, under the write lock, whatever lock is
  // held now (the same is held again after). With `reread` the caches are dropped and the
  // headers read again. True when anything was put back.
  bool RecoverJournal(bool reread = true);
  // RecoverJournal under a read or write lock just taken, with no look for a journal while the
  // data file still starts as it did when the last look found none.
  bool RecoverJournalOnLock();
  // The write-back's commit point: the journal is emptied, which a later lock takes for a look
  // that found none.
  void NoteJournalEmptied();
  // Before the journal keeps anything: a journal started anew begins a write-back whose first
  // in-place write has not moved the data header yet.
  void BeforeJournalSave();
  // Journals everything the coming write-back overwrites, written through once when `durable`.
  void JournalWriteBack(bool touched, bool durable);
  // Journals every byte of the index file and the other files' headers, written through once.
  void JournalWholeIndexFile();
  // The in-place writes of WriteBuffers.
  void WriteFiles(bool trim, bool touch_data, bool touch_index, bool touch_blob, bool flush_files);
  void TakeCommitLock();
  void ReleaseCommitLock(bool end_transaction);
  // Under the table lock, reads and writes take no lock of their own; a write-back still holds
  // the table's region, so that other processes neither read half-written files nor take the
  // live journal for one left behind.
  void LockForWriteBack();
  // The write lock, the read byte this session holds given up for it (owed to its holders with
  // `owed`) and taken again when the lock is refused. What WriteLock of the lock entry returns.
  bool WriteLockOwingRead(bool with_transaction_byte, bool owed);
  void UnlockAfterWriteBack();
  void EndCommit(bool end_transaction);
  // Retries an OS lock LockRetryCount + 1 times, LockWaitTime apart.
  bool TryWithRetries(const std::function<bool()>& attempt);
  // The OS lock of one record; a transaction's new slots are locked ahead as a run.
  bool LockRecordBytes(int32_t slot);
  bool InLockRun(int32_t slot) const { return slot >= lock_run_first_ && slot < lock_run_end_; }
  // Releases the run, all but the slots still in the record-lock set.
  void ReleaseLockRun();
  // Releases the record locks kept to the transaction's end, outside the append run.
  void ReleaseDeferredUnlocks();

  TDataDirectory& directory_;
  uint16_t file_users_ = 0;
  uint16_t references_ = 0;
  std::string table_name_;
  std::string display_name_;
  bool files_open_ = false;
  bool exclusive_ = false;
  bool read_only_ = false;
  bool read_only_files_ = false;
  bool temporary_ = false;
  TDataTableLocks* lock_entry_ = nullptr;
  // The slots locked here, as bits for walks in order, and each one's owner.
  TRecordsBitmap record_locks_;
  TRecordLockOwners record_lock_owners_;
  TRecordsBitmap deferred_unlocks_;
  // Slots lock_run_first_ .. lock_run_end_ - 1, new slots of this transaction's appends whose
  // OS locks were taken ahead in runs; they are held until the transaction ends.
  int32_t lock_run_first_ = 0;
  int32_t lock_run_end_ = 0;
  bool table_locked_ = false;
  bool table_unlock_deferred_ = false;
  bool write_back_locked_ = false;
  int32_t read_holders_ = 0;
  bool transaction_broken_ = false;
  TRecordsBitmap semaphores_;
  TDataFile data_;
  TIndexFile index_;
  TBlobFile blob_;
  TTableJournal journal_{{&data_, &index_, &blob_}};
  // The images of the items a write-back journals, compared with their old bytes.
  std::vector<uint8_t, TUnfilledAllocator<uint8_t>> journal_images_;
  // The commit record of a commit over several tables in progress; the write lock it holds.
  std::string commit_record_;
  bool commit_locked_ = false;
  bool journal_durable_ = false;
  // The data header was written in this write-back, before any other in-place write: readers
  // that compare the file's first bytes see the write-back begun before anything else changed.
  bool stamp_moved_ = false;
  // The data file's first bytes when a look under a lock last found no journal (valid while
  // the flag is set).
  bool journal_looked_ = false;
  uint64_t journal_looked_stamp_ = 0;
  // WriteFiles is writing the table's files; it flushes them at its end.
  bool writing_files_ = false;
  bool index_recreated_ = false;
  // The index copy of a running index build (empty when there is none).
  std::string index_copy_name_;
  bool in_transaction_ = false;
  uint32_t discard_counter_ = 0;
  // What a re-read of the headers or definitions raised when it failed, until one succeeds: the
  // ones in memory may be those of a change that was dropped, and no write-back may use them.
  std::exception_ptr headers_unread_;
  TDataPassword password_;
};

}  // namespace tavrix
