// Controls bound to one field of a dataset (see field_control.h for the shared behaviour):
// a line edit, a check box, a combo box of fixed texts, a lookup combo box over a list
// dataset, a date edit and a memo. Texts are converted between the engine's Windows-1254 and
// Qt at the control.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <string>

#include "app/data/field_control.h"

namespace tavrix {

class TDataSet;

// Shows the field's display text, and its edit text while the dataset edits; writes on Enter
// or when the focus leaves; Esc brings the field's value back. A text field takes no more
// characters than it stores.
class TDBLineEdit : public QLineEdit, public TFieldControl {
 public:
  explicit TDBLineEdit(QWidget* parent = nullptr);

 protected:
  void ShowValue(const TField* field) override;
  void WriteValue(TField& field) override;
  void SetControlReadOnly(bool on) override { setReadOnly(on); }
};

// A boolean field, or a text field whose values for checked and unchecked are given
// ("E"/"H" and the like); a click writes at once.
class TDBCheckBox : public QCheckBox, public TFieldControl {
 public:
  explicit TDBCheckBox(QWidget* parent = nullptr);
  // Texts a non-boolean field holds for the two states (Windows-1254).
  std::string ValueChecked = "True";
  std::string ValueUnchecked = "False";

 protected:
  void ShowValue(const TField* field) override;
  void WriteValue(TField& field) override;
  void SetControlReadOnly(bool on) override;
};

// A choice among fixed texts (the items); choosing one writes it at once. A value that is
// not among the items shows as no choice.
class TDBComboBox : public QComboBox, public TFieldControl {
 public:
  explicit TDBComboBox(QWidget* parent = nullptr);

 protected:
  void ShowValue(const TField* field) override;
  void WriteValue(TField& field) override;
  void SetControlReadOnly(bool on) override { setEnabled(!on); }
};

// A choice among the records of a list dataset: it shows ListField and writes KeyField's
// value into the field. The list is read when the list dataset is given or ReloadList is
// called (it is meant for code tables).
class TDBLookupComboBox : public QComboBox, public TFieldControl {
 public:
  explicit TDBLookupComboBox(QWidget* parent = nullptr);
  void SetList(TDataSet* list, const std::string& key_field, const std::string& list_field);
  void ReloadList();

 protected:
  void ShowValue(const TField* field) override;
  void WriteValue(TField& field) override;
  void SetControlReadOnly(bool on) override { setEnabled(!on); }

 private:
  TDataSet* list_ = nullptr;
  std::string key_field_, list_field_;
};

// A date field; a field without a value shows empty (the minimum date); writes when the
// focus leaves or on Enter.
class TDBDateEdit : public QDateEdit, public TFieldControl {
 public:
  explicit TDBDateEdit(QWidget* parent = nullptr);

 protected:
  void ShowValue(const TField* field) override;
  void WriteValue(TField& field) override;
  void SetControlReadOnly(bool on) override { setReadOnly(on); }
};

// A memo field's text; writes when the focus leaves or the dataset posts; Esc brings the
// field's text back.
class TDBMemo : public QPlainTextEdit, public TFieldControl {
 public:
  explicit TDBMemo(QWidget* parent = nullptr);

 protected:
  void ShowValue(const TField* field) override;
  void WriteValue(TField& field) override;
  void SetControlReadOnly(bool on) override { setReadOnly(on); }
};

}  // namespace tavrix
