// Temporary states: field access reads and writes the buffer each state names; calculated
// fields are computed once per fetched record and cleared with the calculated-fields part.
#include <gtest/gtest.h>

#include "engine/dataset/base/data_source.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/dataset/base/tests/vector_dataset.h"

namespace tavrix::testing {
namespace {

class States : public ::testing::Test {
 protected:
  void SetUp() override {
    data.SetName("Stok");
    for (int i = 1; i <= 25; ++i) data.AddRow({TVariant(i), TVariant("item " + std::to_string(i)), TVariant(i * 1.5)});
    // A persistent data field per column and one calculated field.
    id.SetFieldName("ID");
    id.SetDataSet(&data);
    name.SetFieldName("NAME");
    name.SetSize(20);
    name.SetDataSet(&data);
    price.SetFieldName("PRICE");
    price.SetDataSet(&data);
    doubled.SetFieldName("DOUBLED");
    doubled.SetFieldKind(TFieldKind::fkCalculated);
    doubled.SetDataSet(&data);
    data.OnCalcFields = [this](TDataSet& ds) {
      ++calculations;
      EXPECT_EQ(ds.State(), TDataSetState::dsCalcFields);
      doubled.SetAsFloat(price.AsFloat() * 2);
    };
    source.SetDataSet(&data);
    grid.SetDataSource(&source);
    grid.SetBufferCount(10);
    data.Open();
  }
  void TearDown() override { data.Close(); }

