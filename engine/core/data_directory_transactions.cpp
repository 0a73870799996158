// TDataDirectory: transactions over a list of tables (their transaction bytes, taken in
// lock-slot order by every process, so two transactions never wait on each other in a
// circle) or over the whole database (every transaction byte at once).
#include <algorithm>
#include <exception>
#include <string>

#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/remote_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/table_journal.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/first_failure.h"
#include "engine/lib/path_utils.h"
#include "engine/lib/text_utils.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

constexpr size_t kMaxTransactionNameLength = 60;

bool NamesTable(const std::string& listed, const TDataTable& table, const std::string& data_extension) {
  const std::string name = TableNameFromPath(listed, data_extension).substr(0, kMaxTransactionNameLength);
  return FoldName(TrimBlanks(name)) == FoldName(TrimBlanks(table.TableName()));
}

// Tables without a lock entry first, then by ascending slot.
bool BySlot(const TDataTable* a, const TDataTable* b) {
  const int32_t slot_a = a->LockEntry() ? a->LockEntry()->Slot() : 0;
  const int32_t slot_b = b->LockEntry() ? b->LockEntry()->Slot() : 0;
  return slot_a < slot_b;
}

// Rolls back every table of the list, last first, whatever fails.
template <typename List>
void RollbackQuietly(const List& tables) {
  for (size_t i = tables.size(); i-- > 0;) {
    try {
      (*tables[i]).RollbackTransaction();
    } catch (...) {
    }
  }
}

