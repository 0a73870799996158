// TTavrixQuery: the dataset component that runs SQL text. The text may hold several statements
// separated by ';': the query cuts it into statements (TSqlScriptCutter), turns the named
// parameters of each into '?' markers, prepares each through a statement object, hands it the
// parameter values, wires the statement's progress, log and data-loss reports to its events by
// the statement's kind, runs it and adds up the rows affected. When the last statement returns
// a result, the query opens as a dataset on the result cursor (live, or the canned result
// table, which may be edited without reaching the source tables). On a database of a server
// each statement is prepared and run there in turn, with the same events, parameters, error
// actions and transactions (the database's own, kept on the server); a result stays there.
//
// A failing statement goes to OnQueryError (continue with the next, retry it, or abort); without
// a handler the error passes on, as it does for a retry of an INSERT, UPDATE or DELETE that
// failed inside a transaction (the rows it changed before failing stay changed). Either way a transaction the script started is rolled back
// before the error leaves the run.
//
// One thread at a time.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dataset/base/data_source.h"
#include "engine/dataset/base/string_list.h"
#include "engine/dataset/db_dataset.h"
#include "engine/dataset/params.h"
#include "engine/sql/sql_script_cutter.h"

namespace tavrix {

class TQueryStatement;
class TRemoteCursor;
class TRemoteQueryResult;
class TTavrixQuery;

// What happens after a statement failed.
enum TQueryErrorAction { aaContinue, aaRetry, aaAbort };

// The query's link to the master whose current record fills the unbound parameters.
class TTavrixQueryDataLink : public TDataLink {
 public:
  explicit TTavrixQueryDataLink(TTavrixQuery& query) : query_(query) {}

 protected:
  void ActiveChanged() override;
  void RecordChanged(TField* field) override;
  void CheckBrowseMode() override;

 private:
  void RefreshQuery();
  TTavrixQuery& query_;
};

class TTavrixQuery : public TTavrixDBDataSet {
 public:
  explicit TTavrixQuery(TComponent* owner = nullptr);
  ~TTavrixQuery() override;

  // The SQL text. Changing it closes and unprepares the query, puts the cutter back to the
  // start and cuts out the first statement (collecting its parameters when ParamCheck is on).
  TStringList& SQL() { return sql_; }
  void SetSQL(const TStringList& lines);
  // The whole text as one string, line ends as they stand (CR, LF or CR LF).
  void SetSQLText(std::string_view text);

  // The parameters of the current statement.
  TTavrixParams& Params() { return params_; }
  // Copies the values of `params` into the parameters of the same names.
  void SetParams(const TTavrixParams& params) { params_.AssignValues(params); }
  // "Parameter '%s' not found".
  TTavrixParam& ParamByName(std::string_view name) const { return params_.ParamByName(name); }
  bool ParamCheck = true;

  bool RequestLive = false;
  int32_t MaxRowCount() const { return max_row_count_; }
  void SetMaxRowCount(int32_t count);
  bool ReadOnly() const { return read_only_; }
  // A changed value requires a closed query.
  void SetReadOnly(bool on);
  // "Circular data links are not allowed".
  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const override { return data_link_.DataSource(); }

  bool Prepared() const;
  void SetPrepared(bool on);
  void Prepare() { SetPrepared(true); }
  void UnPrepare() { SetPrepared(false); }
  // Runs the whole text; a SELECT last leaves the query open on its result.
  void ExecSQL();
  // Closes and unprepares.
  void Disconnect() override;
  // The statement object goes before the last reason hands the database back.
  bool UseDatabase(int reason, bool on) override;

  // Of the last run: the sums over its statements.
  int32_t RowsAffected() const { return rows_affected_; }
  double ExecutionTime() const { return execution_time_; }
  // Ask each statement for its plan text; Plan holds the last executed statement's.
  bool PlanRequested = false;
  TStringList& Plan() { return plan_; }
  // The statement object of the current statement (nullptr while unprepared).
  TQueryStatement* Statement() const { return statement_.get(); }

  static std::string EngineVersion() { return "4.24 Build 1"; }
  void SetEngineVersion(std::string_view) {}

