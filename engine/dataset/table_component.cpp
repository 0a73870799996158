// The table component: properties, opening, index selection, index definitions from the
// engine, and the master/detail link through ranges.
#include "engine/dataset/table_component.h"

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/remote_dataset_cursor.h"
#include "engine/dataset/database_component.h"
#include "engine/lib/short_string.h"

namespace tavrix {

namespace {

// Marks a scope in which the definition lists follow the engine.
class TFromEngine {
 public:
  // The earlier value is kept rather than assuming false, so when scopes nest, the end of the
  // inner one leaves the flag set for the outer.
  explicit TFromEngine(bool& flag) : flag_(flag), was_(flag) { flag = true; }
  ~TFromEngine() { flag_ = was_; }
  TFromEngine(const TFromEngine&) = delete;
  TFromEngine& operator=(const TFromEngine&) = delete;

 private:
  bool& flag_;
  bool was_;
};

// Reads one engine index descriptor into an index definition.
void AddIndexDef(TTavrixIndexDefs& defs, const TDatasetCursor& cursor, const TIndexDescriptor& index, bool primary) {
  // Both lists are built in key order, the second holding just the descending fields: a key on A
  // and B with B descending gives "A;B" and "B".
  std::string fields, desc_fields;
  for (int i = 0; i < index.KeyFieldCount(); ++i) {
    // The identity and hash fields are -1 and -2 as the index keeps them.
    const std::string name = TTavrixDataSet::KeyFieldName(cursor, static_cast<uint16_t>(index.FieldNumber(i)));
    fields += (i > 0 ? ";" : "") + name;
    if (index.FieldDescending(i)) desc_fields += (desc_fields.empty() ? "" : ";") + name;
  }
  TIndexOptions options = 0;
  // The primary is marked unique whatever its descriptor says; PSGetKeyFields looks for ixUnique
  // alone and finds the primary through this.
  if (primary) options |= ixPrimary | ixUnique;
  if (index.Unique()) options |= ixUnique;
  if (index.CaseInsensitive()) options |= ixCaseInsensitive;
  defs.Add(index.Name(), fields, options, desc_fields, static_cast<TIndexCompression>(index.Compression()));
}

}  // namespace

TTavrixTable::TTavrixTable(TComponent* owner)
    : TTavrixDBDataSet(owner), index_defs_(this), table_field_defs_(this), master_link_(this) {
  // Both lists share this handler. Changes made while defs_from_engine_ is set come from reading
  // or clearing, so they must not count as edits and turn store_defs_ on.
  const auto edited = [this](TCollection&, TCollectionItem*) {
    if (!defs_from_engine_) store_defs_ = true;
  };
  index_defs_.OnChange = edited;
  table_field_defs_.OnChange = edited;
  master_link_.OnMasterChange = [this](TMasterDataLink&) { MasterChanged(); };
  master_link_.OnMasterDisable = [this](TMasterDataLink&) { MasterDisabled(); };
}

// Closing happens here and not in a base destructor because virtual calls still reach this class's
// overrides and its members still exist. The master link is detached after that, while the object
// its callbacks capture is still whole.
TTavrixTable::~TTavrixTable() {
  CloseOnDestroy();
  master_link_.SetDataSource(nullptr);
}

void TTavrixTable::SetTableName(std::string_view name) {
  // While the component is loading, the name is kept exactly as given: no shortening, no slash
  // conversion, no directory split and no check that the table is closed.
  if (IsLoading()) {
    table_name_ = std::string(name);
    return;
  }
  std::string value = ToShortString(name);
  for (char& c : value)
    if (c == '/') c = '\\';
  // Assigning the current name returns before the check below, so it is accepted on an open table.
  if (value == table_name_) return;
  CheckInactive();
  // The cut falls after the last backslash or colon, which stays with the directory:
  // "C:/data/orders" has become "C:\data\orders", the cut is at 7, the database gets "C:\data\"
  // and the table "orders". "C:orders" splits into "C:" and "orders".
  const size_t cut = value.find_last_of("\\:");
  if (cut != std::string::npos) {
    SetDatabaseName(value.substr(0, cut + 1));
    value = value.substr(cut + 1);
  }
  table_name_ = value;
  DataEvent(TDataEvent::dePropertyChange);
}

void TTavrixTable::SetExclusive(bool on) {
  if (on == exclusive_) return;
  CheckInactive();
  exclusive_ = on;
}

void TTavrixTable::SetReadOnly(bool on) {
  // The value compared may have been changed by the last open, since CreateEngineCursor stores the
  // cursor's own read-only state here.
  if (on == read_only_) return;
  CheckInactive();
  read_only_ = on;
}

void TTavrixTable::SetMasterSource(TDataSource* source) {
  // The source's dataset, or a master above it, is this table.
  if (source != nullptr && IsLinkedTo(source)) DatabaseError("Circular data links are not allowed", this);
  master_link_.SetDataSource(source);
}

// The caller gets an open cursor and owns it. The remote cursor takes name and modes in its
// constructor; the local one needs them set before Open, and is then wrapped so that both kinds
// share one interface.
std::unique_ptr<TDatasetCursor> TTavrixTable::OpenTableCursor(bool exclusive, bool read_only) {
  TDataDirectory& directory = *Database()->EngineDirectory();
  if (directory.RemoteOnServer())
    return std::make_unique<TRemoteDatasetCursor>(directory, table_name_, exclusive, read_only);
  auto cursor = std::make_unique<TDataCursor>(directory);
  cursor->SetTableName(table_name_);
  cursor->Exclusive = exclusive;
  cursor->ReadOnly = read_only;
  cursor->Open();
  return std::make_unique<TLocalDatasetCursor>(std::move(cursor));
}

TDataCursor& TTavrixTable::LocalCursor(std::string_view operation) {
  return DataCursor()->RequireLocal(operation);
}

std::unique_ptr<TDatasetCursor> TTavrixTable::CreateEngineCursor() {
  if (table_name_.empty()) Error("Missing table name");
  // Marking the definitions stale makes each open read them afresh from the new cursor, even if
  // they were read while the table was closed.
  index_defs_.SetUpdated(false);
  std::unique_ptr<TDatasetCursor> cursor = OpenTableCursor(exclusive_, read_only_);
  read_only_ = cursor->ReadOnly();
  // The definitions come from this cursor: a second one could not open an exclusive table.
  UpdateIndexDefs(cursor.get());
  // ResolveIndex calls UpdateIndexDefs itself, but the list has just been marked current, so that
  // call returns at once and opens nothing. If the lookup throws, the unique_ptr releases the new
  // cursor.
  const std::string index = ResolveIndex(index_text_, by_fields_);
  if (!index.empty()) cursor->SetIndexName(index);
  return cursor;
}

void TTavrixTable::ReapplyIndex() {
  // After opening, the master's range (without moving).
  if (MasterLinked()) ApplyMasterRange();
}

std::string TTavrixTable::ResolveIndex(const std::string& text, bool by_fields) {
  if (text.empty()) return {};
  // A name is passed on unchecked; a field list is looked up in the definitions and may fail
  // there.
  if (!by_fields) return text;
  UpdateIndexDefs();
  return index_defs_.FindIndexForFields(text).Name();
}

void TTavrixTable::SelectIndex(std::string_view text, bool by_fields) {
  const std::string value(text);
  // On a closed table the choice is just recorded. It is resolved in CreateEngineCursor, so a
  // wrong name or field list shows up at the next open, not here.
  if (!Active()) {
    index_text_ = value;
    by_fields_ = by_fields;
    return;
  }
  CheckBrowseMode();
  if (value == index_text_ && by_fields == by_fields_) return;
  const std::string index = ResolveIndex(value, by_fields);
  // A name the table lacks is refused by the cursor before the range is touched.
  if (DataCursor()->FindIndexNumber(index) < 0) DataCursor()->SetIndexName(index);
  // The selection is recorded after the switch, so a failure up to this point leaves IndexName and
  // IndexFieldNames describing the index still in force. The master's range is then set again,
  // because its values belong to the leading key fields of whichever index is current.
  SwitchToIndex(index);
  index_text_ = value;
  by_fields_ = by_fields;
  if (MasterLinked()) ApplyMasterRange();
  // The cursor stands on the same record in the new order.
  Resync(0);
}

void TTavrixTable::UpdateIndexDefs() { UpdateIndexDefs(DataCursor()); }

void TTavrixTable::UpdateIndexDefs(TDatasetCursor* cursor) {
  if (index_defs_.Updated()) return;
  // Declared before the temporary cursor so that it is destroyed after it: the database use
  // outlasts the cursor even when an exception leaves the function.
  TDatabaseUse use(*this, kUseIndexDefs);
  std::unique_ptr<TDatasetCursor> temporary;
  if (cursor == nullptr) {
    if (table_name_.empty()) Error("Missing table name");
    temporary = OpenTableCursor(false, false);
    cursor = temporary.get();
  }
  TFromEngine reading(defs_from_engine_);
  index_defs_.Clear();
  // The bound is inclusive because definition 0 is the primary and GetIndexCount leaves it out:
  // with a count of 2, definitions 0, 1 and 2 are read.
  for (int i = 0; i <= cursor->GetIndexCount(); ++i)
    AddIndexDef(index_defs_, *cursor, cursor->GetIndexDefinition(static_cast<uint8_t>(i)), i == 0);
  // Set once the whole list is in. If reading throws halfway, the list stays out of date and the
  // next call starts over from Clear.
  index_defs_.SetUpdated(true);
  if (temporary) temporary->Close();
}

void TTavrixTable::InternalInitFieldDefs() {
  if (DataCursor() != nullptr) {
    TTavrixDBDataSet::InternalInitFieldDefs();
    return;
  }
  TDatabaseUse use(*this, kUseFieldDefs);
  if (table_name_.empty()) Error("Missing table name");
  std::unique_ptr<TDatasetCursor> cursor = OpenTableCursor(false, false);
  // The base class reads through the dataset's cursor, so the local one is lent to it for the
  // call. The unique_ptr keeps ownership, and the pointer must be taken back on both the normal
  // and the throwing path, or the dataset would hold a dangling cursor and seem to have one open.
  SetCursor(cursor.get());
  try {
    TTavrixDBDataSet::InternalInitFieldDefs();
  } catch (...) {
    SetCursor(nullptr);
    throw;
  }
  SetCursor(nullptr);
}

void TTavrixTable::ClearFieldDefs() {
  TTavrixDBDataSet::ClearFieldDefs();
  // The attribute list is emptied together with the base list; the flag keeps this from counting
  // as an edit.
  TFromEngine clearing(defs_from_engine_);
  table_field_defs_.Clear();
}

void TTavrixTable::AddFieldDefFromEngine(int field_no, const TEngineFieldAttributes& a) {
  TTavrixDBDataSet::AddFieldDefFromEngine(field_no, a);
  // A field of unknown type is still passed to the base class above, but gets no entry in the
  // table's own list.
  if (a.DataType == TFieldType::ftUnknown) return;
  TFromEngine reading(defs_from_engine_);
  table_field_defs_.Add(field_no, a.Name, a.DataType, a.Size, a.Required, a.DefaultValue, a.MinValue, a.MaxValue,
                        a.Description, a.CharCase, a.Compression);
}

void TTavrixTable::GetDetailLinkFields(std::vector<std::string>& master, std::vector<std::string>& detail) {
  master = SplitFieldNames(MasterFields());
  detail.clear();
  UpdateIndexDefs();
  const TIndexDef* index = nullptr;
  if (!IndexName().empty()) {
    index = &index_defs_.Find(IndexName());
  } else {
    for (int i = 0; i < index_defs_.Count() && index == nullptr; ++i) {
      const TIndexDef& def = index_defs_[i];
      // Without a selection the first primary is taken. A field list must equal the whole
      // definition: "A;B" does not match an index on "A;B;C". If nothing matches, `detail` stays
      // empty.
      if (IndexFieldNames().empty() ? (def.Options() & ixPrimary) != 0 : def.Fields() == IndexFieldNames())
        index = &def;
    }
  }
  if (index != nullptr) detail = SplitFieldNames(index->Fields());
}

namespace {

bool AllFieldsExist(const TDataSet& dataset, const TIndexDef& index) {
  // Without this test an index with no fields would pass the loop and count as usable.
  if (index.Fields().empty()) return false;
  for (const std::string& name : SplitFieldNames(index.Fields()))
    if (dataset.FindField(name) == nullptr) return false;
  return true;
}

}  // namespace

const TIndexDef* TTavrixTable::PSGetDefaultOrder() {
  UpdateIndexDefs();
  const TIndexDef* chosen = nullptr;
  if (!IndexName().empty())
    chosen = index_defs_.FindOrNull(IndexName());
  else if (!IndexFieldNames().empty())
    chosen = index_defs_.GetIndexForFields(IndexFieldNames(), false);
  if (chosen != nullptr && AllFieldsExist(*this, *chosen)) return chosen;
  // The option is the outer loop, so a primary anywhere in the list wins over a unique index
  // standing before it. The pointer returned refers into index_defs_ and should not be kept across
  // a re-read.
  for (const TIndexOption option : {ixPrimary, ixUnique})
    for (int i = 0; i < index_defs_.Count(); ++i)
      if ((index_defs_[i].Options() & option) != 0 && AllFieldsExist(*this, index_defs_[i])) return &index_defs_[i];
  return nullptr;
}

std::string TTavrixTable::PSGetKeyFields() {
  if (table_name_.empty()) return {};
  UpdateIndexDefs();
  for (int i = 0; i < index_defs_.Count(); ++i)
    if ((index_defs_[i].Options() & ixUnique) != 0 && AllFieldsExist(*this, index_defs_[i]))
      return index_defs_[i].Fields();
  return {};
}

void TTavrixTable::PSSetParams(const std::vector<TPSParam>& params) {
  if (params.empty()) {
    if (Active()) CancelRange();
  } else {
    Open();
    // Start and end receive the same values, which narrows the range to records equal to them. One
    // unnamed parameter of 5 puts 5 in the first key field of both buffers.
    for (const TKeyKind kind : {kkRangeStart, kkRangeEnd}) {
      SetKeyBuffer(kind, true);
      for (size_t i = 0; i < params.size(); ++i) {
        // The position counts named parameters too: after one named parameter, an unnamed one goes
        // to key field 1, not 0.
        TField& field = params[i].Name.empty() ? GetIndexField(static_cast<int>(i)) : FieldByName(params[i].Name);
        field.SetValue(params[i].Value);
      }
      Post();
    }
    ApplyRange();
  }
  if (Active()) First();
}

bool TTavrixTable::ApplyMasterRange() {
  SetLinkRange(master_link_.Fields());
  return ApplyRange();
}

void TTavrixTable::MasterChanged() {
  CheckBrowseMode();
  // The detail moves to its first record just when the range changed, so a master event that
  // leaves the link values alone keeps the detail's position.
  if (ApplyMasterRange()) First();
}

void TTavrixTable::MasterDisabled() {
  CheckBrowseMode();
  // The cursor is first brought to the dataset's current record, so that after the range is
  // dropped Resync reads around that same record.
  UpdateCursorPos();
  if (CancelRange()) Resync(0);
}

void TTavrixTable::DoOnNewRecord() {
  if (MasterLinked()) {
    const std::vector<TField*>& master = master_link_.Fields();
    // Master field i fills key field i, the same pairing by position the range uses. This runs
    // before the base method, which therefore finds the link values already set.
    for (size_t i = 0; i < master.size(); ++i) GetIndexField(static_cast<int>(i)).SetValue(master[i]->Value());
  }
  TTavrixDBDataSet::DoOnNewRecord();
}

void TTavrixTable::SaveFilterAndRange() {
  TTavrixDBDataSet::SaveFilterAndRange();
  saved_master_source_ = master_link_.DataSource();
  saved_master_fields_ = master_link_.FieldNames();
  master_link_.SetDataSource(nullptr);
}

bool TTavrixTable::RestoreFilterAndRange() {
  // Field names go back before the source, so the link is complete by the time the source is
  // attached, and the base restores filter and range last.
  master_link_.SetFieldNames(saved_master_fields_);
  master_link_.SetDataSource(saved_master_source_);
  saved_master_source_ = nullptr;
  saved_master_fields_.clear();
  return TTavrixDBDataSet::RestoreFilterAndRange();
}

}  // namespace tavrix
