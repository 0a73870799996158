// Data sources and links see every change of their dataset once; disabled controls see
// nothing until EnableControls sends one change.
#include <gtest/gtest.h>

#include "engine/dataset/base/data_source.h"
#include "engine/dataset/base/field.h"
#include "engine/dataset/base/tests/vector_dataset.h"

namespace tavrix::testing {
namespace {

class RecordingLink : public TDataLink {
 public:
  std::vector<std::string> events;

 protected:
  void ActiveChanged() override { events.push_back(Active() ? "active" : "inactive"); }
  void CheckBrowseMode() override { events.push_back("check browse mode"); }
  void DataSetChanged() override { events.push_back("data set changed"); }
  void DataSetScrolled(int distance) override { events.push_back("scrolled " + std::to_string(distance)); }
  void EditingChanged() override { events.push_back(Editing() ? "editing" : "not editing"); }
  void LayoutChanged() override { events.push_back("layout changed"); }
  void RecordChanged(TField* field) override {
    events.push_back(field == nullptr ? "record changed" : "field " + field->FieldName());
  }
  void UpdateData() override { events.push_back("update data"); }
};

class DataLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 25; ++i) data.AddRow({TVariant(i), TVariant("row " + std::to_string(i))});
    source.SetDataSet(&data);
    source.OnDataChange = [this](TDataSource&, TField* field) {
      source_events.push_back(field == nullptr ? "data change" : "data change " + field->FieldName());
    };
    source.OnStateChange = [this](TDataSource&) { source_events.push_back("state change"); };
    source.OnUpdateData = [this](TDataSource&) { source_events.push_back("update data"); };
    link.SetBufferCount(10);
    link.SetDataSource(&source);
    data.Open();
    link.events.clear();
    source_events.clear();
  }
  void Clear() {
    link.events.clear();
    source_events.clear();
  }

  TVectorDataSet data{{{"ID", TFieldType::ftInteger}, {"NAME", TFieldType::ftString, 20}}};
  TDataSource source;
  RecordingLink link;
  std::vector<std::string> source_events;
};

using Events = std::vector<std::string>;

TEST_F(DataLinks, OpeningAndClosingChangeTheLinksActivity) {
  data.Close();
  EXPECT_EQ(link.events, Events{"inactive"});
  EXPECT_EQ(source_events, Events{"state change"});
  Clear();
  data.Open();
  EXPECT_EQ(link.events, Events{"active"});
  EXPECT_EQ(source.State(), TDataSetState::dsBrowse);
}

TEST_F(DataLinks, EachScrollIsSeenOnceWithTheWindowsMove) {
  // Every move first asks the controls to leave edit mode, then tells them the move.
  data.Next();
  EXPECT_EQ(link.events, (Events{"check browse mode", "scrolled 0"}));  // inside the window
  EXPECT_EQ(source_events, Events{"data change"});
  for (int i = 0; i < 8; ++i) data.Next();
  Clear();
  data.Next();  // row 11 scrolls in: the window moves one row
  EXPECT_EQ(link.events, (Events{"check browse mode", "scrolled 1"}));
  EXPECT_EQ(link.ActiveRecord(), 9);
  Clear();
  data.Next();
  data.Prior();
  EXPECT_EQ(link.events, (Events{"check browse mode", "scrolled 1", "check browse mode", "scrolled 0"}));
  Clear();
  data.Last();
  data.First();
  EXPECT_EQ(link.events,
            (Events{"check browse mode", "data set changed", "check browse mode", "data set changed"}));
  EXPECT_EQ(source_events, (Events{"data change", "data change"}));
  Clear();
  data.Prior();  // at BOF nothing moves, and no change is told
  EXPECT_EQ(link.events, Events{"check browse mode"});
  EXPECT_EQ(source_events, Events{});
}

TEST_F(DataLinks, EditingAndPostingAreSeenOnce) {
  data.Edit();
  EXPECT_EQ(link.events, (Events{"check browse mode", "editing", "record changed"}));
  EXPECT_EQ(source_events, (Events{"state change", "data change"}));
  Clear();
  data.FieldByName("NAME").SetAsString("new");
  EXPECT_EQ(link.events, Events{"field NAME"});
  EXPECT_EQ(source_events, Events{"data change NAME"});
  Clear();
  data.Post();
  EXPECT_EQ(link.events, (Events{"update data", "check browse mode", "not editing", "data set changed"}));
  EXPECT_EQ(source_events, (Events{"update data", "state change", "data change"}));
}

