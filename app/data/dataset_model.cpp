/*
 * Turns a dataset, which has a single current record, into rows that Qt views can ask for in any
 * order. Requests come in through data, which looks in cache_ and on a miss has FetchFrom walk the
 * dataset and return to the record it left. Events come the other way through Link and become
 * resets, dataChanged and currentRowChanged. The model's own moves and edits would raise the same
 * events, so they run with busy_ set, which silences the handlers, and the model emits the signals
 * itself afterwards. row_count_ and the keys of cache_ must agree with what the views have been
 * told whenever a signal goes out.
 */
#include "app/data/dataset_model.h"

#include <algorithm>
#include <exception>

#include "app/data/field_text.h"
#include "engine/dataset/base/dataset.h"
#include "engine/dataset/base/field.h"

namespace tavrix {

// Passes the data link's protected events on to the model's private handlers, which it may call as
// a nested friend class.
class TDataSetModel::Link : public TDataLink {
 public:
  explicit Link(TDataSetModel& model) : model_(model) {}

 protected:
  void ActiveChanged() override { model_.LinkActiveChanged(); }
  void DataSetChanged() override { model_.LinkDataSetChanged(); }
  void DataSetScrolled(int) override { model_.LinkScrolled(); }
  // A new layout may change which fields are visible, and columns_ holds plain pointers to them,
  // so the columns are built again as for an opened dataset.
  void LayoutChanged() override { model_.LinkActiveChanged(); }
  void RecordChanged(TField* field) override { model_.LinkRecordChanged(field); }
  void EditingChanged() override { model_.LinkEditingChanged(); }

 private:
  TDataSetModel& model_;
};

namespace {

// Sets a flag for a scope.
class TBusy {
 public:
  // The earlier value is kept and put back, so an inner scope that ends within an outer one leaves
  // the flag set.
  explicit TBusy(bool& flag) : flag_(flag), saved_(flag) { flag_ = true; }
  ~TBusy() { flag_ = saved_; }
  TBusy(const TBusy&) = delete;
  TBusy& operator=(const TBusy&) = delete;

 private:
  bool& flag_;
  bool saved_;
};

// Moves `dataset` to the record shown in `row`.
void GoToRow(TDataSet& dataset, int row) {
  // Record numbers start at 1, so row 4 is record 5. Without record numbers the row is reached by
  // stepping 4 records on from the first, which takes longer the further down it lies.
  if (dataset.IsSequenced()) {
    dataset.SetRecNo(row + 1);
  } else {
    dataset.First();
    dataset.MoveBy(row);
  }
}

}  // namespace

TDataSetModel::TDataSetModel(QObject* parent) : QAbstractTableModel(parent), link_(std::make_unique<Link>(*this)) {}

TDataSetModel::~TDataSetModel() {
  // Detaching can raise a link event; the flag keeps the handlers from resetting a model that is
  // being destroyed.
  TBusy busy(busy_);
  link_->SetDataSource(nullptr);
}

void TDataSetModel::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  // Called directly, so the columns and the count are right whether or not the link raises an
  // event of its own.
  LinkActiveChanged();
}

TDataSource* TDataSetModel::DataSource() const { return link_->DataSource(); }

// A closed dataset counts as none, so the callers need only the null check.
TDataSet* TDataSetModel::DataSet() const { return link_->Active() ? link_->DataSet() : nullptr; }

TField* TDataSetModel::FieldOfColumn(int column) const {
  return column >= 0 && column < static_cast<int>(columns_.size()) ? columns_[size_t(column)] : nullptr;
}

int TDataSetModel::ColumnOfField(const TField* field) const {
  const auto it = std::find(columns_.begin(), columns_.end(), field);
  return it == columns_.end() ? -1 : static_cast<int>(it - columns_.begin());
}

int TDataSetModel::CurrentRow() const {
  TDataSet* dataset = DataSet();
  // A record being inserted has no row yet, and an unsequenced dataset has no number to derive one
  // from.
  if (dataset == nullptr || dataset->IsEmpty() || dataset->State() == TDataSetState::dsInsert ||
      !dataset->IsSequenced())
    return -1;
  const int row = dataset->RecNo() - 1;
  // The dataset may already hold more records than the views were told of; a number past
  // row_count_ is no row for them.
  return row >= 0 && row < row_count_ ? row : -1;
}

