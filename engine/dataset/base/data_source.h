// Data sources and data links: how controls (grids, editors, a master-detail link) follow a
// dataset. A TDataSource connects one dataset to any number of links and reports the
// dataset's state and changes; each TDataLink sees a window of BufferCount records of the
// dataset's ring (a grid's visible rows) and is told of record changes, data-set changes,
// scrolls, layout changes and state changes, each once.
//
// While the dataset's controls are disabled nothing reaches them; EnableControls sends the
// state change (if any) and one data-set change.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dataset/base/component.h"
#include "engine/dataset/base/dataset_types.h"

namespace tavrix {

class TDataSet;
class TDataLink;
class TField;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;

  TDataSet* DataSet() const { return dataset_; }
  // "Circular data links are not allowed" when `dataset` is linked back to this source.
  void SetDataSet(TDataSet* dataset);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  // Controls may put the dataset into edit state by themselves (Edit).
  bool AutoEdit() const { return auto_edit_; }
  void SetAutoEdit(bool on) { auto_edit_ = on; }
  // The dataset's state, or inactive while disabled or without a dataset.
  TDataSetState State() const { return state_; }
  // Puts a browsing dataset into edit state when AutoEdit is on.
  void Edit();
  // Whether `dataset`, through its masters, depends on this source.
  bool IsLinkedTo(const TDataSet* dataset) const;
  int LinkCount() const { return static_cast<int>(links_.size()); }

  std::function<void(TDataSource&)> OnStateChange;
  // Field: the field that changed, or nullptr for a record, data-set, scroll or layout change.
  std::function<void(TDataSource&, TField* field)> OnDataChange;
  std::function<void(TDataSource&)> OnUpdateData;

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataSet;
  friend class TDataLink;

  void DataEvent(TDataEvent event, intptr_t info);
  void UpdateState();
  void SetState(TDataSetState state);
  void AddLink(TDataLink* link);
  void RemoveLink(TDataLink* link);

  TDataSet* dataset_ = nullptr;
  bool enabled_ = true;
  bool auto_edit_ = true;
  TDataSetState state_ = TDataSetState::dsInactive;
  std::vector<TDataLink*> links_;
};

// A link to a data source. Heirs override the notification steps they care about.
class TDataLink {
 public:
  TDataLink() = default;
  virtual ~TDataLink();
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;

  TDataSource* DataSource() const { return source_; }
  void SetDataSource(TDataSource* source);
  TDataSet* DataSet() const;
  // Active while the source is enabled and its dataset open.
  bool Active() const { return active_; }
  // Editing while active and the dataset in edit, insert or set-key state.
  bool Editing() const { return editing_; }
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool on);
  // How many records the link shows; the dataset keeps at least this many buffers.
  int BufferCount() const { return buffer_count_; }
  void SetBufferCount(int count);
  // The current record's position in the link's window, and how many records it holds.
  int ActiveRecord() const;
  void SetActiveRecord(int index);
  int RecordCount() const;
  // The ring position of the window's first record.
  int FirstRecord() const { return first_record_; }
  // Puts the dataset into edit (through the source's AutoEdit); true when editing.
  bool Edit();
  // Asks the link to write its control's pending change (UpdateData), once.
  void UpdateRecord();

 protected:
  virtual void ActiveChanged() {}
  virtual void CheckBrowseMode() {}
  // The whole dataset changed (data-set change); the base calls RecordChanged(nullptr).
  virtual void DataSetChanged() { RecordChanged(nullptr); }
  // The records moved by `distance` rows in the window; the base calls DataSetChanged.
  virtual void DataSetScrolled(int distance);
  virtual void EditingChanged() {}
  virtual void FocusControl(TField* field) { (void)field; }
  // Field layout changed; the base calls DataSetChanged.
  virtual void LayoutChanged() { DataSetChanged(); }
  // The current record (field nullptr) or one field of it changed.
  virtual void RecordChanged(TField* field) { (void)field; }
  // Write the control's pending change into the field.
  virtual void UpdateData() {}

 private:
  friend class TDataSource;
  friend class TDataSet;

  void DataEvent(TDataEvent event, intptr_t info);
  void UpdateState();
  void UpdateRange();
  void AdjustFirstRecord(int delta);

  TDataSource* source_ = nullptr;
  bool active_ = false;
  bool editing_ = false;
  bool read_only_ = false;
  bool updating_ = false;
  int buffer_count_ = 1;
  int first_record_ = 0;
};

// A link to one field, as a single-value editor uses it.
class TFieldDataLink : public TDataLink {
 public:
  TField* Field() const { return field_; }
  const std::string& FieldName() const { return field_name_; }
  void SetFieldName(std::string_view name);
  // The field's value was changed in the control and not yet written.
  bool IsModified() const { return modified_; }
  // Marks the control's value as changed.
  void Modified() { modified_ = true; }
  // Drops the control's change and shows the field's value again.
  void Reset();
  bool CanModify() const;

  std::function<void(TFieldDataLink&)> OnDataChange;
  std::function<void(TFieldDataLink&)> OnEditingChange;
  std::function<void(TFieldDataLink&)> OnUpdateData;
  std::function<void(TFieldDataLink&)> OnActiveChange;

 protected:
  void ActiveChanged() override;
  void EditingChanged() override;
  void LayoutChanged() override;
  void RecordChanged(TField* field) override;
  void UpdateData() override;

 private:
  void UpdateField();

  TField* field_ = nullptr;
  std::string field_name_;
  bool modified_ = false;
};

// A detail dataset's link to its master: it names master fields and tells the detail when
// the master moved or changed them (OnMasterChange) or went away (OnMasterDisable). When the
// master is asked to leave edit mode it asks the detail too.
class TMasterDataLink : public TDataLink {
 public:
  explicit TMasterDataLink(TDataSet* detail) : detail_(detail) {}

  TDataSet* Detail() const { return detail_; }
  const std::string& FieldNames() const { return field_names_; }
  void SetFieldNames(std::string_view names);
  // The master's fields named by FieldNames while active.
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void(TMasterDataLink&)> OnMasterChange;
  std::function<void(TMasterDataLink&)> OnMasterDisable;

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet* detail_;
  std::string field_names_;
  std::vector<TField*> fields_;
};

}  // namespace tavrix
