// TDataSetModel: a Qt table model that is a data link over any dataset. Columns are the
// dataset's visible fields (label, alignment, display text); row r is the record numbered
// r + 1. Rows are read on demand in blocks through the dataset's own navigation (a block
// starts at the first row a view asks for and holds BlockSize records), so a view that shows
// twenty rows of a million-record table reads about twenty records; the current record is
// restored after each block, with the controls disabled. Read rows are kept up to a limit.
//
// Edits (setData) make the row current, put the dataset into edit, write the field and post;
// a failure (a record locked by another program, a refused value) cancels the edit, leaves
// the value as it was and is reported by errorOccurred with the engine's message. The
// dataset's own events drive the model's signals: a changed record count resets the model,
// posted changes and a refresh send dataChanged, a field edited in the current record sends
// dataChanged for its row, and moves send currentRowChanged.
//
// All-records mode reads every record once and keeps them (for sorting in the view); a
// change seen in the current record, or in the record count, reads them all again, and
// Reload does so on demand (after a refresh). One thread, the GUI's.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/dataset/base/data_source.h"

namespace tavrix {

class TDataSet;
class TField;

class TDataSetModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TDataSetModel(QObject* parent = nullptr);
  ~TDataSetModel() override;
  TDataSetModel(const TDataSetModel&) = delete;
  TDataSetModel& operator=(const TDataSetModel&) = delete;

  // The source whose dataset the model shows; the source must outlive the model or be set
  // back to nullptr first.
  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const;
  TDataSet* DataSet() const;

  TField* FieldOfColumn(int column) const;
  // The column showing `field`, or -1.
  int ColumnOfField(const TField* field) const;
  // The row of the dataset's current record, -1 when there is none.
  int CurrentRow() const;
  // Makes the record of `row` current (posting a pending edit first, as moving does).
  void MoveToRow(int row);

  // Records read per block (at least 1); a grid sets it to the rows it shows.
  int BlockSize() const { return block_size_; }
  void SetBlockSize(int size);
  // Rows kept read at most (other than in all-records mode).
  int CacheLimit() const { return cache_limit_; }
  void SetCacheLimit(int rows) { cache_limit_ = rows < 1 ? 1 : rows; }
  bool AllRecords() const { return all_records_; }
  void SetAllRecords(bool on);
  // Forgets the rows read and asks the views to show them again.
  void Reload();
  // Refreshes the dataset (posting a pending edit first) and reads the rows again: in
  // all-records mode what other programs changed shows only this way.
  void RefreshData();
  // The message of the last failed edit.
  const QString& LastError() const { return last_error_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  // Appends `count` records with their fields' defaults, each posted at once; each lands
  // where the index puts it (not necessarily at `row`) and becomes current.
  bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
  // Deletes the records of the rows.
  bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

 signals:
  void currentRowChanged(int row);
  void editingChanged(bool editing);
  void errorOccurred(const QString& message);

 private:
  class Link;
  friend class Link;
  struct Cell {
    QString display;
    QString edit;
    QVariant check;  // a boolean field's check state
    bool null = true;
  };
  using Row = std::vector<Cell>;

  // Data-link events.
  void LinkActiveChanged();
  void LinkDataSetChanged();
  void LinkRecordChanged(TField* field);
  void LinkScrolled();
  void LinkEditingChanged();

  void RebuildColumns();
  int DataSetRowCount() const;
  Row ReadCurrentRow() const;
  // Reads rows from `row` on into the cache; false when the dataset cannot move now.
  bool FetchFrom(int row) const;
  void TrimCache(int around) const;
  const Row* CachedRow(int row) const;
  static bool SameRow(const Row& a, const Row& b);
  void EmitAllChanged();
  // Tells the views of the record just posted as new and current.
  void AnnounceInsertedRow();
  void Fail(const std::exception& error);
  bool Editable() const;

  std::unique_ptr<Link> link_;
  std::vector<TField*> columns_;
  int row_count_ = 0;
  int block_size_ = 32;
  int cache_limit_ = 4096;
  bool all_records_ = false;
  // Set while the model itself moves or changes the dataset: its events are the model's own.
  mutable bool busy_ = false;
  mutable std::unordered_map<int, Row> cache_;
  QString last_error_;
};

}  // namespace tavrix