void TDataSetModel::MoveToRow(int row) {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr || row < 0 || row >= row_count_) return;
  try {
    TBusy busy(busy_);
    GoToRow(*dataset, row);
  } catch (const std::exception& error) {
    Fail(error);
  }
  // Sent after a failure too, so that a view which has already moved its own cursor can go back.
  emit currentRowChanged(CurrentRow());
}

void TDataSetModel::SetBlockSize(int size) { block_size_ = std::max(size, 1); }

void TDataSetModel::SetAllRecords(bool on) {
  all_records_ = on;
  Reload();
}

void TDataSetModel::Reload() {
  beginResetModel();
  cache_.clear();
  // The count changes only between beginResetModel and endResetModel, as Qt requires of a model
  // that replaces its rows.
  row_count_ = DataSetRowCount();
  endResetModel();
  // FetchFrom stops at rows already read: if a view asked for row 5 during the reset, rows from 5
  // on are cached and this reads only 0 to 4.
  if (all_records_ && row_count_ > 0) FetchFrom(0);
}

void TDataSetModel::RefreshData() {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr) return;
  try {
    TBusy busy(busy_);
    dataset->Refresh();
  } catch (const std::exception& error) {
    Fail(error);
  }
  Reload();
  emit currentRowChanged(CurrentRow());
}

// --- Data-link events

void TDataSetModel::LinkActiveChanged() {
  // While the model is at work itself, the operation that set the flag does the signalling once it
  // is done.
  if (busy_) return;
  beginResetModel();
  cache_.clear();
  RebuildColumns();
  row_count_ = DataSetRowCount();
  endResetModel();
  emit currentRowChanged(CurrentRow());
}

void TDataSetModel::LinkDataSetChanged() {
  if (busy_) return;
  TDataSet* dataset = DataSet();
  if (dataset != nullptr && dataset->State() != TDataSetState::dsBrowse) {
    // No other record can be read while one is edited: the rows read stay until it ends.
    const int row = CurrentRow();
    if (row >= 0 && !columns_.empty()) emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    emit currentRowChanged(row);
    return;
  }
  const int count = DataSetRowCount();
  if (count != row_count_) {
    Reload();
  } else if (all_records_) {
    // The records read stay while the current one is as they show it (a move); a change
    // reads them all again.
    const int row = CurrentRow();
    const Row* cached = row < 0 ? nullptr : CachedRow(row);
    // Without a current row, or with one not yet read, there is nothing to compare, so all the
    // records are read again.
    if (cached == nullptr || !SameRow(*cached, ReadCurrentRow())) Reload();
  } else {
    // The same count says nothing about which record changed, so the whole cache goes and the
    // views ask again for what they show.
    cache_.clear();
    EmitAllChanged();
  }
  emit currentRowChanged(CurrentRow());
}

void TDataSetModel::LinkRecordChanged(TField* field) {
  if (busy_) return;
  const int row = CurrentRow();
  if (row < 0) return;
  // The cached copy is out of date; the next data call reads the record afresh. A null field, or
  // one without a column, stands for the whole row.
  cache_.erase(row);
  const int column = field == nullptr ? -1 : ColumnOfField(field);
  if (column >= 0)
    emit dataChanged(index(row, column), index(row, column));
  else if (!columns_.empty())
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TDataSetModel::LinkScrolled() {
  if (!busy_) emit currentRowChanged(CurrentRow());
}

void TDataSetModel::LinkEditingChanged() {
  if (!busy_) emit editingChanged(link_->Editing());
}

// --- Reading rows

void TDataSetModel::RebuildColumns() {
  columns_.clear();
  TDataSet* dataset = DataSet();
  if (dataset == nullptr) return;
  for (TField* field : dataset->Fields())
    if (field->Visible()) columns_.push_back(field);
}

int TDataSetModel::DataSetRowCount() const {
  TDataSet* dataset = DataSet();
  if (dataset == nullptr) return 0;
  // A dataset that cannot be counted shows as empty, and the exception does not escape into the
  // view's code.
  try {
    return std::max(dataset->RecordCount(), 0);
  } catch (const std::exception&) {
    return 0;
  }
}

// Reads whatever record the dataset stands on, so the caller must have moved it to the right one
// first.
TDataSetModel::Row TDataSetModel::ReadCurrentRow() const {
  Row row;
  row.reserve(columns_.size());
  for (TField* field : columns_) {
    Cell cell;
    cell.null = field->IsNull();
    if (field->DataType() == TFieldType::ftBoolean) {
      // A null boolean shows as partially checked, which sets it apart from false; its text
      // members stay empty.
      cell.check = cell.null ? Qt::PartiallyChecked : (field->AsBoolean() ? Qt::Checked : Qt::Unchecked);
    } else {
      cell.display = FromEngineText(field->DisplayText());
      cell.edit = FromEngineText(field->Text());
    }
    row.push_back(std::move(cell));
  }
  return row;
}

bool TDataSetModel::SameRow(const Row& a, const Row& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].edit != b[i].edit || a[i].display != b[i].display || a[i].check != b[i].check || a[i].null != b[i].null)
      return false;
  return true;
}

