/*
 * Shows a TDataSetModel in a table view and keeps the view's current row and the dataset's current
 * record in step. The view sits on model_ itself in grid mode and on sorter_ over model_ in
 * all-records mode, so row numbers pass through ViewRow and ModelRow when they cross between view
 * and model. A move of the dataset arrives by currentRowChanged in FollowDataSet; a move by the
 * user leaves by currentChanged to MoveToRow; following_ keeps the first from setting off the
 * second. Typed characters go through keyPressEvent to Search, which moves the dataset with
 * Locate.
 */
#include "app/data/data_grid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <algorithm>
#include <exception>

#include "app/data/field_text.h"
#include "engine/dataset/base/dataset.h"
#include "engine/dataset/base/field.h"
#include "engine/dataset/base_dataset.h"
#include "engine/dataset/cursor_dataset.h"
#include "engine/dataset/table_component.h"

namespace tavrix {

namespace {

// Cell editors hold no more characters than a text field stores.
class TFieldDelegate : public QStyledItemDelegate {
 public:
  TFieldDelegate(TDataGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The sorter reorders rows only, so a column number of the view is also one of the model in
    // both modes.
    const TField* field = grid_.DataModel().FieldOfColumn(index.column());
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (line != nullptr && field != nullptr && field->DataType() == TFieldType::ftString && field->Size() > 0)
      line->setMaxLength(field->Size());
    return editor;
  }

 private:
  TDataGrid& grid_;
};

// In memory, numbers sort as numbers and texts without case.
class TMemorySorter : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
    const QString a = left.data(Qt::EditRole).toString();
    const QString b = right.data(Qt::EditRole).toString();
    bool a_number = false, b_number = false;
    const double x = a.toDouble(&a_number);
    const double y = b.toDouble(&b_number);
    // Both texts must parse as numbers for this: "9" then sorts before "10", while a comparison as
    // texts would put "10" first.
    if (a_number && b_number) return x < y;
    return a.compare(b, Qt::CaseInsensitive) < 0;
  }
};

void SortTableByIndex(TDataSet& dataset, TField& field) {
  auto* table = dynamic_cast<TTavrixTable*>(&dataset);
  // The error ends up in SortByColumn, which shows its message and returns false.
  if (table == nullptr) throw std::runtime_error("No index for fields '" + field.FieldName() + "'");
  table->SetIndexFieldNames(field.FieldName());
}

}  // namespace

TDataGrid::TDataGrid(QWidget* parent)
    : QTableView(parent), model_(new TDataSetModel(this)), sorter_(new TMemorySorter(this)) {
  SortByIndex = SortTableByIndex;
  setModel(model_);
  setItemDelegate(new TFieldDelegate(*this));
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  setSelectionMode(QAbstractItemView::SingleSelection);
  horizontalHeader()->setSectionsClickable(true);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    const bool descending = !grid_mode_ && horizontalHeader()->sortIndicatorSection() == column &&
                            horizontalHeader()->sortIndicatorOrder() == Qt::AscendingOrder;
    SortByColumn(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  });
  connect(model_, &TDataSetModel::currentRowChanged, this, &TDataGrid::FollowDataSet);
  connect(model_, &TDataSetModel::errorOccurred, this, [this](const QString& message) { ShowDataError(this, message); });
  // A reset takes away the view's current index, so it is set again from the dataset's record.
  connect(model_, &QAbstractItemModel::modelReset, this, [this] {
    SizeColumns();
    FollowDataSet(model_->CurrentRow());
  });
}

TDataGrid::~TDataGrid() = default;

void TDataGrid::SetDataSource(TDataSource* source) {
  model_->SetDataSource(source);
  SizeColumns();
  FollowDataSet(model_->CurrentRow());
}

void TDataGrid::SizeColumns() {
  std::vector<const TField*> fields;
  for (int column = 0; column < model_->columnCount(); ++column) fields.push_back(model_->FieldOfColumn(column));
  // The same fields in the same order leave the widths alone, so a reload does not undo widths the
  // user has dragged.
  if (fields == sized_fields_) return;
  sized_fields_ = fields;
  const int unit = std::max(fontMetrics().averageCharWidth(), 1);
  // With 7-pixel characters a display width of 10 gives (10 + 2) * 7 = 84 pixels; a width of 200
  // is cut to 80 and gives 574.
  for (int column = 0; column < static_cast<int>(fields.size()); ++column)
    setColumnWidth(column, (std::clamp(fields[size_t(column)]->DisplayWidth(), 2, 80) + 2) * unit);
}

void TDataGrid::SetGridMode(bool on) {
  if (on == grid_mode_) return;
  grid_mode_ = on;
  horizontalHeader()->setSortIndicatorShown(false);
  if (on) {
    // The view goes back to model_ before the sorter loses its source, so it does not pass through
    // an empty model.
    setModel(model_);
    sorter_->setSourceModel(nullptr);
    model_->SetAllRecords(false);
  } else {
    sorter_->setSourceModel(model_);
    setModel(sorter_);
    // Comes last: its Reload resets the model and reads the records with the sorter already in
    // place to receive them.
    model_->SetAllRecords(true);
  }
  // setModel gives the view a new selection model without a current index, so the row is looked up
  // again.
  FollowDataSet(model_->CurrentRow());
}

int TDataGrid::ViewRow(int model_row) const {
  // A negative row means "no row" and is passed on as it is, in both directions.
  if (grid_mode_ || model_row < 0) return model_row;
  return sorter_->mapFromSource(model_->index(model_row, 0)).row();
}