  using TQueryProgressEvent = std::function<void(TTavrixQuery&, int32_t percent, bool& abort)>;
  using TQueryErrorEvent = std::function<void(TTavrixQuery&, const std::exception& error, TQueryErrorAction& action)>;
  using TQueryNotifyEvent = std::function<void(TTavrixQuery&)>;
  // SELECT, INSERT, UPDATE and DELETE; setting abort asks the engine to stop.
  TQueryProgressEvent OnQueryProgress;
  // Before a SELECT, INSERT, UPDATE or DELETE that has parameters.
  TQueryNotifyEvent OnGetParams;
  TQueryNotifyEvent BeforeExecute, AfterExecute;
  TQueryErrorEvent OnQueryError;
  // Raised by no operation; kept for forms that set it.
  TProgressEvent OnSaveProgress;

  // The transfers work on the open result; on a server, on the server's cursor of it, with
  // text files in the server's database or transfer folder.
  uint32_t ImportTable(const std::string& file_name, const TTextTransferOptions& options = {}) override;
  uint32_t ExportTable(const std::string& file_name, const TTextTransferOptions& options = {}) override;
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;

  // What field-link tools offer: each parameter named like a master field, paired with the
  // query's field of that name.
  void GetDetailLinkFields(std::vector<std::string>& master, std::vector<std::string>& detail);

  // ---- provider support ----
  // Copies the values of `params` (when there are any) into Params, then closes.
  void PSSetParams(const TTavrixParams& params);
  void PSExecute() { ExecSQL(); }
  // A non-empty text becomes the SQL text.
  void PSSetCommandText(std::string_view text) {
    if (!text.empty()) SetSQLText(text);
  }

 protected:
  std::unique_ptr<TDatasetCursor> CreateEngineCursor() override;
  bool OwnsEngineCursor() const override { return false; }
  void FreeEngineCursor() override;
  void Unprepare() override;
  bool GetCanModify() const override { return TTavrixDBDataSet::GetCanModify() && !read_only_; }

 private:
  friend class TTavrixQueryDataLink;
  // The text changed: disconnect, back to the start, the first statement cut out.
  void SqlChanged();
  // Cuts out the next statement; `collect` rebuilds Params from its names (keeping the values
  // of names that stay).
  void CutStatement(bool collect);
  void PrepareStatement();
  // Runs every statement from the current one, here or on the server; the last one's result
  // cursor here, or nullptr (a result on the server stays in the remote result).
  TDataCursor* RunSql();
  // The database is one of a server: statements are prepared and run there.
  bool OnServer() const;
  // The current statement object, here or on the server, goes.
  void DropStatement();
  uint8_t StatementKind() const;
  // The server's cursor of a result on a server; nullptr for a result here.
  TRemoteCursor* ServerResult();
  // One statement: callbacks, events, packed parameters, execution; its result cursor.
  // `executed` is set once the engine starts running it.
  TDataCursor* RunStatement(bool& script_transaction, bool& executed);
  // What the engine hands back to an event routine: the query and the event.
  struct TEventRelay {
    TTavrixQuery* Query;
    const void* Event;
  };
  // Sets the local statement's reports to the events assigned for its kind.
  void WireLocalEvents(TQueryStatement& statement, TEventRelay& relay, TEventRelay& log_relay);
  // A transaction statement run on the server began or ended the database's transaction there.
  void MirrorServerTransaction(uint8_t kind);
  void FillParamsFromMaster();
  // Params, or a copy named and ordered as the current statement's markers.
  const TTavrixParams& ParamsInStatementOrder();
  void RollbackScriptTransaction(bool script_transaction);

  TStringList sql_;
  TTavrixParams params_;
  TTavrixParams ordered_params_;
  TStringList plan_;
  TSqlScriptCutter cutter_;
  TScriptStatement current_;
  // The text as SetSQLText gave it, while the lines take it.
  const std::string* raw_text_ = nullptr;
  // The statement object left from the last statement of a script run, while the cutter is
  // back on the first statement: the next run prepares afresh.
  bool stale_statement_ = false;
  std::unique_ptr<TQueryStatement> statement_;
  // The current statement on a server, with its result until the dataset takes it.
  std::unique_ptr<TRemoteQueryResult> remote_result_;
  TTavrixQueryDataLink data_link_;
  int32_t max_row_count_ = -1;
  bool read_only_ = false;
  int32_t rows_affected_ = 0;
  double execution_time_ = 0;
  // ExecSQL left a SELECT's result for the open that follows.
  TDataCursor* exec_result_ = nullptr;
};

}  // namespace tavrix