// Commits the tables, last first. Over several tables the write-backs are made all or none,
// also when the process is killed half-way: every table is journalled naming one commit
// record, the record is written, then the tables; removing the record is the commit point.
template <typename List>
void CommitTables(const List& tables, const std::string& folder, bool remote, bool flush, bool end_transaction) {
  if (tables.size() < 2 || remote) {
    for (size_t i = tables.size(); i-- > 0;) (*tables[i]).CommitTransaction(flush, end_transaction);
    return;
  }
  TCommitRecord record(folder);
  bool durable = flush;
  for (size_t i = tables.size(); i-- > 0;) {
    (*tables[i]).PrepareCommit(record.Name(), flush);
    durable = durable || (*tables[i]).ForceBufferFlush();
  }
  std::vector<std::string> journals;
  for (size_t i = tables.size(); i-- > 0;) {
    const TTableJournal& journal = (*tables[i]).Journal();
    if (journal.Active()) journals.push_back(journal.Path().substr(journal.Path().find_last_of('/') + 1));
  }
  try {
    record.Write(journals, durable);
    for (size_t i = tables.size(); i-- > 0;) (*tables[i]).CommitTransaction(flush, end_transaction);
    record.Remove();
  } catch (...) {
    // Every table is put back before the record may go; a journal that could not be put back
    // keeps it, for the next user of that table to finish.
    RollbackQuietly(tables);
    for (const auto& table : tables)
      if ((*table).Journal().OnDisk()) record.Keep();
    throw;
  }
  // The commit is made: every table ends it, also past one whose unlock failed (whose error
  // is raised after them), so that none is left to a rollback of its journal.
  std::exception_ptr failure;
  for (size_t i = tables.size(); i-- > 0;) {
    KeepFirstFailure(failure, [&] { (*tables[i]).FinishCommit(end_transaction); });
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void TDataDirectory::StartTransaction(bool already_on_server, const std::vector<std::string>& table_names) {
  if (read_only_ || transaction_active_) return;
  if (RemoteOnServer()) {
    // The server holds the tables; here only the state is kept.
    if (!already_on_server) RemoteStartTransaction(*session_.Connection(), RemoteHandle, table_names);
    transaction_names_tables_ = !table_names.empty();
    transaction_active_ = true;
    return;
  }
  if (!table_names.empty()) {
    transaction_names_tables_ = true;
    transaction_tables_.clear();
    try {
      // Tables no cursor has open are held privately for the transaction.
      for (const std::string& name : table_names) {
        const std::string bare = TableNameFromPath(name, Engine().TableDataExtension);
        if (FindOpenTable(bare) == nullptr) OpenTable(bare, bare, false, false, false, false, true, true);
      }
      for (const auto& table : tables_)
        for (const std::string& name : table_names)
          if (NamesTable(name, *table, Engine().TableDataExtension) &&
              std::find(transaction_tables_.begin(), transaction_tables_.end(), table.get()) ==
                  transaction_tables_.end())
            transaction_tables_.push_back(table.get());
      std::stable_sort(transaction_tables_.begin(), transaction_tables_.end(), BySlot);
      for (TDataTable* table : transaction_tables_) table->StartTransaction();
    } catch (...) {
      RollbackQuietly(transaction_tables_);
      transaction_tables_.clear();
      transaction_active_ = false;
      try {
        CloseIdleTables();
      } catch (...) {
      }
      throw;
    }
  } else {
    transaction_names_tables_ = false;
    if (!IsRemote()) locks_.TransactionLockAll();
    try {
      // Temporary tables (query results made in this folder) stay out.
      for (const auto& table : tables_)
        if (!table->Temporary()) table->StartTransaction();
    } catch (...) {
      RollbackQuietly(tables_);
      try {
        if (!IsRemote()) locks_.TransactionUnlockAll();
      } catch (...) {
      }
      transaction_active_ = false;
      throw;
    }
  }
  transaction_active_ = true;
}

void TDataDirectory::AbandonTransaction() {
  if (transaction_names_tables_) {
    RollbackQuietly(transaction_tables_);
  } else {
    RollbackQuietly(tables_);
    try {
      if (!IsRemote()) locks_.TransactionUnlockAll();
    } catch (...) {
    }
  }
  transaction_active_ = false;
  transaction_tables_.clear();
  try {
    CloseIdleTables();
  } catch (...) {
  }
}

void TDataDirectory::Commit(bool flush, bool end_transaction, bool already_on_server) {
  if (read_only_ || !transaction_active_) return;
  if (RemoteOnServer()) {
    // The server's commit always ends its transaction, also when it fails: so does this side.
    transaction_active_ = false;
    if (!already_on_server) RemoteCommit(*session_.Connection(), RemoteHandle, end_transaction, flush);
    return;
  }
  // A change whose undo failed took the transaction's earlier changes with it: nothing of the
  // transaction is saved.
  std::string broken;
  const auto note_broken = [&](const TDataTable& table) {
    if (broken.empty() && table.TransactionBroken()) broken = table.GetDisplayName();
  };
  if (transaction_names_tables_)
    for (const TDataTable* table : transaction_tables_) note_broken(*table);
  else
    for (const auto& table : tables_) note_broken(*table);
  if (!broken.empty()) {
    DoLog("A change to the table '" + broken +
          "' failed inside the transaction and could not be undone: the transaction was rolled back");
    AbandonTransaction();
    RaiseDatabaseError(TAVRIX_WRITEERR, broken);
  }
  std::exception_ptr failure;
  if (transaction_names_tables_) {
    try {
      CommitTables(transaction_tables_, GetPath(), IsRemote() || IsInMemory(), flush, end_transaction);
    } catch (...) {
      AbandonTransaction();
      throw;
    }
  } else {
    if (!IsRemote()) locks_.WriteLockAll();
    try {
      CommitTables(tables_, GetPath(), IsRemote() || IsInMemory(), flush, end_transaction);
    } catch (...) {
      try {
        if (!IsRemote()) locks_.WriteUnlockAll();
      } catch (...) {
      }
      AbandonTransaction();
      throw;
    }
    if (!IsRemote()) {
      // The commit is made: a failed unlock ends the transaction all the same, and is raised
      // after it.
      KeepFirstFailure(failure, [&] { locks_.WriteUnlockAll(); });
      KeepFirstFailure(failure, [&] { if (end_transaction) locks_.TransactionUnlockAll(); });
    }
  }
  if (end_transaction) {
    transaction_active_ = false;
    transaction_tables_.clear();
    KeepFirstFailure(failure, [&] { CloseIdleTables(); });
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::Rollback(bool already_on_server) {
  if (read_only_ || !transaction_active_) return;
  if (RemoteOnServer()) {
    transaction_active_ = false;
    if (!already_on_server) RemoteRollback(*session_.Connection(), RemoteHandle);
    return;
  }
  std::exception_ptr failure;
  const auto roll_back = [&](TDataTable& table) {
    KeepFirstFailure(failure, [&] { table.RollbackTransaction(); });
  };
  if (transaction_names_tables_) {
    for (size_t i = transaction_tables_.size(); i-- > 0;) roll_back(*transaction_tables_[i]);
  } else {
    for (size_t i = tables_.size(); i-- > 0;) roll_back(*tables_[i]);
    if (!IsRemote()) {
      KeepFirstFailure(failure, [&] { locks_.TransactionUnlockAll(); });
    }
  }
  transaction_active_ = false;
  transaction_tables_.clear();
  CloseIdleTables();
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::CommitActiveTransaction() {
  if (transaction_active_) Commit(true, true, false);
}

}  // namespace tavrix
