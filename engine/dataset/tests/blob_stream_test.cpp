// BLOB streams over a dataset's current record, copy-on-append of a memo, the field-write
// rules and bookmark comparison.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/dataset/base/field_classes.h"
#include "engine/dataset/blob_stream.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"

namespace tavrix {
namespace {

struct NotesTest : CursorDataSetFixture {
  NotesTest() {
    CreateNotesTable(Directory(), 3);
    notes.Open();
  }
  std::string Memo() { return notes.FieldByName("NOTE").AsString(); }
  TestCursorDataSet notes{database, "Notes"};
};

TEST_F(NotesTest, StreamsReadWriteSeekAndResize) {
  notes.First();
  notes.Edit();
  TField& note = notes.FieldByName("NOTE");
  {
    TTavrixBlobStream stream(note, TBlobStreamMode::bmReadWrite);
    EXPECT_EQ(stream.ReadAll(), "memo 1");
    stream.SetSize(0);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 6) << "the position is not clamped";
    stream.SetPosition(0);
    EXPECT_EQ(stream.Write("0123456789", 10), 10u);
    EXPECT_EQ(stream.Seek(0, TSeekOrigin::soBeginning), 0);
    char buffer[20] = {};
    EXPECT_EQ(stream.Read(buffer, 20), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    EXPECT_EQ(stream.Seek(-4, TSeekOrigin::soEnd), 6);
    EXPECT_EQ(stream.Seek(2, TSeekOrigin::soCurrent), 8);
    stream.SetSize(14);  // grows
    EXPECT_EQ(stream.Size(), 14);
  }
  {
    // The second stream of the same edit goes on with the first one's bytes.
    TTavrixBlobStream again(note, TBlobStreamMode::bmRead);
    EXPECT_EQ(again.Size(), 14);
    std::string text = again.ReadAll();
    EXPECT_EQ(text.substr(0, 10), "0123456789");
  }
  notes.Post();
  EXPECT_EQ(notes.Cursor()->GetOpenBlobCount(), 0);
  EXPECT_EQ(Memo().substr(0, 10), "0123456789");
  EXPECT_EQ(Memo().size(), 14u);
}

TEST_F(NotesTest, AWriteStreamEmptiesTheFieldAndAnUnchangedSizeIsNoChange) {
  notes.First();
  notes.Edit();
  TField& note = notes.FieldByName("NOTE");
  { TTavrixBlobStream write(note, TBlobStreamMode::bmWrite); }
  EXPECT_TRUE(static_cast<TBlobField&>(note).Modified());
  EXPECT_TRUE(note.IsNull() || Memo().empty());
  notes.Post();
  EXPECT_EQ(Memo(), "");

  notes.Next();
  notes.Edit();
  {
    TTavrixBlobStream same(note, TBlobStreamMode::bmReadWrite);
    same.SetSize(same.Size());
    EXPECT_FALSE(same.Modified());
  }
  EXPECT_FALSE(static_cast<TBlobField&>(note).Modified());
  notes.Cancel();
  EXPECT_EQ(notes.Cursor()->GetOpenBlobCount(), 0);
  EXPECT_EQ(Memo(), "memo 2");

  // Writing needs an edit; reading does not.
  EXPECT_EQ(MessageOf([&] { TTavrixBlobStream refused(note, TBlobStreamMode::bmWrite); }),
            "Table is not in edit or insert mode");
  TTavrixBlobStream reader(note, TBlobStreamMode::bmRead);
  EXPECT_EQ(reader.ReadAll(), "memo 2");
}

TEST_F(NotesTest, AStreamOutlivesItsDatasetSafely) {
  notes.First();
  notes.Edit();
  auto stream = std::make_unique<TTavrixBlobStream>(notes.FieldByName("NOTE"), TBlobStreamMode::bmReadWrite);
  stream->Write("abc", 3);
  notes.Close();
  EXPECT_EQ(stream->Size(), 0);
  EXPECT_EQ(stream->Write("x", 1), 0u);
  stream.reset();
  notes.Open();
  EXPECT_EQ(Memo(), "memo 1") << "closing cancelled the edit";
}

TEST_F(NotesTest, CopyOnAppendStoresAnIndependentCopyOfTheMemo) {
  notes.SetCopyOnAppend(true);
  notes.First();
  notes.Append();
  EXPECT_EQ(notes.FieldByName("NAME").AsString(), "note 1");
  EXPECT_EQ(Memo(), "memo 1");
  EXPECT_EQ(notes.GetStateFieldValue(TDataSetState::dsOldValue, notes.FieldByName("NAME")).AsString(), "note 1");
  notes.FieldByName("NAME").SetAsString("copy");
  notes.Post();
  EXPECT_EQ(notes.RecordCount(), 4);
  EXPECT_EQ(notes.Cursor()->GetOpenBlobCount(), 0);

  // A copy cancelled leaves no BLOB open and no record behind.
  notes.Append();
  EXPECT_EQ(Memo(), "memo 1");
  notes.Cancel();
  EXPECT_EQ(notes.Cursor()->GetOpenBlobCount(), 0);
  EXPECT_EQ(notes.RecordCount(), 4);

  // Changing the original's memo leaves the copy's.
  notes.First();
  notes.Edit();
  notes.FieldByName("NOTE").SetAsString("changed");
  notes.Post();
  notes.Last();
  EXPECT_EQ(notes.FieldByName("NAME").AsString(), "copy");
  EXPECT_EQ(Memo(), "memo 1");
  notes.First();
  EXPECT_EQ(Memo(), "changed");
  EXPECT_EQ(notes.Cursor()->GetOpenBlobCount(), 0) << "a post leaves no BLOB open";

  // Without copy-on-append a new record starts empty and its old values are null.
  notes.SetCopyOnAppend(false);
  notes.Append();
  EXPECT_TRUE(notes.FieldByName("NAME").IsNull());
  EXPECT_TRUE(notes.GetStateFieldValue(TDataSetState::dsOldValue, notes.FieldByName("NAME")).IsNull());
  notes.Cancel();
  EXPECT_EQ(notes.RecordCount(), 4);
}

TEST_F(NotesTest, FieldWriteRulesAndBookmarks) {
  notes.First();
  EXPECT_EQ(MessageOf([&] { notes.FieldByName("NAME").SetAsString("x"); }), "Table is not in edit or insert mode");
  notes.FieldByName("NAME").SetReadOnly(true);
  notes.Edit();
  EXPECT_EQ(MessageOf([&] { notes.FieldByName("NAME").SetAsString("x"); }), "Field 'NAME' cannot be modified");
  EXPECT_EQ(MessageOf([&] { TTavrixBlobStream s(notes.FieldByName("NAME"), TBlobStreamMode::bmWrite); }),
            "Field 'NAME' cannot be modified");
  notes.Cancel();
  notes.FieldByName("NAME").SetReadOnly(false);
  notes.Edit();
  TField& name = notes.FieldByName("NAME");
  EXPECT_EQ(MessageOf([&] { notes.SetStateFieldValue(TDataSetState::dsOldValue, name, TVariant("x")); }),
            "Field 'NAME' cannot be modified");
  EXPECT_EQ(MessageOf([&] { notes.SetStateFieldValue(TDataSetState::dsSetKey, name, TVariant("x")); }),
            "Field 'NAME' is not in the current index");
  EXPECT_EQ(MessageOf([&] { notes.SetStateFieldValue(TDataSetState::dsCalcFields, name, TVariant("x")); }),
            "Table is not in edit or insert mode");
  notes.Cancel();

  const TBookmark first = notes.GetBookmark();
  notes.Next();
  const TBookmark second = notes.GetBookmark();
  EXPECT_EQ(notes.CompareBookmarks(first, second), -1);
  EXPECT_EQ(notes.CompareBookmarks(second, first), 1);
  EXPECT_EQ(notes.CompareBookmarks(first, first), 0);
  EXPECT_EQ(notes.CompareBookmarks(first, {}), -1);
  EXPECT_EQ(notes.CompareBookmarks({}, first), 1);
  EXPECT_EQ(notes.CompareBookmarks({}, {}), 0);
  EXPECT_TRUE(notes.BookmarkValid(first));
  notes.GotoBookmark(first);
  EXPECT_EQ(notes.FieldByName("NAME").AsString(), "note 1");
  notes.Delete();
  EXPECT_FALSE(notes.BookmarkValid(first));
}

}  // namespace
}  // namespace tavrix