TEST_F(DataLinks, DisabledControlsSeeOneChangeWhenEnabled) {
  data.DisableControls();
  data.DisableControls();
  data.Next();
  data.MoveBy(12);
  data.Edit();
  data.FieldByName("NAME").SetAsString("quiet");
  data.Post();
  data.EnableControls();
  EXPECT_EQ(link.events, Events{});  // still disabled once
  EXPECT_TRUE(data.ControlsDisabled());
  data.EnableControls();
  EXPECT_EQ(link.events, Events{"data set changed"});
  EXPECT_EQ(source_events, Events{"data change"});
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 14);
  // A state change made while disabled is told first.
  Clear();
  data.DisableControls();
  data.Edit();
  data.EnableControls();
  EXPECT_EQ(link.events, (Events{"editing", "data set changed"}));
  EXPECT_EQ(source_events, (Events{"state change", "data change"}));
  data.Cancel();
}

// Events sent while the dataset has no source still leave their marks: a property change
// marks the definitions out of date, and a reopening while disabled makes a source attached
// before EnableControls see a new layout, not a plain change.
TEST_F(DataLinks, EventsWithoutASourceKeepTheirEffects) {
  source.SetDataSet(nullptr);
  Clear();
  ASSERT_TRUE(data.FieldDefs().Updated());
  data.Next();
  data.DataEvent(TDataEvent::deDataSetScroll);
  EXPECT_TRUE(data.FieldDefs().Updated());
  data.DataEvent(TDataEvent::dePropertyChange);
  EXPECT_FALSE(data.FieldDefs().Updated());

  const struct {
    bool reopen;
    Events seen;
  } cases[] = {{false, {"data set changed"}}, {true, {"layout changed"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reopen ? "reopened" : "moved");
    source.SetDataSet(nullptr);
    data.DisableControls();
    data.Next();
    if (c.reopen) {
      data.Close();
      data.Open();
    }
    source.SetDataSet(&data);
    Clear();
    data.EnableControls();
    EXPECT_EQ(link.events, c.seen);
    EXPECT_EQ(source_events, Events{"data change"});
  }
}

TEST_F(DataLinks, MovesUndoneWhileDisabledAreNoChange) {
  for (int i = 0; i < 4; ++i) data.Next();
  Clear();
  const TBookmark place = data.GetBookmark();
  data.DisableControls();
  data.MoveBy(15);
  data.GotoBookmark(place);
  data.EnableControlsUnchanged();
  EXPECT_FALSE(data.ControlsDisabled());
  EXPECT_EQ(link.events, Events{});
  EXPECT_EQ(source_events, Events{});
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 5);
  EXPECT_EQ(link.ActiveRecord(), data.ActiveRecord() - link.FirstRecord());
  EXPECT_LT(link.ActiveRecord(), link.BufferCount());
  // Nested, or with the state changed meanwhile, it ends as EnableControls does.
  data.DisableControls();
  data.DisableControls();
  data.EnableControlsUnchanged();
  EXPECT_TRUE(data.ControlsDisabled());
  data.Edit();
  data.EnableControlsUnchanged();
  EXPECT_EQ(link.events, (Events{"editing", "data set changed"}));
  data.Cancel();
}

TEST_F(DataLinks, AnotherOpenDataSetIsMetAfterTheFirstIsLeft) {
  TVectorDataSet other{{{"ID", TFieldType::ftInteger}, {"NAME", TFieldType::ftString, 20}}};
  other.AddRow({TVariant(7), TVariant("other")});
  other.Open();
  TFieldDataLink field_link;
  field_link.SetDataSource(&source);
  field_link.SetFieldName("NAME");
  ASSERT_EQ(field_link.Field(), &data.FieldByName("NAME"));
  source.SetDataSet(&other);
  EXPECT_EQ(link.events, (Events{"inactive", "active"}));
  EXPECT_EQ(source_events, (Events{"state change", "state change"}));
  EXPECT_EQ(field_link.Field(), &other.FieldByName("NAME")) << "no field of the dataset left";
  source.SetDataSet(&data);
  EXPECT_EQ(field_link.Field(), &data.FieldByName("NAME"));
}

