// TDataGrid: the list windows' grid over a dataset, through TDataSetModel. Two modes:
// - grid mode (the default): rows are read page by page as they are shown; a click on a
//   column header sorts by the dataset's index on that column (a table takes the index whose
//   first field it is; "No index for fields" is shown when there is none), and filters are the
//   dataset's own;
// - all-records mode: every record is read once and the grid sorts in memory by any column.
// Columns are as wide as their fields' display widths (in average characters) until the user
// resizes them. The grid's current row follows the dataset's current record and moves it. An edit typed
// into a cell posts through the dataset; a refused edit shows the engine's message and the
// cell keeps its value. With incremental search on, typed characters search the current
// index's first field (else the current column) for the first value beginning with the
// text typed so far; F2 or a double click edits.
#pragma once

#include <QString>
#include <QTableView>
#include <functional>
#include <vector>

#include "app/data/dataset_model.h"

class QSortFilterProxyModel;

namespace tavrix {

class TDataGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TDataGrid(QWidget* parent = nullptr);
  ~TDataGrid() override;

  void SetDataSource(TDataSource* source);
  TDataSetModel& DataModel() { return *model_; }

  bool GridMode() const { return grid_mode_; }
  void SetGridMode(bool on);

  // Sorts by the index on the field of `column` (grid mode) or by the column in memory;
  // false when the dataset has no such index (the message is shown).
  bool SortByColumn(int column, Qt::SortOrder order = Qt::AscendingOrder);
  // How a dataset is put in the order of one field; by default a table takes the index whose
  // first field it is. Raises when it cannot.
  std::function<void(TDataSet& dataset, TField& field)> SortByIndex;

  bool IncrementalSearch() const { return incremental_search_; }
  void SetIncrementalSearch(bool on);
  const QString& SearchText() const { return search_text_; }
  // Makes the first record whose value of `column`'s field begins with `text` (any case)
  // current; false when there is none or `text` is empty.
  bool SearchColumn(int column, const QString& text);

  // The grid row (as the view shows it) of a dataset row, and back.
  int ViewRow(int model_row) const;
  int ModelRow(int view_row) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void FollowDataSet(int model_row);
  // Columns get widths from their fields' display widths when the fields shown change.
  void SizeColumns();
  void ShowIndexSort(int column);
  // The field the incremental search looks in.
  TField* SearchField() const;
  bool Search(TField& field, const QString& text);

  TDataSetModel* model_;
  QSortFilterProxyModel* sorter_;
  bool grid_mode_ = true;
  bool incremental_search_ = false;
  bool following_ = false;
  QString search_text_;
  std::vector<const TField*> sized_fields_;
};

}  // namespace tavrix