int TDataGrid::ModelRow(int view_row) const {
  if (grid_mode_ || view_row < 0) return view_row;
  return sorter_->mapToSource(sorter_->index(view_row, 0)).row();
}

// The order counts only in memory; in grid mode the index alone decides it. A column without a
// field returns false with no message.
bool TDataGrid::SortByColumn(int column, Qt::SortOrder order) {
  TField* field = model_->FieldOfColumn(column);
  if (field == nullptr) return false;
  if (!grid_mode_) {
    sorter_->sort(column, order);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(column, order);
    return true;
  }
  try {
    SortByIndex(*field->DataSet(), *field);
  } catch (const std::exception& error) {
    ShowDataError(this, error);
    return false;
  }
  // Reached only when SortByIndex did not raise, so the arrow is not set for a sort that failed.
  ShowIndexSort(column);
  return true;
}

void TDataGrid::ShowIndexSort(int column) {
  horizontalHeader()->setSortIndicatorShown(true);
  horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
}

void TDataGrid::FollowDataSet(int model_row) {
  const int row = ViewRow(model_row);
  // CurrentRow gives -1 for an empty, inserting or unsequenced dataset; the view then keeps the
  // cell it has.
  if (row < 0 || row == currentIndex().row()) return;
  // setCurrentIndex calls currentChanged before it returns; without the flag that call would try
  // to move the dataset again.
  following_ = true;
  const int column = currentIndex().isValid() ? currentIndex().column() : 0;
  setCurrentIndex(model()->index(row, column));
  following_ = false;
}

void TDataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  // A step sideways stays in the same record, so only a change of row reaches the dataset.
  if (following_ || !current.isValid() || current.row() == previous.row()) return;
  const int row = ModelRow(current.row());
  // MoveToRow ends by emitting currentRowChanged even when the move failed, and FollowDataSet then
  // puts the view back on the record the dataset stands on.
  if (row != model_->CurrentRow()) model_->MoveToRow(row);
}

void TDataGrid::resizeEvent(QResizeEvent* event) {
  QTableView::resizeEvent(event);
  // A block is one screen of rows.
  const int height = std::max(verticalHeader()->defaultSectionSize(), 1);
  // A viewport 600 pixels high with 30-pixel rows gives 600 / 30 + 2 = 22 records; the two extra
  // leave room for rows only partly in view.
  model_->SetBlockSize(viewport()->height() / height + 2);
}

void TDataGrid::SetIncrementalSearch(bool on) {
  incremental_search_ = on;
  search_text_.clear();
}

TField* TDataGrid::SearchField() const {
  TDataSet* dataset = model_->DataSet();
  if (dataset == nullptr) return nullptr;
  if (auto* indexed = dynamic_cast<TTavrixDataSet*>(dataset); indexed != nullptr && indexed->IndexFieldCount() > 0) {
    try {
      return &indexed->GetIndexField(0);
    } catch (const std::exception&) {
    }
  }
  // Also reached when GetIndexField raises; without a current cell the first column is searched.
  return model_->FieldOfColumn(currentIndex().isValid() ? currentIndex().column() : 0);
}

bool TDataGrid::Search(TField& field, const QString& text) {
  TDataSet* dataset = field.DataSet();
  std::string bytes;
  if (dataset == nullptr || text.isEmpty() || !ToEngineText(text, bytes)) return false;
  bool found = false;
  try {
    // Locate itself moves the dataset: "ka" stops at a value such as "Kaya". An exception counts
    // as not found, so a failed search shows no message.
    found = dataset->Locate(field.FieldName(), TVariant(bytes), loPartialKey | loCaseInsensitive);
  } catch (const std::exception&) {
    found = false;
  }
  if (found) {
    const int column = model_->ColumnOfField(&field);
    const int row = ViewRow(model_->CurrentRow());
    if (row >= 0) {
      following_ = true;
      // The found field may have no column in the grid; the current column is kept then, or column
      // 0 when there is none.
      setCurrentIndex(model()->index(row, column >= 0 ? column : std::max(currentIndex().column(), 0)));
      following_ = false;
      scrollTo(currentIndex());
    }
  }
  return found;
}

bool TDataGrid::SearchColumn(int column, const QString& text) {
  TField* field = model_->FieldOfColumn(column);
  return field != nullptr && Search(*field, text);
}

void TDataGrid::keyPressEvent(QKeyEvent* event) {
  if (incremental_search_ && state() != QAbstractItemView::EditingState) {
    const QString text = event->text();
    // Shift is let through for capitals; a combination with Ctrl or Alt goes on to the grid's own
    // key handling.
    const bool plain = (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier;
    TField* field = SearchField();
    if (field != nullptr && plain && event->key() == Qt::Key_Backspace) {
      search_text_.chop(1);
      // The shortened text is searched anew; once it is empty the dataset stays where it is.
      if (!search_text_.isEmpty()) Search(*field, search_text_);
      return;
    }
    if (field != nullptr && plain && !text.isEmpty() && text.at(0).isPrint()) {
      // A character that finds nothing is not kept.
      if (Search(*field, search_text_ + text)) search_text_ += text;
      return;
    }
    // An arrow key, for one, ends the text typed so far, and the next character begins a new
    // search.
    search_text_.clear();
  }
  QTableView::keyPressEvent(event);
}

}  // namespace tavrix
