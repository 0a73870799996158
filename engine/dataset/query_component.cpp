/*
 * Runs SQL text of one or more statements and offers the last result as a dataset. A change of
 * text cuts out the first statement; opening the query or ExecSQL then enters RunSql, which
 * prepares and executes statement after statement and finally returns the cutter to the first.
 * PrepareStatement puts the current statement into statement_ for the local engine or into
 * remote_result_ for a server, and later steps branch on which one is set. CreateEngineCursor
 * hands the result to the dataset, which must close before a local statement goes, because that
 * statement owns the cursor. The master link closes and reopens the query so that unbound
 * parameters follow the master's record.
 */
#include "engine/dataset/query_component.h"

#include <utility>

#include "engine/dataset/base/component.h"
#include "engine/core/data_directory.h"
#include "engine/cursor/remote_dataset_cursor.h"
#include "engine/dataset/database_component.h"
#include "engine/dataset/remote_query_events.h"
#include "engine/dataset/remote_query_result.h"
#include "engine/sql/query_statement.h"
#include "engine/sql/statement_kinds.h"

namespace tavrix {
namespace {

// The statement's callbacks, relayed to the query's events.
TTavrixQuery& QueryOf(void* owner) { return *static_cast<TTavrixQuery*>(owner); }

// WireLocalEvents installs this only when OnQueryProgress is assigned, so it calls without a test;
// calling an empty std::function would throw. The handler's answer travels back to the engine
// through the abort reference.
void QueryProgress(void* owner, int32_t percent, bool& abort) {
  TTavrixQuery& query = QueryOf(owner);
  query.OnQueryProgress(query, percent, abort);
}

}  // namespace

// ---- the master link ----

void TTavrixQueryDataLink::ActiveChanged() { RefreshQuery(); }

// Null stands for a change of the whole record; a change to one field of the master does not rerun
// the SQL.
void TTavrixQueryDataLink::RecordChanged(TField* field) {
  if (field == nullptr) RefreshQuery();
}

void TTavrixQueryDataLink::CheckBrowseMode() {
  if (query_.Active()) query_.CheckBrowseMode();
}

// Reruns the SQL, during which FillParamsFromMaster reads the master's new record. A closed query
// stays closed, and a master in dsSetKey is skipped because its fields then hold search keys, not
// a record.
void TTavrixQueryDataLink::RefreshQuery() {
  if (!query_.Active() || query_.IsDestroying() || !Active() || DataSource()->State() == TDataSetState::dsSetKey)
    return;
  // Bound controls must not show the closed state between Close and Open. Each way out enables
  // them again, or they would stay frozen after a failed Open.
  query_.DisableControls();
  try {
    query_.Close();
    query_.Open();
  } catch (...) {
    query_.EnableControls();
    throw;
  }
  query_.EnableControls();
}

// ---- the component ----

TTavrixQuery::TTavrixQuery(TComponent* owner) : TTavrixDBDataSet(owner), data_link_(*this) {
  // Lines edited directly through SQL() reach SqlChanged this way too, not just text given to the
  // setters.
  sql_.OnChange = [this](TStringList&) { SqlChanged(); };
}

// The order matters: the dataset closes while the statement that owns its local cursor still
// exists, and the statement goes before the hold on the database. The qualified call goes straight
// to the base, past the override that drops statements.
TTavrixQuery::~TTavrixQuery() {
  CloseOnDestroy();
  data_link_.SetDataSource(nullptr);
  statement_.reset();
  TTavrixDBDataSet::UseDatabase(kUsePrepared, false);
}

// Equal text returns early, so an open or prepared query stays as it is.
void TTavrixQuery::SetSQL(const TStringList& lines) {
  if (lines.Text() == sql_.Text()) return;
  Disconnect();
  sql_.Assign(lines);
}

// Compares with the cutter's script, not with the lines, because the cutter keeps the line ends as
// given. While the lines take the text, SqlChanged reads it through raw_text_; that points to a
// local string, so it is cleared on both ways out.
void TTavrixQuery::SetSQLText(std::string_view text) {
  const std::string raw(text);
  if (raw == cutter_.ScriptText()) return;
  Disconnect();
  raw_text_ = &raw;
  try {
    sql_.SetText(raw);
  } catch (...) {
    raw_text_ = nullptr;
    throw;
  }
  raw_text_ = nullptr;
}

void TTavrixQuery::SqlChanged() {
  const bool loading = IsLoading();
  if (!loading) Disconnect();
  cutter_ = TSqlScriptCutter(raw_text_ != nullptr ? *raw_text_ : sql_.Text());
  // While the component is loading, Params are left alone, so values loaded with it are not
  // rebuilt from the text. With ParamCheck off at run time they also stay as the caller set them.
  CutStatement(!loading && (ParamCheck || IsDesigning()));
  DataEvent(TDataEvent::dePropertyChange);
}

// Values carry over by name. If Params hold b=5 and c=7 and the new statement names a and b, the
// result is a without a value, b=5, and no c.
void TTavrixQuery::CutStatement(bool collect) {
  current_ = cutter_.NextNonBlank();
  if (!collect) return;
  TTavrixParams fresh;
  for (const std::string& name : current_.ParamNames) fresh.Add(name);
  fresh.AssignValues(params_);
  params_.Assign(fresh);
}

void TTavrixQuery::SetMaxRowCount(int32_t count) {
  max_row_count_ = count;
  if (statement_) statement_->SetMaxRowCount(count);
}

void TTavrixQuery::SetReadOnly(bool on) {
  if (on == read_only_) return;
  CheckInactive();
  read_only_ = on;
}

// Without the check a query could become its own master, directly or through a chain, and each
// reopening would trigger the next. Null unlinks and needs no check.
void TTavrixQuery::SetDataSource(TDataSource* source) {
  if (source != nullptr && IsLinkedTo(source)) DatabaseError("Circular data links are not allowed", this);
  data_link_.SetDataSource(source);
}

void TTavrixQuery::SetPrepared(bool on) {
  if (on) {
    CheckInactive();
    // After a script run the statement object belongs to the last statement while current_ is the
    // first again; keeping it would make Prepared() true for the wrong SQL.
    if (stale_statement_) DropStatement();
    const bool was_set = UseDatabase(kUsePrepared, true);
    try {
      if (!Prepared()) PrepareStatement();
    } catch (...) {
      // A failed prepare gives back only the hold this call took; one that was there before stays.
      if (!was_set) UseDatabase(kUsePrepared, false);
      throw;
    }
    return;
  }
  Unprepare();
}

void TTavrixQuery::Unprepare() {
  DropStatement();
  UseDatabase(kUsePrepared, false);
}

void TTavrixQuery::DropStatement() {
  statement_.reset();
  remote_result_.reset();
  stale_statement_ = false;
}

// The object in remote_result_ is not proof enough: once the dataset has taken the cursor, the
// statement may have gone with it.
bool TTavrixQuery::Prepared() const {
  return statement_ != nullptr || (remote_result_ && remote_result_->Statement() != nullptr);
}

bool TTavrixQuery::OnServer() const {
  return Database() != nullptr && Database()->EngineDirectory() != nullptr &&
         Database()->EngineDirectory()->RemoteOnServer();
}

uint8_t TTavrixQuery::StatementKind() const {
  if (statement_) return statement_->Kind();
  return remote_result_ ? remote_result_->Kind() : uint8_t(skNone);
}

void TTavrixQuery::Disconnect() {
  Close();
  Unprepare();
}

// The statement needs the database, so it goes before the last hold does. With UseSet() at binary
// 101, releasing reason 2 leaves 001 and the statement stays; at 100 nothing is left and it is
// dropped. Releasing a reason that is not held drops nothing.
bool TTavrixQuery::UseDatabase(int reason, bool on) {
  if (!on && UsesDatabase(reason) && (UseSet() & ~(1u << reason)) == 0) DropStatement();
  return TTavrixDBDataSet::UseDatabase(reason, on);
}

void TTavrixQuery::PrepareStatement() {
  if (current_.Blank()) DatabaseError("No SQL statement available", this);
  if (OnServer()) {
    // The statement lives on the server; a SELECT's result stays there.
    const TRemoteQueryText text{current_.Text,  current_.Line, current_.Column,
                                max_row_count_, PlanRequested, RequestLive};
    remote_result_ = std::make_unique<TRemoteQueryResult>(*Database()->EngineDirectory(), text);
    return;
  }
  // Built in a local and moved to statement_ after Prepare succeeds, so a syntax error leaves the
  // query unprepared instead of holding half a statement.
  auto statement = std::make_unique<TQueryStatement>(*Database()->EngineDirectory());
  statement->RequestLive = RequestLive;
  statement->SetMaxRowCount(max_row_count_);
  statement->Prepare(current_.Text, uint32_t(current_.Line), current_.Column);
  statement_ = std::move(statement);
}

// Holds the database for the run. When a SELECT leaves a result, the hold is kept for the open
// dataset; otherwise, and on failure, it is released.
void TTavrixQuery::ExecSQL() {
  CheckInactive();
  UseDatabase(kUseCursor, true);
  try {
    TDataCursor* result = RunSql();
    const bool select = (statement_ && statement_->Kind() == skSelect) ||
                        (remote_result_ && remote_result_->Kind() == skSelect);
    if (select && (result != nullptr || (remote_result_ && remote_result_->Cursor() != nullptr))) {
      // Open picks this up in CreateEngineCursor instead of running the SQL a second time. For a
      // server result it is null, and the cursor waits in remote_result_.
      exec_result_ = result;
      Open();
      return;
    }
  } catch (...) {
    // If Open fails before taking the cursor, a leftover pointer would be used by a later open,
    // when its statement may be gone.
    exec_result_ = nullptr;
    UseDatabase(kUseCursor, false);
    throw;
  }
  UseDatabase(kUseCursor, false);
}

std::unique_ptr<TDatasetCursor> TTavrixQuery::CreateEngineCursor() {
  // The statement owns the cursor; the dataset only reads through it. A result on a server
  // comes whole, with its statement: the dataset owns it.
  if (exec_result_ != nullptr) return std::make_unique<TLocalDatasetCursor>(*std::exchange(exec_result_, nullptr), false);
  if (remote_result_ && remote_result_->Cursor() != nullptr) return remote_result_->TakeCursor();
  if (sql_.Count() == 0) DatabaseError("No SQL statement available", this);
  // No result left by ExecSQL, so the text runs now. A null return means that the last statement
  // produced no result to open on.
  TDataCursor* result = RunSql();
  if (remote_result_ && remote_result_->Cursor() != nullptr) return remote_result_->TakeCursor();
  if (result == nullptr) return nullptr;
  return std::make_unique<TLocalDatasetCursor>(*result, false);
}

// The base frees the cursor first, then the server statement goes. A local statement_ is kept, so
// reopening can execute it without preparing it again.
void TTavrixQuery::FreeEngineCursor() {
  TTavrixDBDataSet::FreeEngineCursor();
  remote_result_.reset();
}

// Returns a cursor owned by statement_, valid until DropStatement. The totals start at zero here
// and RunStatement adds to them: statements changing 3 and 2 rows give 5.
TDataCursor* TTavrixQuery::RunSql() {
  rows_affected_ = 0;
  execution_time_ = 0;
  if (stale_statement_) DropStatement();
  TQueryErrorAction action = aaContinue;
  bool several = false;
  bool script_transaction = false;
  TDataCursor* result = nullptr;
  // The first statement's parameters as it ran, for the next run.
  TTavrixParams first_values;
  bool first_done = false;
  // A script goes back to its first statement, also after a failure.
  auto back_to_first = [&] {
    // A text of one statement needs no rewind and keeps its prepared statement for the next run.
    if (!several) return;
    cutter_.Restart();
    // Params follow the first statement again, with the values it ran with.
    CutStatement(ParamCheck || IsDesigning());
    if (first_done) params_.AssignValues(first_values);
    // The statement cannot be dropped here, since the caller may be about to read its cursor. The
    // flag puts that off until the next run or prepare.
    stale_statement_ = Prepared() || remote_result_ != nullptr;
  };
  try {
    while (action != aaAbort) {
      // Tested before the statement runs, so that a failure in the first of several also rewinds
      // the cutter.
      if (!cutter_.AtEnd()) several = true;
      bool retry = false;
      bool executed = false;
      try {
        if (!Prepared()) PrepareStatement();
        result = RunStatement(script_transaction, executed);
      } catch (const EAbort&) {
        // A deliberate abort is not offered to OnQueryError and ends the run.
        throw;
      } catch (const std::exception& error) {
        result = nullptr;
        if (IsDesigning() || !OnQueryError) throw;
        // Inside a transaction a failed change keeps the rows it changed before failing: it
        // is never run again, and its error passes on.
        const bool half_done = executed && StatementKind() >= skInsert && StatementKind() <= skDelete &&
                               Database() != nullptr && Database()->InTransaction();
        OnQueryError(*this, error, action);
        // A failure before execution, such as in preparing, leaves executed false, so a retry is
        // still allowed inside a transaction. The rethrow goes to the outer handler, which rolls
        // back what the script started.
        if (action == aaRetry && half_done) throw;
        // Rolled back before AfterExecute is raised. The outer handler calls this again for the
        // EAbort below and does nothing if no transaction is open any more.
        if (action == aaAbort) RollbackScriptTransaction(script_transaction);
        retry = action == aaRetry;
      }
      // Raised after failed statements too, whichever action the handler chose.
      if (AfterExecute) AfterExecute(*this);
      if (action == aaAbort) throw EAbort();
      if (retry) {
        // The action outlives the loop pass, so it is reset; the next failure then starts from
        // aaContinue again. The dropped statement is prepared anew from the same current_.
        action = aaContinue;
        DropStatement();
        continue;
      }
      if (cutter_.AtEnd()) break;
      if (!first_done) {
        // Must come before CutStatement, which rebuilds Params. If the first statement ran with
        // id=7 and the second names only code, id would be lost; back_to_first restores the 7 from
        // this copy.
        first_values.Assign(params_);
        first_done = true;
      }
      CutStatement(ParamCheck || IsDesigning());
      // Nothing but blanks followed the last separator. Leaving before DropStatement keeps the
      // result of the statement just run: "SELECT ...; " still opens on its SELECT.
      if (current_.Blank()) break;
      DropStatement();
      result = nullptr;
    }
  } catch (...) {
    // Whatever ends the run (an error event or AfterExecute that raises too) ends the
    // transaction the script started.
    RollbackScriptTransaction(script_transaction);
    back_to_first();
    throw;
  }
  if (result != nullptr && result->ReadOnly) read_only_ = true;
  if (remote_result_ && remote_result_->Cursor() != nullptr && remote_result_->Cursor()->ReadOnly()) read_only_ = true;
  back_to_first();
  return result;
}

TDataCursor* TTavrixQuery::RunStatement(bool& script_transaction, bool& executed) {
  const uint8_t kind = StatementKind();
  // The statement's reports go to the events assigned for its kind, for this execution only.
  struct TCallbackScope {
    TQueryStatement* statement;
    ~TCallbackScope() {
      // Null for a run on a server. For a local one the relays are locals of RunStatement whose
      // addresses the statement holds, so the callbacks are cleared on every way out, exceptions
      // included.
      if (statement == nullptr) return;
      statement->SetOnQueryProgress(nullptr, nullptr);
      statement->SetOnProgress(nullptr, nullptr);
      statement->SetOnSteppedProgress(nullptr, nullptr);
      statement->SetOnDataLost(nullptr, nullptr);
      statement->SetOnLog(nullptr, nullptr);
    }
  } scope{statement_.get()};
  // The owner handed to the engine is the event itself: each routine knows its query too.
  TEventRelay relay{this, nullptr}, log_relay{this, nullptr};
  if (statement_)
    WireLocalEvents(*statement_, relay, log_relay);
  else
    RelayQueryEvents(*this, *remote_result_->Statement());
  // The parameters are asked for once the statement's events are set.
  if (kind >= skSelect && kind <= skDelete) {
    // The handler comes first, then the master fills what is still unbound, so a value bound by
    // the handler wins over the master's field.
    if (params_.Count() > 0 && OnGetParams) OnGetParams(*this);
    if (DataSource() != nullptr) FillParamsFromMaster();
  }
  if (BeforeExecute) BeforeExecute(*this);
  plan_.Clear();
  TPackedParams packed;
  const int count = ParamsInStatementOrder().Pack(packed);
  std::string plan_text;
  // Set after the events and the packing: an exception from those has changed no rows through this
  // statement, and RunSql may retry it even inside a transaction.
  executed = true;
  TDataCursor* result = nullptr;
  if (statement_) {
    TQueryStatement& statement = *statement_;
    statement.Execute(uint16_t(count), packed.Records.data(), packed.Buffer.data(), PlanRequested, plan_text);
    rows_affected_ += statement.RowsAffected();
    execution_time_ += statement.ExecutionTime();
    if (kind == skSelect) result = statement.ResultCursor();
  } else {
    remote_result_->Execute(packed.Records, packed.Buffer);
    rows_affected_ += remote_result_->RowsAffected();
    execution_time_ += remote_result_->ExecutionSeconds();
    plan_text = remote_result_->Plan();
    MirrorServerTransaction(kind);
  }
  plan_.SetText(plan_text);
  // Only a transaction statement that went through changes whose transaction it is: a START
  // TRANSACTION refused inside the caller's transaction leaves that one to the caller.
  if (kind == skStartTransaction) script_transaction = true;
  if (kind == skRollback || kind == skCommit) script_transaction = false;
  return result;
}

void TTavrixQuery::MirrorServerTransaction(uint8_t kind) {
  // The statement ran in the server's session, on the database the component holds there: the
  // transaction it began or ended is the database's, which here only keeps its state.
  TDataDirectory& directory = *Database()->EngineDirectory();
  if (kind == skStartTransaction) directory.StartTransaction(true, remote_result_->TransactionTables());
  if (kind == skCommit) directory.Commit(false, true, true);
  if (kind == skRollback) directory.Rollback(true);
}

void TTavrixQuery::WireLocalEvents(TQueryStatement& statement, TEventRelay& relay, TEventRelay& log_relay) {
  const TStatementEvents events = EventsOfKind(*this, statement.Kind());
  if (events.QueryProgress) statement.SetOnQueryProgress(this, QueryProgress);
  if (events.DataLost) {
    statement.SetOnDataLost(this, [](void* owner, TDataLossCause cause, const std::string& context,
                                     bool& continue_work, bool& stop_asking) {
      TTavrixQuery& query = QueryOf(owner);
      query.OnDataLost(query, cause, context, continue_work, stop_asking);
    });
  }
  const TProgressEvent* progress = events.Progress;
  const TSteppedProgressEvent* steps = events.Steps;
  const TLogEvent* log = events.Log;
  // One pointer can serve both because EventsOfKind sets at most one of Progress and Steps for a
  // kind. Each lambda must cast it back to the type stored here. Log has its own relay, since
  // verify, repair and upgrade report steps and log together.
  relay.Event = progress != nullptr ? static_cast<const void*>(progress) : steps;
  log_relay.Event = log;
  if (progress != nullptr) {
    statement.SetOnProgress(&relay, [](void* owner, int32_t percent) {
      auto& r = *static_cast<TEventRelay*>(owner);
      (*static_cast<const TProgressEvent*>(r.Event))(*r.Query, percent);
    });
  }
  if (steps != nullptr) {
    statement.SetOnSteppedProgress(&relay, [](void* owner, const std::string& step, int32_t percent) {
      auto& r = *static_cast<TEventRelay*>(owner);
      (*static_cast<const TSteppedProgressEvent*>(r.Event))(*r.Query, step, percent);
    });
  }
  if (log != nullptr) {
    statement.SetOnLog(&log_relay, [](void* owner, const std::string& text) {
      auto& r = *static_cast<TEventRelay*>(owner);
      (*static_cast<const TLogEvent*>(r.Event))(*r.Query, text);
    });
  }
}

const TTavrixParams& TTavrixQuery::ParamsInStatementOrder() {
  // Params given as a whole (Params().Assign, the database's Execute) may list the names in
  // another order than the markers: the markers take their values by name.
  if (!(ParamCheck || IsDesigning())) return params_;
  // Values are packed by position. For markers x, y and Params listed y, x the names differ at
  // index 0, and a copy ordered x, y is packed instead.
  bool same = params_.Count() == int(current_.ParamNames.size());
  for (int i = 0; same && i < params_.Count(); ++i) same = params_[i].Name() == current_.ParamNames[size_t(i)];
  if (same) return params_;
  ordered_params_.Clear();
  for (const std::string& name : current_.ParamNames) ordered_params_.Add(name);
  ordered_params_.AssignValues(params_);
  return ordered_params_;
}

// The caller has checked that DataSource() is set. With no open master the unbound parameters go
// to the engine as they are.
void TTavrixQuery::FillParamsFromMaster() {
  TDataSet* master = DataSource()->DataSet();
  if (master == nullptr || !master->Active()) return;
  for (int i = 0; i < params_.Count(); ++i) {
    TTavrixParam& param = params_[i];
    if (param.Bound()) continue;
    param.AssignField(master->FieldByName(param.Name()));
    // Still unbound: the next record of the master gives its own value.
    param.SetBound(false);
  }
}

// A false flag means that any open transaction is the caller's, which must survive a failing
// script.
void TTavrixQuery::RollbackScriptTransaction(bool script_transaction) {
  TTavrixDatabase* database = Database();
  if (!script_transaction || database == nullptr || !database->InTransaction()) return;
  try {
    database->Rollback();
  } catch (...) {
    // The statement's own error is the one to report.
  }
}

void TTavrixQuery::GetDetailLinkFields(std::vector<std::string>& master, std::vector<std::string>& detail) {
  master.clear();
  detail.clear();
  TDataSet* source = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (source == nullptr) return;
  for (int i = 0; i < params_.Count(); ++i) {
    const TField* master_field = source->FindField(params_[i].Name());
    const TField* own_field = FindField(params_[i].Name());
    // Both names are added or neither, so index i in one list matches index i in the other.
    if (master_field == nullptr || own_field == nullptr) continue;
    master.push_back(master_field->FieldName());
    detail.push_back(own_field->FieldName());
  }
}

void TTavrixQuery::PSSetParams(const TTavrixParams& params) {
  if (params.Count() > 0) params_.AssignValues(params);
  Close();
}

// The cast gives null for a closed query as well as for a local result, so callers run CheckActive
// first. The returned cursor still belongs to the dataset.
TRemoteCursor* TTavrixQuery::ServerResult() {
  auto* remote = dynamic_cast<TRemoteDatasetCursor*>(DataCursor());
  return remote != nullptr ? &remote->Remote() : nullptr;
}

uint32_t TTavrixQuery::ImportTable(const std::string& file_name, const TTextTransferOptions& options) {
  CheckActive();
  if (TRemoteCursor* server = ServerResult()) return ImportOnServer(TServerTable{*server, nullptr, {}}, file_name, options);
  return TTavrixDBDataSet::ImportTable(file_name, options);
}

uint32_t TTavrixQuery::ExportTable(const std::string& file_name, const TTextTransferOptions& options) {
  CheckActive();
  if (TRemoteCursor* server = ServerResult()) return ExportOnServer(TServerTable{*server, nullptr, {}}, file_name, options);
  return TTavrixDBDataSet::ExportTable(file_name, options);
}

void TTavrixQuery::LoadFromStream(TStream& stream) {
  CheckActive();
  if (TRemoteCursor* server = ServerResult()) return LoadServerStream(TServerTable{*server, nullptr, {}}, stream);
  TTavrixDBDataSet::LoadFromStream(stream);
}

void TTavrixQuery::SaveToStream(TStream& stream) {
  CheckActive();
  if (TRemoteCursor* server = ServerResult()) return SaveServerStream(TServerTable{*server, nullptr, {}}, stream);
  TTavrixDBDataSet::SaveToStream(stream);
}

}  // namespace tavrix
