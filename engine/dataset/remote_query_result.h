// A query component's statement on a database of a server: the statement is prepared and run
// in the server's session with the query's parameter values. A live result, when asked for and
// the server keeps one, is read and edited where it stands through a remote dataset cursor.
// Otherwise a SELECT's rows (BLOBs with their bytes) are copied into a temporary table of the
// session's private folder on this side (in a local session of the engine, since a remote
// session's databases are all on the server), which the query's dataset reads. The copy is
// read-only and goes with this object.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "engine/core/field_definition.h"

namespace tavrix {

class TDataCursor;
class TDatasetCursor;
class TDataDirectory;
class TDataSession;
class TRemoteStatement;

struct TRemoteQueryText {
  std::string Text;
  int32_t Line = 1;
  int32_t Column = 1;
  int32_t MaxRowCount = -1;
  bool PlanWanted = false;
  bool RequestLive = false;
};

// One stored value of a server's row, whose definition `field` says where it lies in `row`,
// into field `number` of `record`, a record of `copy`. A definition that reaches past the row
// raises engine error 15002; a null value leaves the field as it is.
void CopyServerValue(TDataCursor& copy, int32_t number, const TFieldDefinition& field, std::span<const uint8_t> row,
                     std::span<uint8_t> record);

class TRemoteQueryResult {
 public:
  // Runs the statement on `database` (a database of a remote session on the server);
  // `prepared`, when given, sees the prepared statement before it runs (its kind is known).
  TRemoteQueryResult(TDataDirectory& database, const TRemoteQueryText& text,
                     std::span<const TFieldDefinition> params, std::span<const uint8_t> record,
                     const std::function<void(TRemoteStatement&)>& prepared = {});
  ~TRemoteQueryResult();
  TRemoteQueryResult(const TRemoteQueryResult&) = delete;
  TRemoteQueryResult& operator=(const TRemoteQueryResult&) = delete;

  uint8_t Kind() const { return kind_; }
  int32_t RowsAffected() const { return rows_affected_; }
  double ExecutionSeconds() const { return seconds_; }
  const std::string& Plan() const { return plan_; }
  // A SELECT's rows copied, open; null for another statement and for a live result.
  TDataCursor* Cursor() const { return cursor_.get(); }
  // A SELECT's live result on the server, until taken.
  bool HasLiveCursor() const { return live_ != nullptr; }
  std::unique_ptr<TDatasetCursor> TakeLiveCursor();

 private:
  void Release() noexcept;

  TDataSession* local_ = nullptr;
  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
  std::unique_ptr<TDatasetCursor> live_;
  uint8_t kind_ = 0;
  int32_t rows_affected_ = 0;
  double seconds_ = 0;
  std::string plan_;
};

}  // namespace tavrix