// The pointer leads straight into cache_ and holds only until that entry is erased, as a reload, a
// trim or a change event may do.
const TDataSetModel::Row* TDataSetModel::CachedRow(int row) const {
  const auto it = cache_.find(row);
  return it == cache_.end() ? nullptr : &it->second;
}

void TDataSetModel::TrimCache(int around) const {
  // With the limit at 4096 and blocks of 32, trimming starts above 4064 rows. It keeps those
  // within 2048 of `around`: for row 5000, rows 3048 to 7048.
  if (all_records_ || static_cast<int>(cache_.size()) + block_size_ <= cache_limit_) return;
  const int keep = cache_limit_ / 2;
  std::erase_if(cache_, [&](const auto& entry) { return std::abs(entry.first - around) > keep; });
}

bool TDataSetModel::FetchFrom(int row) const {
  TDataSet* dataset = DataSet();
  // Moving away would post an edit under way, so rows are read in browse state only.
  if (dataset == nullptr || dataset->State() != TDataSetState::dsBrowse || row < 0 || row >= row_count_) return false;
  const int count = all_records_ ? row_count_ - row : std::min(block_size_, row_count_ - row);
  // Trimmed before reading, so that none of the rows about to be read is thrown out again.
  TrimCache(row);
  TBusy busy(busy_);
  // Keeps other controls on the dataset from following the walk. EnableControls below must match
  // it, which is why both try blocks swallow their exceptions and do not return early.
  dataset->DisableControls();
  bool read = false;
  TBookmark saved;
  try {
    // Taken before the first move; it stays empty if taking it fails, and nothing is restored
    // then.
    saved = dataset->GetBookmark();
    GoToRow(*dataset, row);
    for (int i = 0; i < count && !dataset->IsEmpty(); ++i) {
      if (i > 0) {
        // A block stops at rows already read: a view asking again reads nothing twice.
        if (cache_.count(row + i) != 0) break;
        // Only from the second record on, since GoToRow already stands on the first. Reaching the
        // end early means the dataset holds fewer records than row_count_ says.
        dataset->Next();
        if (dataset->Eof()) break;
      }
      cache_[row + i] = ReadCurrentRow();
      read = true;
    }
  } catch (const std::exception&) {
    // A record that cannot be read shows empty; the dataset's own error comes with its next use.
  }
  try {
    if (!saved.empty()) dataset->GotoBookmark(saved);
  } catch (const std::exception&) {
    // The current record went away meanwhile: the dataset stands on a neighbour.
  }
  // busy_ is still set here, so a change event raised by enabling the controls does not clear the
  // rows just read.
  dataset->EnableControls();
  return read;
}

// --- Qt's model

int TDataSetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : row_count_; }

int TDataSetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= row_count_ || index.column() >= columnCount()) return {};
  const TField* field = columns_[size_t(index.column())];
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(FieldAlignment(*field));
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::CheckStateRole) return {};
  const bool boolean = field->DataType() == TFieldType::ftBoolean;
  // A boolean field answers only for the check state and the other fields only for text, so a cell
  // never shows both a box and a text.
  if (boolean != (role == Qt::CheckStateRole)) return {};
  TDataSet* dataset = DataSet();
  Row live;
  const Row* row = nullptr;
  if (dataset != nullptr && IsEditState(dataset->State()) && index.row() == CurrentRow()) {
    // The record being edited shows what was typed so far.
    live = ReadCurrentRow();
    row = &live;
  } else {
    row = CachedRow(index.row());
    // One attempt is made; if the row is still missing, as during an edit of another record, the
    // cell shows empty.
    if (row == nullptr && FetchFrom(index.row())) row = CachedRow(index.row());
  }
  if (row == nullptr) return {};
  // The columns are rebuilt only after the cache is cleared, so a cached row has one cell for each
  // column.
  const Cell& cell = (*row)[size_t(index.column())];
  if (role == Qt::CheckStateRole) return cell.check;
  return role == Qt::EditRole ? cell.edit : cell.display;
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal) {
    const TField* field = FieldOfColumn(section);
    if (field == nullptr) return {};
    if (role == Qt::DisplayRole) return FromEngineText(field->DisplayLabel());
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(FieldAlignment(*field));
    return {};
  }
  return QAbstractTableModel::headerData(section, orientation, role);
}

bool TDataSetModel::Editable() const {
  TDataSet* dataset = DataSet();
  return dataset != nullptr && !link_->ReadOnly() && dataset->CanModify();
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  const TField* field = index.isValid() ? FieldOfColumn(index.column()) : nullptr;
  // Only fields of kind fkData take input; the other kinds show their values but stay read-only.
  if (field == nullptr || !Editable() || field->ReadOnly() || field->FieldKind() != TFieldKind::fkData) return flags;
  // The box is toggled in the cell itself, so a boolean gets no text editor.
  if (field->DataType() == TFieldType::ftBoolean) return flags | Qt::ItemIsUserCheckable;
  return flags | Qt::ItemIsEditable;
}

void TDataSetModel::EmitAllChanged() {
  if (row_count_ > 0 && !columns_.empty()) emit dataChanged(index(0, 0), index(row_count_ - 1, columnCount() - 1));
}

void TDataSetModel::Fail(const std::exception& error) {
  last_error_ = ErrorText(error);
  emit errorOccurred(last_error_);
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= row_count_ || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)))
    return false;
  if (role != Qt::EditRole && role != Qt::CheckStateRole) return false;
  TDataSet& dataset = *DataSet();
  TField& field = *columns_[size_t(index.column())];
  // A value for the record already being edited joins that edit, which is neither posted nor
  // cancelled here.
  const bool was_editing = IsEditState(dataset.State()) && CurrentRow() == index.row();
  bool posted = false;
  try {
    TBusy busy(busy_);
    try {
      if (!was_editing) {
        // The record must be current before Edit, which works on whichever one the dataset stands
        // on.
        GoToRow(dataset, index.row());
        dataset.Edit();
      }
      if (role == Qt::CheckStateRole)
        field.SetAsBoolean(value.toInt() == Qt::Checked);
      else
        SetFieldFromText(field, value.toString());
      if (!was_editing) {
        dataset.Post();
        posted = true;
      }
    } catch (...) {
      // The record stays as it was: an edit begun here is given up.
      if (!was_editing && IsEditState(dataset.State())) dataset.Cancel();
      throw;
    }
  } catch (const std::exception& error) {
    // With the cached row gone, the view reads the stored value again and drops the refused one.
    cache_.erase(index.row());
    emit dataChanged(index, index);
    Fail(error);
    return false;
  }
  if (posted) {
    // A changed key may have moved the record.
    cache_.clear();
    EmitAllChanged();
  } else {
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
  }
  emit currentRowChanged(CurrentRow());
  return true;
}

