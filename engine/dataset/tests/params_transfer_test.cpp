// Parameters filled from and emptied into streams, string lists, objects that save themselves
// and datasets (through the datasets' table streams).
#include <gtest/gtest.h>

#include <string>

#include "engine/dataset/base/streams.h"
#include "engine/dataset/base/string_list.h"
#include "engine/dataset/params.h"
#include "engine/dataset/table_component.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"

namespace tavrix {
namespace {

struct ParamsTransferTest : CursorDataSetFixture {
  void Name(TTavrixTable& table, const std::string& name) {
    table.SetDatabaseName("Work");
    table.SetTableName(name);
  }
};

class Picture : public TStreamPersist {
 public:
  // The length is given because the bytes hold a zero, at which a plain C string would end.
  void SaveToStream(TStream& stream) const override { stream.WriteText(std::string("\x89PNG\0\1", 6)); }
};

TEST_F(ParamsTransferTest, StreamsStringListsAndSavedObjects) {
  TTavrixParams params;
  TTavrixParam& param = params.Add("P");
  TMemoryStream stream(std::string("whole\0content", 13));
  // Position 6 is the start of "content". All 13 bytes are still expected, so SetAsStream must
  // read from the beginning and not from the current position.
  stream.SetPosition(6);
  param.SetAsStream(stream, TFieldType::ftMemo);
  EXPECT_EQ(param.DataType(), TFieldType::ftMemo);
  EXPECT_EQ(param.AsString(), std::string("whole\0content", 13));

  TMemoryStream out;
  // Text written first shows that WriteToStream adds at the current position: 2 bytes plus 13 give
  // 15.
  out.WriteText("> ");
  param.WriteToStream(out);
  EXPECT_EQ(out.Text(), std::string("> whole\0content", 15));

  param.AssignStrings(TStringList{"satır 1", "satır 2"});
  EXPECT_EQ(param.DataType(), TFieldType::ftMemo);
  EXPECT_EQ(param.AsString(), TStringList({"satır 1", "satır 2"}).Text());

  // The object is a temporary that is gone after this statement, so the parameter must hold the
  // saved bytes itself.
  param.AssignStreamPersist(Picture());
  EXPECT_EQ(param.DataType(), TFieldType::ftGraphic);
  EXPECT_EQ(param.AsString(), std::string("\x89PNG\0\1", 6));

  EXPECT_EQ(param.DisplayName(), "P");
  // Without a name, the class name is shown instead.
  EXPECT_EQ(params.Add("").DisplayName(), "TTavrixParam");
}

TEST_F(ParamsTransferTest, ADatasetTravelsAsATableStream) {
  CreateItemsTable(Directory(), "Items", 4);
  // Created without rows, so the four counted at the end can come only from the stream.
  CreateItemsTable(Directory(), "Copy", 0);
  TTavrixTable items, copy;
  Name(items, "Items");
  Name(copy, "Copy");
  TTavrixParams params;
  TTavrixParam& param = params.Add("Data");
  param.AssignDataSet(items);
  EXPECT_EQ(param.DataType(), TFieldType::ftBlob);
  TMemoryStream saved;
  // The same table saved directly gives the expected bytes, so the test does not depend on the
  // stream's layout.
  items.SaveToStream(saved);
  EXPECT_EQ(param.AsString(), saved.Text());

  // Packed and unpacked, the stream arrives whole and loads into another table.
  TPackedParams packed;
  ASSERT_EQ(params.Pack(packed), 1);
  TTavrixParams received;
  // The stream travels as a blob, so packed must still be alive here.
  received.Unpack(1, packed.Records.data(), packed.Buffer.data(), packed.Buffer.size());
  received[0].AssignToDataSet(copy);
  EXPECT_EQ(TableRecordCount(Directory(), "Copy"), 4u);
  // The count alone would not show that the contents arrived, so the last row's text is read too.
  copy.Open();
  copy.Last();
  EXPECT_EQ(copy.FieldByName("NAME").AsString(), "item 4");
  copy.Close();
}

}  // namespace
}  // namespace tavrix
