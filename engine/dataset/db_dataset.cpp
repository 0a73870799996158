/*
 * Ties a dataset to a named database for as long as some reason needs it. Opening, closing and
 * provider calls set and clear bits through UseDatabase; the first bit acquires the database and
 * registers the dataset as its client, and the last one undoes both. held_ and use_set_ change
 * together, so code that uses held_ must first have a reason set.
 */
#include "engine/dataset/db_dataset.h"

#include "engine/dataset/database_component.h"
#include "engine/dataset/engine_component.h"
#include "engine/dataset/session_component.h"
#include "engine/lib/path_utils.h"
#include "engine/lib/short_string.h"

namespace tavrix {

namespace {

constexpr int kReasonCount = 16;


}  // namespace

TTavrixDBDataSet::TTavrixDBDataSet(TComponent* owner) : TTavrixDataSet(owner) {
  if (owner == nullptr) return;
  // The loop does not stop at the first match, so with several auto-named sessions the last one
  // wins.
  for (int i = 0; i < owner->ComponentCount(); ++i)
    if (auto* session = dynamic_cast<TTavrixSession*>(owner->Components(i)); session && session->AutoSessionName())
      session_name_ = session->SessionName();
}

TTavrixDBDataSet::~TTavrixDBDataSet() {
  if (use_set_ != 0) {
    use_set_ = 0;
    try {
      ReleaseDatabase();
    } catch (...) {
      // Going away regardless.
    }
  }
}

void TTavrixDBDataSet::SetDatabaseName(std::string_view name) {
  if (IsLoading()) {
    database_name_ = std::string(name);
    return;
  }
  const std::string value = NormalizePathDelimiters(ToShortString(name));
  if (value == database_name_) return;
  CheckInactive();
  // Runs before the use_set_ test, so a reason that unpreparing clears does not block the rename.
  Unprepare();
  if (use_set_ != 0) DatabaseError("Cannot perform this operation on an open database", this);
  database_name_ = value;
  DataEvent(TDataEvent::dePropertyChange);
}

void TTavrixDBDataSet::SetSessionName(std::string_view name) {
  if (name == session_name_) return;
  if (IsLoading()) {
    session_name_ = std::string(name);
    return;
  }
  CheckInactive();
  Unprepare();
  session_name_ = std::string(name);
  DataEvent(TDataEvent::dePropertyChange);
}

void TTavrixDBDataSet::Disconnect() { Close(); }

void TTavrixDBDataSet::DatabaseClosed() {
  TTavrixDatabase* database = held_;
  held_ = nullptr;
  // With the set already empty, a later attempt to clear a reason finds no bit and does not close
  // the database a second time.
  use_set_ = 0;
  if (database != nullptr) database->UnRegisterClient(this);
}

// For example, reasons 0 and 6 give the set 1 + 64 = 65. Clearing 0 leaves 64 and keeps the
// database; clearing 6 leaves 0 and releases it.
bool TTavrixDBDataSet::UseDatabase(int reason, bool on) {
  if (reason < 0 || reason >= kReasonCount) return false;
  const uint16_t bit = uint16_t(1u << reason);
  if (on) {
    if ((use_set_ & bit) != 0) return true;
    // Acquired before the bit is recorded, so an exception here leaves the set empty.
    if (use_set_ == 0) AcquireDatabase();
    use_set_ |= bit;
    return false;
  }
  if ((use_set_ & bit) == 0) return false;
  use_set_ &= uint16_t(~bit);
  if (use_set_ == 0) ReleaseDatabase();
  return true;
}

void TTavrixDBDataSet::AcquireDatabase() {
  TTavrixEngine& engine = RequireEngineComponent();
  // A database placed in the default session but named for another session joins its own.
  if (!session_name_.empty() && !database_name_.empty()) {
    TTavrixSession* named = engine.FindSession(session_name_);
    TTavrixSession* default_session = engine.DefaultSession();
    if (named != nullptr && default_session != nullptr && named->FindDatabase(database_name_) == nullptr) {
      if (TTavrixDatabase* stray = default_session->FindDatabase(database_name_)) stray->BindSession(true);
    }
  }
  TTavrixSession& session = engine.GetSession(session_name_);
  TTavrixDatabase& database = session.OpenDatabase(database_name_);
  held_ = &database;
  database.RegisterClient(this);
}

void TTavrixDBDataSet::ReleaseDatabase() {
  TTavrixDatabase* database = held_;
  held_ = nullptr;
  if (database == nullptr) return;
  database->UnRegisterClient(this);
  // The client is unregistered first, so closing the database does not find this dataset still
  // among its clients.
  if (TTavrixSession* session = database->Session()) session->CloseDatabase(*database);
}

void TTavrixDBDataSet::InternalOpen() {
  UseDatabase(kUseCursor, true);
  try {
    OpenCursor();
  } catch (...) {
    UseDatabase(kUseCursor, false);
    throw;
  }
}

void TTavrixDBDataSet::InternalClose() {
  try {
    CloseCursor();
  } catch (...) {
    UseDatabase(kUseCursor, false);
    throw;
  }
  UseDatabase(kUseCursor, false);
}

// ---- provider support ----

void TTavrixDBDataSet::PSStartTransaction() {
  UseDatabase(kUseProvider, true);
  try {
    held_->StartTransaction(nullptr);
  } catch (...) {
    UseDatabase(kUseProvider, false);
    throw;
  }
}

void TTavrixDBDataSet::PSEndTransaction(bool commit) {
  try {
    if (held_ != nullptr) {
      if (commit)
        held_->Commit(true);
      else
        held_->Rollback();
    }
  } catch (...) {
    UseDatabase(kUseProvider, false);
    throw;
  }
  // Cleared only after the commit or rollback, because dropping the last reason may close the
  // database.
  UseDatabase(kUseProvider, false);
}

bool TTavrixDBDataSet::PSInTransaction() {
  TTavrixSession& session = RequireEngineComponent().GetSession(session_name_);
  // Looks the database up by name instead of using held_, so asking neither opens it nor needs a
  // reason.
  TTavrixDatabase* database = session.FindDatabase(database_name_);
  return database != nullptr && database->InTransaction();
}

int TTavrixDBDataSet::PSExecuteStatement(std::string_view sql) {
  // Inside a provider transaction the reason is already set, so the end of this scope leaves it
  // set and the transaction keeps its database.
  TDatabaseUse use(*this, kUseProvider);
  return held_->Execute(sql);
}

}  // namespace tavrix
