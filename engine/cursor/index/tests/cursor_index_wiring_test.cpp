// A cursor's current index: selection by number loads the table's descriptor, keys of record
// buffers are built for any index, and the index's B+-tree works over the cursor's own storage
// (pages through the shared cache, written with the table and read back by another cursor).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {
namespace {

// ID integer (primary), NAME varchar(20) ("ByName", not unique), CODE integer ("ByCode", unique).
TTableStructure ThreeIndexes() {
  // Indexes[0] is the primary index and the secondary ones follow from 1. SecondaryCount leaves
  // the primary out, so it is 2 for three indexes.
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 20));
  s.Fields.push_back(TFieldDefinition::Make(3, "CODE", FLD_INTEGER));
  s.Indexes[0].SetFieldNumber(0, 1);
  s.Indexes[1] = SecondaryIndex("ByName", {2});
  s.Indexes[2] = SecondaryIndex("ByCode", {3}, true);
  s.SecondaryCount = 2;
  s.IndexPageSize = 1024;
  return s;
}

// Builds the record by hand: each field is a has-value byte followed by its data, integers in
// little-endian order. The buffer starts zeroed, which ends the text, and an empty name is stored
// as NULL. `name` must fit into NAME's 20 characters, since it is copied without a length check.
std::vector<uint8_t> Record(const TDataCursor& cursor, int32_t id, const std::string& name, int32_t code) {
  std::vector<uint8_t> record(cursor.GetRecordSize());
  const auto fields = cursor.FieldDefinitions();
  uint8_t* at = record.data() + fields[0].Offset();
  at[0] = 1;
  StoreLE32(at + 1, uint32_t(id));
  at = record.data() + fields[1].Offset();
  at[0] = name.empty() ? 0 : 1;
  std::memcpy(at + 1, name.data(), name.size());
  at = record.data() + fields[2].Offset();
  at[0] = 1;
  StoreLE32(at + 1, uint32_t(code));
  StoreLE32(record.data() + 5, uint32_t(id));  // RecordID
  return record;
}

struct CursorIndexWiring : CursorDatabaseFixture {};

TEST_F(CursorIndexWiring, SelectionLoadsTheDescriptorOfEachIndex) {
  Create("Stok", ThreeIndexes());
  TDataCursor& cursor = Open("Stok");
  EXPECT_EQ(cursor.GetCurrentIndex(), 0);
  EXPECT_EQ(cursor.GetIndexCount(), 2);
  EXPECT_FALSE(cursor.IsDefaultPrimaryIndex());
  // Key sizes: an integer part is 1 + 4 = 5 bytes. ByName has a has-value byte, 21 bytes of text
  // (20 characters and the ending zero) and the 4-byte RecordID, 26 in all. Natural order has no
  // key fields and uses 4 bytes.
  const struct {
    uint8_t index;
    const char* name;
    uint16_t key_size;
    bool unique;
  } cases[] = {
      {0, "", 5, true}, {1, "ByName", 1 + 21 + 4, false}, {2, "ByCode", 5, true}, {kNaturalOrderIndex, "", 4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.index));
    cursor.SelectIndex(c.index);
    EXPECT_EQ(cursor.GetCurrentIndex(), c.index);
    EXPECT_EQ(cursor.CurrentIndex().IndexName(), c.name);
    EXPECT_EQ(cursor.GetKeySize(), c.key_size);
    EXPECT_EQ(cursor.CurrentIndex().Unique(), c.unique);
    // Natural order is not one of the table's index definitions, so there is nothing to compare it
    // with.
    if (c.index != kNaturalOrderIndex) {
      EXPECT_EQ(cursor.GetKeySize(), cursor.GetIndexDefinition(c.index).KeyLength());
      EXPECT_EQ(cursor.IsIndexUnique(c.index), c.unique);
    }
  }
  EXPECT_TRUE(cursor.IsNaturalOrder());
  // The selected order has to outlast closing and opening the same cursor.
  cursor.Close();
  cursor.CommitAllowed = true;
  cursor.Open();
  EXPECT_TRUE(cursor.IsNaturalOrder());
  EXPECT_EQ(cursor.GetKeySize(), 4);
}