bool TDataSetModel::insertRows(int row, int count, const QModelIndex& parent) {
  // `row` is only checked for range; the record's real place is found after the post.
  if (parent.isValid() || count < 1 || row < 0 || row > row_count_ || !Editable()) return false;
  TDataSet& dataset = *DataSet();
  for (int i = 0; i < count; ++i) {
    try {
      TBusy busy(busy_);
      try {
        // Settles an edit still under way, so that its failure is reported before a new record is
        // begun.
        dataset.CheckBrowseMode();
        dataset.Append();
        dataset.Post();
      } catch (...) {
        if (IsEditState(dataset.State())) dataset.Cancel();
        throw;
      }
    } catch (const std::exception& error) {
      Fail(error);
      // Records posted in earlier rounds stay and have been announced, so false can also mean that
      // some were added.
      return false;
    }
    // Called after the busy scope has closed and once per record, because the next one may land
    // anywhere among the rows.
    AnnounceInsertedRow();
  }
  return true;
}

void TDataSetModel::AnnounceInsertedRow() {
  TDataSet& dataset = *DataSet();
  const int count = DataSetRowCount();
  const int at = dataset.IsSequenced() ? dataset.RecNo() - 1 : -1;
  // Only one record more, at a known place, can be told as an insertion. When the count differs
  // otherwise, for instance because another program added records too, the model is reset.
  if (count != row_count_ + 1 || at < 0 || at > row_count_) {
    Reload();
    emit currentRowChanged(CurrentRow());
    return;
  }
  // The rows around the new one are read under the new numbers and, until the views are
  // told, also kept under the old ones.
  const int old_count = row_count_;
  cache_.clear();
  // FetchFrom reads no further than row_count_, so the new count must stand while the neighbours
  // are read.
  row_count_ = count;
  if (at > 0) FetchFrom(at - 1);
  if (at + 1 < count && CachedRow(at + 1) == nullptr) FetchFrom(at + 1);
  std::unordered_map<int, Row> after = std::move(cache_);
  cache_.clear();
  // With the new record at row 2, row 1 keeps its number, row 3 goes back to 2, and the new row
  // itself is left out.
  for (const auto& [r, values] : after)
    if (r != at) cache_.emplace(r < at ? r : r - 1, values);
  // Views may still ask for rows by the old numbers while beginInsertRows runs, so the old count
  // goes with the renumbered cache.
  row_count_ = old_count;
  beginInsertRows(QModelIndex(), at, at);
  // The rows under their new numbers and the new count come into force together, before
  // endInsertRows lets the views read again.
  cache_ = std::move(after);
  row_count_ = count;
  endInsertRows();
  emit currentRowChanged(CurrentRow());
}

bool TDataSetModel::removeRows(int row, int count, const QModelIndex& parent) {
  if (parent.isValid() || count < 1 || row < 0 || row + count > row_count_ || !Editable()) return false;
  TDataSet& dataset = *DataSet();
  // The rows next to the removed ones stay readable under their old numbers until the
  // views are told.
  for (int r : {row - 1, row + count})
    if (r >= 0 && r < row_count_ && CachedRow(r) == nullptr) FetchFrom(r);
  int deleted = 0;
  try {
    TBusy busy(busy_);
    dataset.CheckBrowseMode();
    // One move is enough: after a Delete the dataset stands on the next record, which is the next
    // one to go.
    GoToRow(dataset, row);
    // The count grows only after a Delete has returned, so it holds the records really gone when
    // one raises.
    for (; deleted < count; ++deleted) dataset.Delete();
  } catch (const std::exception& error) {
    Fail(error);
  }
  if (deleted > 0) {
    // Only the rows really deleted are announced: if the second of three fails, one row goes and
    // the result is false.
    beginRemoveRows(QModelIndex(), row, row + deleted - 1);
    std::unordered_map<int, Row> shifted;
    // Removing rows 4 and 5 leaves row 3 as it is, drops 4 and 5, and turns row 6 into 4.
    for (auto& [r, values] : cache_) {
      if (r < row)
        shifted.emplace(r, std::move(values));
      else if (r >= row + deleted)
        shifted.emplace(r - deleted, std::move(values));
    }
    cache_ = std::move(shifted);
    row_count_ -= deleted;
    endRemoveRows();
    // A count that still differs means that other records came or went as well, so everything is
    // read again.
    if (DataSetRowCount() != row_count_) Reload();
  }
  emit currentRowChanged(CurrentRow());
  return deleted == count;
}

}  // namespace tavrix
