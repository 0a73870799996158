#include "engine/core/lock_file.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

#include "engine/core/data_engine.h"
#include "engine/lib/char_classes.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"
#include "engine/os/os_files.h"

namespace tavrix {

namespace {

// The lock file's own locks ignore the engine's settings.
constexpr uint32_t kLockFileTries = 32768;
constexpr uint32_t kLockFileWait = 3;
constexpr size_t kListStart = 8;
constexpr size_t kMaxNameLength = 255;

// The name as the list stores it: trimmed and cut to what a length byte can say.
std::string StoredName(const std::string& name) { return TrimBlanks(name).substr(0, kMaxNameLength); }

std::string NameKey(const std::string& name) { return FoldName(StoredName(name)); }

// The I/O buffer is freed after every use, also when the use fails.
struct TFreeBuffer {
  std::vector<uint8_t>& buffer;
  ~TFreeBuffer() { std::vector<uint8_t>().swap(buffer); }
};

}  // namespace

void SleepMilliseconds(uint32_t milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

// Raised in every forked child (before its code goes on), so that no draw asks the system
// for the process id.
std::atomic<uint32_t> forks_seen{1};

void CountFork() { forks_seen.fetch_add(1, std::memory_order_relaxed); }

// Registered when the program loads, before any thread can fork.
const bool fork_counted = pthread_atfork(nullptr, nullptr, CountFork) == 0;

}  // namespace

uint16_t DrawLockByteNumber() {
  // One generator per thread. A forked child inherits its parent's state, and children
  // forked together would then draw the same bytes forever: reseed after a fork.
  thread_local std::mt19937 generator;
  thread_local uint32_t seeded_at = 0;
  // Without the fork hook every draw compares process ids.
  const uint32_t now = fork_counted ? forks_seen.load(std::memory_order_relaxed) : uint32_t(getpid());
  if (seeded_at != now) {
    std::random_device entropy;
    std::seed_seq seed{entropy(), entropy(), entropy(), static_cast<unsigned>(getpid())};
    generator.seed(seed);
    seeded_at = now;
  }
  return static_cast<uint16_t>(std::uniform_int_distribution<uint32_t>(1, 65534)(generator));
}

// ---- TDataTableLocks ----

TDataTableLocks::TDataTableLocks(TDataDirectoryLocks& owner, int32_t slot, std::string name)
    : owner_(owner), slot_(slot), name_(std::move(name)) {}

std::string TDataTableLocks::GetDatabaseName() const { return owner_.GetDatabaseName(); }

int64_t TDataTableLocks::RegionBase() const {
  const TLockLayout& layout = owner_.Engine().LockLayout;
  return layout.TableRegionsBase - int64_t{slot_} * layout.TableRegionLength;
}

int64_t TDataTableLocks::TransactionByte() const { return owner_.Engine().LockLayout.LockFileRegionBase - slot_; }

void TDataTableLocks::RaiseTableError(uint16_t code) const { owner_.RaiseDatabaseError(code, name_); }

bool TDataTableLocks::TakeReadByte() {
  const TDataEngine& engine = owner_.Engine();
  if (!owner_.LockReaderByte(read_byte_, engine.TableReadLockRetryCount, engine.TableReadLockWaitTime, RegionBase()))
    return false;
  SetHeld(kReadHeld, true);
  read_owed_ = false;
  return true;
}

bool TDataTableLocks::ReadLock() {
  if (held_ != 0) return false;
  if (!TakeReadByte()) RaiseTableError(TAVRIX_READLOCK);
  return true;
}

void TDataTableLocks::ReadUnlock() {
  if ((held_ & kReadHeld) == 0) return;
  if (!owner_.UnlockByte(read_byte_, RegionBase())) RaiseTableError(TAVRIX_READUNLOCK);
  SetHeld(kReadHeld, false);
}

void TDataTableLocks::GiveUpReadForWrite(bool owed) {
  if ((held_ & kReadHeld) == 0) return;
  ReadUnlock();
  read_owed_ = owed;
}

void TDataTableLocks::RetakeOwedRead() {
  if (read_owed_ && held_ == 0) TakeReadByte();
}

bool TDataTableLocks::WriteLock(bool with_transaction_byte) {
  if (held_ & kWriteHeld) return false;
  const TDataEngine& engine = owner_.Engine();
  const uint32_t tries = engine.TableWriteLockRetryCount;
  const uint32_t wait = engine.TableWriteLockWaitTime;
  bool took_transaction_byte = false;
  if (with_transaction_byte && (held_ & kTransactionHeld) == 0) {
    if (!owner_.LockRange(tries, wait, TransactionByte(), 1)) RaiseTableError(TAVRIX_WRITELOCK);
    SetHeld(kTransactionHeld, true);
    took_transaction_byte = true;
  }
  if (!owner_.LockTableRegion(tries, wait, RegionBase())) {
    if (took_transaction_byte) {
      owner_.UnlockRange(TransactionByte(), 1);
      SetHeld(kTransactionHeld, false);
    }
    RaiseTableError(TAVRIX_WRITELOCK);
  }
  SetHeld(kWriteHeld, true);
  return took_transaction_byte;
}

void TDataTableLocks::WriteUnlock(bool with_transaction_byte) {
  if ((held_ & kWriteHeld) == 0) return;
  if (!owner_.UnlockTableRegion(RegionBase())) RaiseTableError(TAVRIX_WRITEUNLOCK);
  SetHeld(kWriteHeld, false);
  if (with_transaction_byte && (held_ & kTransactionHeld)) {
    if (!owner_.UnlockRange(TransactionByte(), 1)) RaiseTableError(TAVRIX_WRITEUNLOCK);
    SetHeld(kTransactionHeld, false);
  }
  RetakeOwedRead();
}

bool TDataTableLocks::TryWriteLock() {
  if ((held_ & (kReadHeld | kWriteHeld)) != 0 || !owner_.TryLockTableRegion(RegionBase())) return false;
  SetHeld(kWriteHeld, true);
  return true;
}

bool TDataTableLocks::TransactionLock() {
  if (held_ & kTransactionHeld) return false;
  const TDataEngine& engine = owner_.Engine();
  if (!owner_.LockRange(engine.TableTransLockRetryCount, engine.TableTransLockWaitTime, TransactionByte(), 1))
    owner_.RaiseDatabaseError(TAVRIX_TRANSLOCK);
  SetHeld(kTransactionHeld, true);
  return true;
}

void TDataTableLocks::TransactionUnlock() {
  if ((held_ & kTransactionHeld) == 0) return;
  if (!owner_.UnlockRange(TransactionByte(), 1)) owner_.RaiseDatabaseError(TAVRIX_TRANSUNLOCK);
  SetHeld(kTransactionHeld, false);
  RetakeOwedRead();
}

// ---- TDataDirectoryLocks: primitives ----

TDataDirectoryLocks::TDataDirectoryLocks(TLockFileDirectory& directory)
    : directory_(directory), file_(directory.Engine()) {}

TDataDirectoryLocks::~TDataDirectoryLocks() = default;

void TDataDirectoryLocks::RaiseDatabaseError(uint16_t code, const std::string& table_name) const {
  TEngineErrorContext context;
  context.ErrorDatabaseName = GetDatabaseName();
  context.ErrorTableName = table_name;
  Engine().RaiseError(code, context);
}

bool TDataDirectoryLocks::LockRandomByte(uint16_t& n, uint32_t tries, uint32_t wait, int64_t base) {
  if (locking_off_) return true;
  for (uint32_t retries = 0;; Sleep(wait)) {
    n = DrawLockByteNumber();
    if (file_.LockRange(static_cast<uint64_t>(base + n - 1), 1)) return true;
    if (++retries > tries) return false;
  }
}

namespace {

// Quick polls of a contended table lock in a reader's round of tries: readers hold their
// bytes for microseconds, far less than the retry wait.
constexpr uint32_t kReaderGatePolls = 40;
// Rounds after the first in which a reader polls too: a writer's commit can outlast one
// round, and a writer that finds nobody inside locks again soon after its unlock (its
// next change), which a reader trying once every wait would seldom meet.
constexpr uint32_t kReaderPolledRounds = 16;
constexpr uint32_t kWriterPlainPolls = 10;
constexpr uint32_t kWriterPolls = 40;

void PauseBriefly() { std::this_thread::sleep_for(std::chrono::microseconds(50)); }

}  // namespace

bool TDataDirectoryLocks::LockReaderByte(uint16_t& n, uint32_t tries, uint32_t wait, int64_t base) {
  if (locking_off_) return true;
  const uint64_t gate = static_cast<uint64_t>(base + Engine().LockLayout.TableRegionLength - 1);
  for (uint32_t retries = 0;; Sleep(wait)) {
    const uint32_t polls = retries <= kReaderPolledRounds ? kReaderGatePolls : 0;
    for (uint32_t poll = 0;; ++poll) {
      n = DrawLockByteNumber();
      // A held gate means a writer is waiting. It is only looked at: taking it for a moment
      // would turn away a writer that comes to take it. After the first round a round's last
      // try passes it by.
      const bool writer_waiting = (retries == 0 || poll < polls) && file_.RangeLocked(gate, 1);
      if (!writer_waiting && file_.LockRange(static_cast<uint64_t>(base + n - 1), 1)) return true;
      if (poll == polls) break;
      PauseBriefly();
    }
    if (++retries > tries) return false;
  }
}

bool TDataDirectoryLocks::TryLockTableRegion(int64_t base) {
  return locking_off_ ||
         file_.LockRange(static_cast<uint64_t>(base), static_cast<uint64_t>(Engine().LockLayout.TableRegionLength));
}

bool TDataDirectoryLocks::LockTableRegion(uint32_t tries, uint32_t wait, int64_t base) {
  // Nobody inside and no other writer at the gate: the readers' bytes and the gate at once.
  if (TryLockTableRegion(base)) return true;
  const int64_t readers = Engine().LockLayout.TableRegionLength - 1;
  const uint64_t gate = static_cast<uint64_t>(base + readers);
  bool gated = false;
  for (uint32_t retries = 0;; Sleep(wait)) {
    for (uint32_t poll = 0;; ++poll) {
      // At first the gate is kept only together with the readers' bytes, so that readers
      // waiting since the last write get their turn; then it is kept while they drain.
      const bool keep_gate = retries > 0 || poll >= kWriterPlainPolls;
      if (!gated) gated = file_.LockRange(gate, 1);
      if (gated) {
        if (file_.LockRange(static_cast<uint64_t>(base), static_cast<uint64_t>(readers))) return true;
        if (!keep_gate) gated = !file_.UnlockRange(gate, 1);
      }
      if (retries > 0 || poll == kWriterPolls) break;
      PauseBriefly();
    }
    if (++retries > tries) {
      if (gated) file_.UnlockRange(gate, 1);
      return false;
    }
  }
}

bool TDataDirectoryLocks::UnlockTableRegion(int64_t base) {
  // The readers' bytes and the gate, taken at once or one after the other, in one call.
  return locking_off_ ||
         file_.UnlockSpan(static_cast<uint64_t>(base), static_cast<uint64_t>(Engine().LockLayout.TableRegionLength));
}

bool TDataDirectoryLocks::UnlockByte(uint16_t n, int64_t base) {
  return locking_off_ || file_.UnlockRange(static_cast<uint64_t>(base + n - 1), 1);
}

bool TDataDirectoryLocks::LockRange(uint32_t tries, uint32_t wait, int64_t offset, int64_t length) {
  if (locking_off_) return true;
  for (uint32_t retries = 0;; Sleep(wait)) {
    if (file_.LockRange(static_cast<uint64_t>(offset), static_cast<uint64_t>(length))) return true;
    if (++retries > tries) return false;
  }
}

bool TDataDirectoryLocks::UnlockRange(int64_t offset, int64_t length) {
  return locking_off_ || file_.UnlockRange(static_cast<uint64_t>(offset), static_cast<uint64_t>(length));
}

// ---- the lock file's own locks and the whole-database locks ----

void TDataDirectoryLocks::ReadLockFile() {
  if (!LockRandomByte(file_read_byte_, kLockFileTries, kLockFileWait, Engine().LockLayout.LockFileRegionBase))
    RaiseDatabaseError(TAVRIX_LOCKREADLOCK);
}

void TDataDirectoryLocks::ReadUnlockFile() {
  if (!UnlockByte(file_read_byte_, Engine().LockLayout.LockFileRegionBase)) RaiseDatabaseError(TAVRIX_LOCKREADUNLOCK);
}

void TDataDirectoryLocks::WriteLockFile() {
  const TLockLayout& layout = Engine().LockLayout;
  if (!LockRange(kLockFileTries, kLockFileWait, layout.LockFileRegionBase, layout.LockFileRegionLength))
    RaiseDatabaseError(TAVRIX_LOCKWRITELOCK);
}

void TDataDirectoryLocks::WriteUnlockFile() {
  const TLockLayout& layout = Engine().LockLayout;
  if (!UnlockRange(layout.LockFileRegionBase, layout.LockFileRegionLength)) RaiseDatabaseError(TAVRIX_LOCKWRITEUNLOCK);
}

void TDataDirectoryLocks::SetAllHeld(bool lock, uint32_t tries, uint32_t wait, int64_t offset, int64_t length,
                                     uint16_t error_code, uint8_t flag) {
  // This session's read bytes lie inside the regions, and the file refuses an overlapping
  // lock through the same handle.
  if (lock && flag == TDataTableLocks::kWriteHeld)
    for (auto& entry : entries_) entry->GiveUpReadForWrite(true);
  const bool done = lock ? LockRange(tries, wait, offset, length) : UnlockRange(offset, length);
  if (done)
    for (auto& entry : entries_) entry->SetHeld(flag, lock);
  for (auto& entry : entries_) entry->RetakeOwedRead();
  if (!done) RaiseDatabaseError(error_code);
}

void TDataDirectoryLocks::TransactionLockAll() {
  const TDataEngine& engine = Engine();
  const TLockLayout& layout = engine.LockLayout;
  SetAllHeld(true, engine.TableTransLockRetryCount, engine.TableTransLockWaitTime,
             layout.LockFileRegionBase - layout.TransactionBytes, layout.TransactionBytes, TAVRIX_TRANSLOCK,
             TDataTableLocks::kTransactionHeld);
}

void TDataDirectoryLocks::TransactionUnlockAll() {
  const TLockLayout& layout = Engine().LockLayout;
  SetAllHeld(false, 0, 0, layout.LockFileRegionBase - layout.TransactionBytes, layout.TransactionBytes,
             TAVRIX_TRANSUNLOCK, TDataTableLocks::kTransactionHeld);
}

void TDataDirectoryLocks::WriteLockAll() {
  const TDataEngine& engine = Engine();
  const TLockLayout& layout = engine.LockLayout;
  SetAllHeld(true, engine.TableWriteLockRetryCount, engine.TableWriteLockWaitTime,
             layout.TableRegionsBase - layout.TableRegionsLength, layout.TableRegionsLength, TAVRIX_TRANSLOCK,
             TDataTableLocks::kWriteHeld);
}

void TDataDirectoryLocks::WriteUnlockAll() {
  const TLockLayout& layout = Engine().LockLayout;
  SetAllHeld(false, 0, 0, layout.TableRegionsBase - layout.TableRegionsLength, layout.TableRegionsLength,
             TAVRIX_TRANSUNLOCK, TDataTableLocks::kWriteHeld);
}

// ---- the table list ----

void TDataDirectoryLocks::AddEntry(const std::string& name) {
  const auto slot = static_cast<int32_t>(entries_.size() + 1);
  entries_.push_back(std::make_unique<TDataTableLocks>(*this, slot, name.substr(0, kMaxNameLength)));
}

int TDataDirectoryLocks::FindTable(const std::string& table_name) const {
  const std::string key = NameKey(table_name);
  for (size_t i = 0; i < entries_.size(); ++i)
    if (NameKey(entries_[i]->TableName()) == key) return static_cast<int>(i);
  return -1;
}

void TDataDirectoryLocks::CheckTableLimit() {
  if (entries_.size() >= static_cast<size_t>(kTableSlotCount)) RaiseDatabaseError(TAVRIX_DATABASEFULL);
}

void TDataDirectoryLocks::ClearTableLocks() {
  for (auto& entry : entries_) entry->SetHeld(0xFF, false);
}

void TDataDirectoryLocks::InitTableList() {
  entries_.clear();
  std::vector<std::string> names;
  directory_.GetTableFileNames(names);
  for (const std::string& name : names) {
    if (entries_.size() >= static_cast<size_t>(kTableSlotCount)) break;
    AddEntry(name);
  }
}

void TDataDirectoryLocks::ReadTableList() { ReadTableList(false); }

void TDataDirectoryLocks::ReadTableList(bool always) {
  if (locking_off_) return;
  TFreeBuffer free_buffer{buffer_};
  TFileAccess access(file_);
  // A list that does not fit its file is a damaged or foreign lock file.
  const auto corrupt = [this] { RaiseDatabaseError(TAVRIX_HEADERCORRUPT, file_.FileName); };
  const uint64_t size = file_.GetFileSize();
  if (size < kListStart) corrupt();
  uint8_t head[kListStart];
  file_.Seek(kSeekFromStart, 0);
  file_.Read(head, sizeof head, false);
  const uint32_t counter = LoadLE32(head);
  if (counter == last_change_counter_ && !always) return;
  const uint32_t length = LoadLE32(head + 4);
  if (length < 4 || uint64_t{length} + 4 > size) corrupt();
  buffer_.resize(length - 4);
  if (!buffer_.empty()) file_.Read(buffer_.data(), static_cast<uint32_t>(buffer_.size()), false);
  // Every name is checked before the list changes.
  std::vector<std::string> names;
  for (size_t at = 0; at < buffer_.size();) {
    const size_t name_length = buffer_[at];
    if (at + 1 + name_length > buffer_.size() || names.size() >= size_t{kTableSlotCount})
      corrupt();
    names.emplace_back(reinterpret_cast<const char*>(buffer_.data() + at + 1), name_length);
    at += 1 + name_length;
  }
  if (names.size() < entries_.size()) corrupt();  // names are never removed
  for (size_t i = entries_.size(); i < names.size(); ++i) AddEntry(names[i]);
  last_change_counter_ = counter;
}

void TDataDirectoryLocks::WriteTableList() {
  if (locking_off_) return;
  TFreeBuffer free_buffer{buffer_};
  TFileAccess access(file_);
  const auto counter = static_cast<uint32_t>(NextSequenceValue(static_cast<int32_t>(last_change_counter_)));
  uint32_t length = 4;
  for (const auto& entry : entries_) length += static_cast<uint32_t>(entry->TableName().size() + 1);
  buffer_.assign(size_t{length} + 4, 0);
  StoreLE32(buffer_.data(), counter);
  StoreLE32(buffer_.data() + 4, length);
  size_t at = kListStart;
  for (const auto& entry : entries_) {
    const std::string& name = entry->TableName();
    buffer_[at++] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    at += name.size();
  }
  file_.Seek(kSeekFromStart, 0);
  file_.Write(buffer_.data(), static_cast<uint32_t>(buffer_.size()));
  file_.Flush();
  last_change_counter_ = counter;
}

TDataTableLocks& TDataDirectoryLocks::AcquireTableLocks(const std::string& table_name) {
  WriteLockFile();
  TDataTableLocks* entry = nullptr;
  try {
    ReadTableList();
    const int found = FindTable(table_name);
    if (found >= 0) {
      entry = entries_[static_cast<size_t>(found)].get();
    } else {
      CheckTableLimit();
      AddEntry(StoredName(table_name));
      try {
        WriteTableList();
      } catch (...) {
        entries_.pop_back();  // not in the file, so not a slot
        throw;
      }
      entry = entries_.back().get();
    }
  } catch (...) {
    try {
      WriteUnlockFile();
    } catch (...) {
    }
    throw;
  }
  WriteUnlockFile();
  return *entry;
}

// ---- opening ----

void TDataDirectoryLocks::CreateLockFile() {
  try {
    file_.CreateNew();
    last_change_counter_ = 0;
    InitTableList();
    WriteTableList();
  } catch (...) {
    // Another process may have made it first: then it is opened below like any other.
  }
  // Once closed, the file is nobody's: a process that saw no file may make it again, with
  // the tables the folder holds by then. The open below reads whatever list is there.
  entries_.clear();
  last_change_counter_ = 0;
  file_.Close();
}

// One attempt: true when the file is open and its list loaded.
bool TDataDirectoryLocks::OpenExisting() {
  file_.ReadOnly = false;
  file_.Open();
  // A read-write open falls back to reading only when another process held the file
  // exclusively (it was creating it) and let go in between: try again. A handle that stays
  // unable to write (a read-only medium, no right to write) ends in running without locks.
  // A user without the right to write it (or a read-only mount) is told at once: waiting
  // would not change that.
  if (file_.ReadOnly && !file_.ReadOnlyAttribute() && OsMayWriteFile(file_.FileName))
    throw std::runtime_error("lock file opened read-only");
  locking_off_ = file_.ReadOnly;
  if (locking_off_) return true;
  if (file_.GetFileSize() == 0) {
    // Created by a process that failed before writing it, or that is writing it now and
    // will find this list instead: the first writer under the write lock fills it.
    WriteLockFile();
    try {
      if (file_.GetFileSize() == 0) {
        InitTableList();
        WriteTableList();
      }
    } catch (...) {
      entries_.clear();
      WriteUnlockFile();
      throw;
    }
    WriteUnlockFile();
  }
  ReadLockFile();
  try {
    ReadTableList(true);
  } catch (...) {
    ReadUnlockFile();
    throw;
  }
  ReadUnlockFile();
  return true;
}

void TDataDirectoryLocks::Open() {
  file_.FileName = directory_.GetPath() + Engine().LockFileName;
  file_.InMemory = directory_.IsInMemory();
  file_.Hidden = true;
  locking_off_ = false;
  if (!file_.FileExists()) CreateLockFile();
  attempts_made_ = 0;
  for (uint32_t attempt = 0; attempt < OpenAttempts && file_.FileExists(); ++attempt) {
    ++attempts_made_;
    error_code_ = 0;
    error_text_.clear();
    try {
      if (OpenExisting()) return;
    } catch (const ETavrixEngineError& error) {
      // Kept for the caller when no attempt reads a sound list.
      if (error.ErrorCode() == TAVRIX_HEADERCORRUPT) {
        error_code_ = error.ErrorCode();
        error_text_ = error.what();
      }
    } catch (...) {
    }
    entries_.clear();
    file_.Close();
    Sleep(OpenRetryWait);
  }
  locking_off_ = true;
  file_.Close();
}

}  // namespace tavrix