TEST_F(CursorIndexWiring, KeysOfARecordFollowEachIndex) {
  Create("Stok", ThreeIndexes());
  TDataCursor& cursor = Open("Stok");
  const std::vector<uint8_t> record = Record(cursor, 7, "KALEM", -3);
  std::vector<uint8_t> key(kKeyBufferSize);
  cursor.SelectIndex(1);
  cursor.BuildKey(record, key.data());
  EXPECT_EQ(key[0], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(key.data() + 1), 5), "KALEM");
  // The RecordID suffix of a non-unique index, as a sortable integer.
  const uint8_t suffix[] = {0x80, 0, 0, 7};
  // The suffix starts at 22, after the has-value byte and 21 text bytes. The number is stored high
  // byte first with its sign bit flipped, so 7 becomes 80 00 00 07 and bytes compare as the
  // numbers do.
  EXPECT_EQ(std::memcmp(key.data() + 22, suffix, 4), 0);
  // A negative code sorts below a positive one in the unique index.
  cursor.SelectIndex(2);
  std::vector<uint8_t> other_key(kKeyBufferSize);
  cursor.BuildKey(record, key.data());
  cursor.BuildKey(Record(cursor, 8, "KALEM", 3), other_key.data());
  // With the sign bit flipped, -3 is 7F FF FF FD and 3 is 80 00 00 03, so the first data byte
  // already decides.
  EXPECT_LT(cursor.CompareKeys(key.data(), other_key.data(), cursor.GetKeySize()), 0);
}

TEST_F(CursorIndexWiring, TheTreeWorksOverTheCursorsStorage) {
  Create("Stok", ThreeIndexes());
  TDataCursor& writer = Open("Stok");
  const int32_t count = 300;
  // The write lock is held from the first inserted key until the buffers are written, so no other
  // session meets half-built trees.
  ASSERT_FALSE(writer.Table()->WriteLock());
  std::vector<uint8_t> key(kKeyBufferSize);
  for (uint8_t index : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
    writer.SelectIndex(index);
    for (int32_t i = 1; i <= count; ++i) {
      // Only 17 names serve 300 rows, so ByName keys differ by their RecordID alone. Codes run
      // from 299 down to 0, so ByCode receives its keys in falling order.
      writer.BuildKey(Record(writer, i, "AD" + std::to_string(i % 17), count - i), key.data());
      // Keys go straight into the tree without any record being appended, which is why the record
      // count and slots are supplied afterwards.
      writer.IndexTree().InsertKey(key.data(), uint32_t(i));
    }
  }
  // The slot references are checked against the slot count.
  writer.Table()->SetRecordCount(count);
  for (int32_t i = 1; i <= count; ++i) {
    TRecord* slot = nullptr;
    ASSERT_TRUE(writer.AllocateRecordSlot(slot));
    slot->SetStatus(3);
    // Each allocated slot hands out a buffer that has to be given back.
    TCursorStorage::ReleaseRecordBuffer(slot);
  }
  // Written before the unlock, since the second session below finds only what has reached the
  // files.
  writer.Table()->WriteBuffers(false, true, true, false, false);
  writer.Table()->WriteUnlock();

  // Another session reads the trees from the files.
  TDataSession* other = engine.CreateSession();
  TDataDirectory* other_directory = other->OpenDirectory("", folder.Path() + "/", false);
  TDataCursor& reader = NewCursor("Stok", other_directory);
  reader.Open();
  for (uint8_t index : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
    SCOPED_TRACE(int(index));
    reader.SelectIndex(index);
    const uint32_t root = reader.GetIndexRootPage();
    ASSERT_NE(root, 0u);
    EXPECT_TRUE(reader.IndexTree().VerifyIndexPage(root, nullptr, count));
    for (int32_t i : {1, 150, 300}) {
      reader.BuildKey(Record(reader, i, "AD" + std::to_string(i % 17), count - i), key.data());
      EXPECT_TRUE(reader.IndexTree().SearchKey(key.data(), uint32_t(i)));
    }
    // This key is missing from each of the three trees: ID 301, name "YOK" and code -1 were never
    // inserted.
    reader.BuildKey(Record(reader, count + 1, "YOK", -1), key.data());
    EXPECT_FALSE(reader.IndexTree().KeyExists(key.data()));
  }
  // The loop ends on index 2, whose unrestricted range runs to the last of the 300 keys.
  EXPECT_EQ(reader.GetRangeLastOrdinal(), uint32_t(count));
}

}  // namespace
}  // namespace tavrix
