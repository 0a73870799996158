// TTavrixDBDataSet: the common base of the table and query components. It binds a dataset to
// a database component by name (DatabaseName) inside a session by name (SessionName; empty
// is the default session) and counts the reasons for which the dataset needs its database:
// the database is opened through the session when the first reason is set and handed back
// when the last is cleared, so a table operation can run without the application opening
// the database or the dataset.
//
// Every operation that sets a reason clears it again when it fails (TDatabaseUse does it for
// a scope), so an exception never leaves the database held.
//
// Heirs open and close their engine cursor in OpenCursor and CloseCursor (by default the
// dataset's own open and close over CreateEngineCursor); the dataset holds reason 0 around
// them. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/dataset/cursor_dataset.h"

namespace tavrix {

class TTavrixDatabase;

class TTavrixDBDataSet : public TTavrixDataSet {
 public:
  // The reasons, by their fixed numbers.
  enum TUseReason : int {
    kUseCursor = 0,          // the engine cursor is open, or a query runs
    kUsePrepared = 1,        // a query is prepared
    kUseTableOperation = 3,  // a table operation or header read runs
    kUseFieldDefs = 4,       // field definitions are read from the engine
    kUseIndexDefs = 5,       // index definitions are read from the engine
    kUseProvider = 6,        // a provider transaction or statement
  };

  // Follows an auto-session among the owner's components.
  explicit TTavrixDBDataSet(TComponent* owner = nullptr);
  // Releases a database still held.
  ~TTavrixDBDataSet() override;

  const std::string& DatabaseName() const { return database_name_; }
  // Cut to 255 characters, '\' read as '/'. The dataset must be closed; "Cannot perform this
  // operation on an open database" while the database is held.
  void SetDatabaseName(std::string_view name);
  const std::string& SessionName() const { return session_name_; }
  void SetSessionName(std::string_view name);

  // Closes the dataset (a query also unprepares); the database calls it when it closes.
  virtual void Disconnect();
  // The held database closed under the dataset: every reason is dropped and the database
  // forgotten (its uses ended with it).
  void DatabaseClosed();
  // Sets or clears one reason and returns whether it was set before. Reasons above 15 do
  // nothing (false). The first reason opens the database ("Session name '%s' is not valid"
  // for an unknown session, the set unchanged); the last hands it back.
  virtual bool UseDatabase(int reason, bool on);
  bool UsesDatabase(int reason) const { return reason >= 0 && reason < 16 && (use_set_ >> reason & 1) != 0; }
  uint16_t UseSet() const { return use_set_; }
  // The database held while any reason is set, else nullptr.
  TTavrixDatabase* Database() const { return held_; }

  // Holds one reason for a scope; cleared again at its end (only when it was not set before).
  class TDatabaseUse {
   public:
    TDatabaseUse(TTavrixDBDataSet& dataset, int reason)
        : dataset_(dataset), reason_(reason), was_set_(dataset.UseDatabase(reason, true)) {}
    ~TDatabaseUse() {
      if (!was_set_) dataset_.UseDatabase(reason_, false);
    }
    TDatabaseUse(const TDatabaseUse&) = delete;
    TDatabaseUse& operator=(const TDatabaseUse&) = delete;

   private:
    TTavrixDBDataSet& dataset_;
    int reason_;
    bool was_set_;
  };

  // ---- provider support ----
  // A transaction over every table of the held database, under reason 6.
  void PSStartTransaction();
  // Commits with a forced flush or rolls back, then clears reason 6 (also when ending fails).
  void PSEndTransaction(bool commit);
  bool PSInTransaction();
  // Runs SQL through the held database under reason 6, which is restored afterwards.
  int PSExecuteStatement(std::string_view sql);
  bool PSIsSQLBased() const { return false; }
  std::string_view PSGetQuoteChar() const { return "\""; }

 protected:
  // Heirs' engine cursor.
  virtual void OpenCursor() { TTavrixDataSet::InternalOpen(); }
  virtual void CloseCursor() { TTavrixDataSet::InternalClose(); }
  // A query frees its statement here; nothing by default.
  virtual void Unprepare() {}

  void InternalOpen() final;
  void InternalClose() final;

 private:
  void AcquireDatabase();
  void ReleaseDatabase();

  std::string database_name_;
  std::string session_name_;
  uint16_t use_set_ = 0;
  TTavrixDatabase* held_ = nullptr;
};

}  // namespace tavrix
