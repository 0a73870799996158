// Opening and closing, BLOB fields through streams, block reading, find, locate, refresh and
// the record number.
#include <gtest/gtest.h>

#include "engine/dataset/base/data_source.h"
#include "engine/dataset/base/field_classes.h"
#include "engine/dataset/base/streams.h"
#include "engine/dataset/base/tests/vector_dataset.h"

namespace tavrix::testing {
namespace {

// Six rows whose IDs 1 to 6 equal their record numbers, so Id() tells the position directly. The
// link's buffer holds three records, fewer than there are rows.
class Features : public ::testing::Test {
 protected:
  void SetUp() override {
    data.SetName("Rehber");
    // The first literal is split because a hex escape takes every hex digit that follows, and "e"
    // is one. The "l" after the other escape is not, so that literal can stay whole.
    const char* names[] = {"Ay\xFE" "e", "Mehmet", "ayten", "Zeynep", "\xDDlker", "Ilgaz"};
    int id = 1;
    for (const char* name : names) data.AddRow({TVariant(id++), TVariant(name), TVariant::Null()});
    source.SetDataSet(&data);
    link.SetDataSource(&source);
    link.SetBufferCount(3);
    data.Open();
  }
  int Id() { return data.FieldByName("ID").AsInteger(); }

  TVectorDataSet data{{{"ID", TFieldType::ftInteger}, {"NAME", TFieldType::ftString, 20}, {"PHOTO", TFieldType::ftGraphic}}};
  TDataSource source;
  TDataLink link;
};

TEST_F(Features, OpenAndCloseRunTheirEventsAndCloseCancelsAnEdit) {
  std::vector<std::string> log;
  // Closed before the handlers are set, so the log starts with the open under test.
  data.Close();
  data.BeforeOpen = [&](TDataSet&) { log.push_back("BeforeOpen"); };
  data.AfterOpen = [&](TDataSet&) { log.push_back("AfterOpen"); };
  data.AfterScroll = [&](TDataSet&) { log.push_back("AfterScroll"); };
  data.BeforeClose = [&](TDataSet&) { log.push_back("BeforeClose"); };
  data.AfterClose = [&](TDataSet&) { log.push_back("AfterClose"); };
  data.AfterCancel = [&](TDataSet&) { log.push_back("AfterCancel"); };
  data.Open();
  data.Edit();
  data.FieldByName("NAME").SetAsString("unsaved");
  data.Close();
  // The edit is cancelled before BeforeClose runs. AfterScroll appears once, from the open:
  // cancelling an edit, unlike cancelling an insert, does not scroll.
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeOpen", "AfterOpen", "AfterScroll", "AfterCancel", "BeforeClose",
                                           "AfterClose"}));
  EXPECT_EQ(data.FieldCount(), 0);  // default fields go with the close
  data.Open();
  EXPECT_EQ(data.FieldCount(), 3);  // and come back with the next open
  EXPECT_EQ(data.FieldByName("NAME").AsString(), "Ay\xFE" "e");
}

TEST_F(Features, BlobFieldsReadAndWriteThroughStreams) {
  // The cast to a reference throws if the default field for ftGraphic is not a BLOB field. The
  // reference holds only while the dataset stays open, since closing drops the default fields.
  auto& photo = dynamic_cast<TBlobField&>(data.FieldByName("PHOTO"));
  EXPECT_TRUE(photo.IsNull());
  EXPECT_EQ(photo.BlobSize(), 0);
  EXPECT_THROW(data.CreateBlobStream(photo, TBlobStreamMode::bmWrite), EDatabaseError);  // browsing
  data.Edit();
  TMemoryStream picture(std::string("\x89PNG\r\n\x1a\n", 8));
  photo.LoadFromStream(picture);
  EXPECT_FALSE(photo.IsNull());
  EXPECT_EQ(photo.BlobSize(), 8);
  {
    // The read-write stream starts with the 8 bytes already in the field, so writing at the end
    // gives 8 + 2 = 10. The block ends the stream before the field is read again.
    auto stream = data.CreateBlobStream(photo, TBlobStreamMode::bmReadWrite);
    stream->Seek(0, TSeekOrigin::soEnd);
    stream->WriteText("++");
  }
  EXPECT_EQ(photo.AsString().size(), 10u);
  data.Post();
  TMemoryStream saved;
  photo.SaveToStream(saved);
  EXPECT_EQ(saved.Text(), std::string("\x89PNG\r\n\x1a\n++", 10));
  EXPECT_EQ(photo.DisplayText(), "(BLOB)");
  // Cancelling an edit drops what a stream wrote.
  data.Edit();
  photo.SetAsString("other");
  data.Cancel();
  // The cancelled text had 5 bytes; a size of 10 shows that the posted value is back.
  EXPECT_EQ(photo.BlobSize(), 10);
}