  TVectorDataSet data{{{"ID", TFieldType::ftInteger}, {"NAME", TFieldType::ftString, 20}, {"PRICE", TFieldType::ftFloat}}};
  TIntegerField id;
  TStringField name;
  TFloatField price;
  TFloatField doubled;
  TDataSource source;
  TDataLink grid;
  int calculations = 0;
};

TEST_F(States, OldValueReadsTheUnchangedRecordWhileEditing) {
  data.Edit();
  name.SetAsString("renamed");
  EXPECT_EQ(name.AsString(), "renamed");
  EXPECT_EQ(name.NewValue().AsString(), "renamed");
  EXPECT_EQ(name.OldValue().AsString(), "item 1");
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);  // the temporary state is gone again
  data.Post();
  // A new record has no old values.
  data.Append();
  EXPECT_TRUE(name.OldValue().IsNull());
  EXPECT_TRUE(id.OldValue().IsNull());
  data.Cancel();
  // Calculated fields have no old value, and old values cannot be written.
  EXPECT_TRUE(doubled.OldValue().IsNull());
  data.Edit();
  try {
    data.SetStateFieldValue(TDataSetState::dsOldValue, name, TVariant("x"));
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Stok: Field 'NAME' cannot be modified");
  }
  data.Cancel();
}

TEST_F(States, TheCalcFieldsStateWritesTheCalculationArea) {
  EXPECT_DOUBLE_EQ(doubled.AsFloat(), 3.0);
  data.Next();
  EXPECT_DOUBLE_EQ(doubled.AsFloat(), 6.0);
  // Each ring buffer keeps its own calculated values.
  grid.SetActiveRecord(4);
  EXPECT_DOUBLE_EQ(doubled.AsFloat(), 15.0);
  grid.SetActiveRecord(1);
  // A data field cannot be written while calculating.
  data.OnCalcFields = [this](TDataSet&) { price.SetAsFloat(0); };
  EXPECT_THROW(data.Refresh(), EDatabaseError);
  data.OnCalcFields = nullptr;
  // Outside the calculation a calculated field is written only where a state allows it.
  EXPECT_THROW(doubled.SetAsFloat(1), EDatabaseError);
}

TEST_F(States, CalculatedFieldsAreComputedOncePerFetchedRecord) {
  calculations = 0;
  data.Close();
  data.Open();
  EXPECT_EQ(calculations, 10);  // one per record the ring holds
  for (int i = 0; i < 9; ++i) data.Next();
  EXPECT_EQ(calculations, 10);  // moving inside the ring fetches nothing
  data.Next();
  EXPECT_EQ(calculations, 11);  // one new record scrolled in
  EXPECT_EQ(id.AsInteger(), 11);
  data.Edit();
  price.SetAsFloat(100);  // an edit recalculates the edited record
  EXPECT_EQ(calculations, 13);  // once on Edit, once for the change
  EXPECT_DOUBLE_EQ(doubled.AsFloat(), 200.0);
  data.Cancel();
  EXPECT_DOUBLE_EQ(doubled.AsFloat(), 33.0);
}

TEST_F(States, ClearCalcFieldsLeavesEveryCalculatedFieldNull) {
  ASSERT_FALSE(doubled.IsNull());
  data.ClearActiveCalcFields();
  EXPECT_TRUE(doubled.IsNull());
  EXPECT_TRUE(doubled.Value().IsNull());
  EXPECT_FALSE(price.IsNull());  // data fields are not touched
}

TEST_F(States, TheSetKeyStateWritesTheKeyBuffer) {
  data.EditKey();
  EXPECT_EQ(data.State(), TDataSetState::dsSetKey);
  id.SetAsInteger(99);
  EXPECT_EQ(id.AsInteger(), 99);  // read back from the key buffer
  try {
    name.SetAsString("x");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Stok: Field 'NAME' is not in the current index");
  }
  data.Post();  // keeps the key
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(id.AsInteger(), 1);  // the record itself never changed
  EXPECT_EQ(data.KeyValue("ID").AsInteger(), 99);
  data.EditKey();
  id.SetAsInteger(5);
  data.Cancel();  // restores the key as it was
  EXPECT_EQ(data.KeyValue("ID").AsInteger(), 99);
  EXPECT_EQ(data.RowValue(0, "ID").AsInteger(), 1);
}

TEST_F(States, TheFilterStateReadsTheCandidateRecord) {
  std::vector<int> seen;
  data.SetOnFilterRecord([&](TDataSet& ds, bool& accept) {
    EXPECT_EQ(ds.State(), TDataSetState::dsFilter);
    seen.push_back(id.AsInteger());
    accept = id.AsInteger() % 5 == 0;
  });
  data.SetFiltered(true);
  EXPECT_EQ(seen.size(), 25u);
  EXPECT_EQ(data.RecordCount(), 5);
  EXPECT_EQ(id.AsInteger(), 5);
  data.Last();
  EXPECT_EQ(id.AsInteger(), 25);
  // A handler that raises reports through the exception hook and lets the record pass.
  int reported = 0;
  auto previous = SetExceptionHandler([&](TComponent*, std::exception_ptr) { ++reported; });
  data.SetOnFilterRecord([](TDataSet&, bool&) { throw EDatabaseError("broken"); });
  SetExceptionHandler(previous);
  EXPECT_EQ(reported, 25);
  EXPECT_EQ(data.RecordCount(), 25);
  data.SetFiltered(false);
}

TEST_F(States, StatesWithoutABufferReadNothing) {
  EXPECT_TRUE(id.CurValue().IsNull());  // no current-value buffer in this dataset
  data.Edit();
  EXPECT_TRUE(id.CurValue().IsNull());
  data.Cancel();
  EXPECT_FALSE(id.IsNull());
}

TEST_F(States, LookupFieldsFetchFromTheirDatasetPerRecord) {
  data.Close();
  TVectorDataSet groups{{{"CODE", TFieldType::ftInteger}, {"TITLE", TFieldType::ftString, 20}}};
  groups.AddRow({TVariant(1), TVariant("one")});
  groups.AddRow({TVariant(2), TVariant("two")});
  groups.Open();
  TStringField title;
  title.SetFieldName("GROUPTITLE");
  title.SetFieldKind(TFieldKind::fkLookup);
  title.SetLookupDataSet(&groups);
  title.SetKeyFields("ID");
  title.SetLookupKeyFields("CODE");
  title.SetLookupResultField("TITLE");
  title.SetDataSet(&data);
  data.OnCalcFields = nullptr;
  data.Open();
  EXPECT_EQ(title.AsString(), "one");
  data.Next();
  EXPECT_EQ(title.AsString(), "two");
  data.Next();
  EXPECT_TRUE(title.IsNull());  // no group has CODE 3
  EXPECT_EQ(groups.FieldByName("CODE").AsInteger(), 1);  // looking up never moved it
  EXPECT_TRUE(groups.Lookup("CODE", TVariant(9), "TITLE").IsNull());
  EXPECT_EQ(groups.Lookup("CODE", TVariant(2), "CODE;TITLE"), TVariant::Array({TVariant(2), TVariant("two")}));
  data.Close();
}

}  // namespace
}  // namespace tavrix::testing