TEST_F(DataLinks, ADisabledSourceTellsItsLinksNothing) {
  source.SetEnabled(false);
  EXPECT_EQ(link.events, Events{"inactive"});
  Clear();
  data.Next();
  data.Edit();
  data.Cancel();
  EXPECT_EQ(link.events, Events{});
  source.SetEnabled(true);
  EXPECT_EQ(link.events, Events{"active"});
}

TEST_F(DataLinks, AutoEditPutsTheDatasetInEditThroughTheLink) {
  EXPECT_TRUE(link.Edit());
  EXPECT_EQ(data.State(), TDataSetState::dsEdit);
  data.Cancel();
  source.SetAutoEdit(false);
  EXPECT_FALSE(link.Edit());
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
}

TEST_F(DataLinks, AFieldLinkFollowsItsFieldAndWritesItsPendingChange) {
  TFieldDataLink editor;
  std::vector<std::string> shown;
  std::string typed;
  editor.OnDataChange = [&](TFieldDataLink& l) { shown.push_back(l.Field() ? l.Field()->AsString() : "<none>"); };
  editor.OnUpdateData = [&](TFieldDataLink& l) { l.Field()->SetAsString(typed); };
  editor.SetDataSource(&source);
  editor.SetFieldName("NAME");
  EXPECT_EQ(shown, Events{"row 1"});
  data.Edit();
  data.FieldByName("ID").SetAsInteger(100);  // another field: the editor is not told
  EXPECT_EQ(shown, (Events{"row 1", "row 1"}));  // only the record change of Edit
  typed = "typed";
  editor.Modified();
  data.Post();  // the pending change is written first, without echoing back to the editor
  EXPECT_EQ(data.RowValue(0, "NAME").AsString(), "typed");
  EXPECT_EQ(shown.back(), "typed");
  EXPECT_FALSE(editor.IsModified());
  EXPECT_THROW(editor.SetFieldName("MISSING"), EDatabaseError);
}

TEST_F(DataLinks, AMasterLinkTellsItsDetailOfMovesAndOfItsKeyChanges) {
  TVectorDataSet detail{{{"MASTER", TFieldType::ftInteger}}};
  detail.Open();
  TMasterDataLink master(&detail);
  int changes = 0;
  int disables = 0;
  master.OnMasterChange = [&](TMasterDataLink& l) {
    ++changes;
    EXPECT_EQ(l.Fields().size(), 1u);
  };
  master.OnMasterDisable = [&](TMasterDataLink&) { ++disables; };
  master.SetFieldNames("ID");  // not linked yet: the detail hears the master is away
  EXPECT_EQ(disables, 1);
  master.SetDataSource(&source);
  EXPECT_EQ(changes, 1);
  data.Next();
  EXPECT_EQ(changes, 2);
  data.Edit();
  data.FieldByName("NAME").SetAsString("not a key");
  EXPECT_EQ(changes, 3);  // the record change of Edit only
  data.FieldByName("ID").SetAsInteger(77);
  EXPECT_EQ(changes, 4);
  // Leaving the master's edit asks the detail to leave its own.
  detail.Append();
  data.Cancel();
  EXPECT_EQ(detail.State(), TDataSetState::dsBrowse);
  data.Close();
  EXPECT_EQ(disables, 2);
}

TEST(DataSources, CircularLinksAreRefused) {
  class Linked : public TVectorDataSet {
   public:
    Linked() : TVectorDataSet({{"ID", TFieldType::ftInteger}}) {}
    TDataSource* DataSource() const override { return master; }
    TDataSource* master = nullptr;
  };
  // y -> b (a detail of x) ... a (a detail of z, which shows b): a chain back to y.
  Linked a;
  Linked b;
  TDataSource x;
  TDataSource y;
  TDataSource z;
  b.master = &y;
  z.SetDataSet(&b);
  a.master = &z;
  EXPECT_TRUE(y.IsLinkedTo(&a));
  EXPECT_TRUE(a.IsLinkedTo(&y) == false);  // a is not y's dataset, nor linked through y's master
  try {
    y.SetDataSet(&a);
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Circular data links are not allowed");
  }
  EXPECT_EQ(y.DataSet(), nullptr);
  x.SetDataSet(&a);  // no chain back to x
  EXPECT_TRUE(b.IsLinkedTo(&z));
  b.master = nullptr;
  a.master = nullptr;
}

}  // namespace
}  // namespace tavrix::testing