TEST_F(Features, BlockReadingMovesWithoutTellingTheControls) {
  std::vector<std::string> changes;
  source.OnDataChange = [&](TDataSource&, TField*) { changes.push_back("change"); };
  // A size above zero switches the state. Next still steps one record at a time, whatever the
  // block size.
  data.SetBlockReadSize(10);
  EXPECT_EQ(data.State(), TDataSetState::dsBlockRead);
  std::vector<int> ids;
  // Eof becomes true only when Next finds no record after the sixth, so the last ID is collected
  // once and the loop then ends.
  while (!data.Eof()) {
    ids.push_back(Id());
    data.Next();
  }
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(changes.empty());
  data.SetBlockReadSize(0);
  EXPECT_EQ(data.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(changes.size(), 1u);  // one change when block reading ends
}

TEST_F(Features, FindWalksTheRecordsTheFilterHandlerAccepts) {
  // Not filtered: the handler serves the find operations only.
  data.SetOnFilterRecord([](TDataSet& ds, bool& accept) { accept = ds.FieldByName("ID").AsInteger() % 2 == 0; });
  // Odd IDs are passed over, so the first hit is 2 and not 1.
  EXPECT_TRUE(data.FindFirst());
  EXPECT_EQ(Id(), 2);
  EXPECT_TRUE(data.FindNext());
  EXPECT_EQ(Id(), 4);
  EXPECT_TRUE(data.FindLast());
  EXPECT_EQ(Id(), 6);
  // A find that fails returns false, clears Found and leaves the cursor on 6, which is why
  // FindPrior then lands on 4.
  EXPECT_FALSE(data.FindNext());
  EXPECT_FALSE(data.Found());
  EXPECT_EQ(Id(), 6);
  EXPECT_TRUE(data.FindPrior());
  EXPECT_EQ(Id(), 4);
  // The count still takes in the odd rows, because the handler does not filter the dataset itself.
  EXPECT_EQ(data.RecordCount(), 6);
}

TEST_F(Features, LocateFindsByOneOrSeveralKeysWithItsOptions) {
  EXPECT_TRUE(data.Locate("NAME", TVariant("Zeynep"), 0));
  EXPECT_EQ(Id(), 4);
  EXPECT_FALSE(data.Locate("NAME", TVariant("zeynep"), 0));
  EXPECT_EQ(Id(), 4);  // a failed locate leaves the record
  // With both options the key need only match the start of the name in any case: "AYT" fits
  // "ayten". The first row shares just "Ay" and is passed over.
  EXPECT_TRUE(data.Locate("NAME", TVariant("AYT"), loCaseInsensitive | loPartialKey));
  EXPECT_EQ(Id(), 3);
  // The engine's fold takes İ to i and keeps ı apart.
  EXPECT_TRUE(data.Locate("NAME", TVariant("ilgaz"), loCaseInsensitive));
  EXPECT_EQ(Id(), 6);
  EXPECT_TRUE(data.Locate("NAME", TVariant("ilker"), loCaseInsensitive));
  EXPECT_EQ(Id(), 5);
  EXPECT_FALSE(data.Locate("NAME", TVariant("\xFDlker"), loCaseInsensitive));
  // Field names split by semicolons pair with the array's values by position, and one row must
  // match them all. ID 3 with "Mehmet" fails below because that name belongs to ID 2.
  EXPECT_TRUE(data.Locate("ID;NAME", TVariant::Array({TVariant(2), TVariant("Mehmet")}), 0));
  EXPECT_EQ(Id(), 2);
  EXPECT_FALSE(data.Locate("ID;NAME", TVariant::Array({TVariant(3), TVariant("Mehmet")}), 0));
  // An unknown field name is an error, not a search without a hit.
  EXPECT_THROW(data.Locate("NOPE", TVariant(1), 0), EDatabaseError);
}

TEST_F(Features, RecNoAndRefreshKeepTheRecord) {
  int before = 0;
  data.BeforeScroll = [&](TDataSet&) { ++before; };
  // Jumps from record 1 to 5, beyond the link's three-record window, and still counts as a single
  // scroll.
  data.SetRecNo(5);
  EXPECT_EQ(Id(), 5);
  EXPECT_EQ(data.RecNo(), 5);
  EXPECT_EQ(before, 1);
  data.SetRecNo(5);  // the same number: no scroll at all
  EXPECT_EQ(before, 1);
  int refreshes = 0;
  data.AfterRefresh = [&](TDataSet&) { ++refreshes; };
  data.Refresh();
  EXPECT_EQ(Id(), 5);
  EXPECT_EQ(refreshes, 1);
}

}  // namespace
}  // namespace tavrix::testing
