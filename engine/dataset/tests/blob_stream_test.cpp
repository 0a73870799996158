// BLOB streams over a dataset's current record, copy-on-append of a memo, the field-write
// rules, bookmark comparison and memos of records added with their values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/dataset/base/field_classes.h"
#include "engine/dataset/blob_stream.h"
#include "engine/dataset/table_component.h"
#include "engine/dataset/tests/cursor_dataset_helpers.h"

namespace tavrix {
namespace {

// Puts a dataset over a three-row memo table through edits, posts, cancels and appends, and reads
// the memo back through streams and fields to see what each step left. A stream that writes needs
// the dataset in edit state first, and its bytes last only if Post follows; Cancel and Close drop
// them. The fixture creates the table and opens the dataset, so each of its tests starts in browse
// state. The layout test builds its own tables through the table component instead, one for each
// pair of layout and way of adding. The cursor's count of open BLOBs is the common check that no
// handle outlasts an edit or a read.
struct NotesTest : CursorDataSetFixture {
  NotesTest() {
    // The member notes is already constructed when this body runs, but it can only be opened once
    // the table exists.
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
    // ReadAll has moved the position to 6, the length of "memo 1", and cutting the size to 0
    // leaves it there, past the end. Hence the explicit return to 0 before the write, whose bytes
    // are to start the memo.
    EXPECT_EQ(stream.Position(), 6) << "the position is not clamped";
    stream.SetPosition(0);
    EXPECT_EQ(stream.Write("0123456789", 10), 10u);
    EXPECT_EQ(stream.Seek(0, TSeekOrigin::soBeginning), 0);
    char buffer[20] = {};
    // Asking for 20 bytes where 10 remain is a short read: it returns the count it got and raises
    // nothing.
    EXPECT_EQ(stream.Read(buffer, 20), 10u);
    EXPECT_EQ(std::string(buffer, 10), "0123456789");
    // Offsets from the end are negative: 10 - 4 = 6, and 2 more from there gives 8.
    EXPECT_EQ(stream.Seek(-4, TSeekOrigin::soEnd), 6);
    EXPECT_EQ(stream.Seek(2, TSeekOrigin::soCurrent), 8);
    // Nothing is checked about the four bytes this adds, so later comparisons of the text stop at
    // its first ten characters.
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
  // Both streams have left their scopes by now, and the post has closed the BLOB that the edit
  // held open for them.
  EXPECT_EQ(notes.Cursor()->GetOpenBlobCount(), 0);
  EXPECT_EQ(Memo().substr(0, 10), "0123456789");
  EXPECT_EQ(Memo().size(), 14u);
}

TEST_F(NotesTest, AWriteStreamEmptiesTheFieldAndAnUnchangedSizeIsNoChange) {
  notes.First();
  notes.Edit();
  TField& note = notes.FieldByName("NOTE");
  { TTavrixBlobStream write(note, TBlobStreamMode::bmWrite); }
  // No byte was written: opening with bmWrite is enough to count as a change. Modified is reached
  // through TBlobField, and the cast holds because NOTE is a memo field.
  EXPECT_TRUE(static_cast<TBlobField&>(note).Modified());
  // Before the post an emptied memo may show as null or as empty text, and both are accepted.
  EXPECT_TRUE(note.IsNull() || Memo().empty());
  notes.Post();
  EXPECT_EQ(Memo(), "");

  notes.Next();
  notes.Edit();
  {
    // The reference was fetched on the first record and still serves here, because the field
    // object belongs to the dataset and reads whichever record is current.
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
  // Held by pointer so that the test can destroy the stream after the dataset has closed, not at
  // the end of a scope inside the edit.
  auto stream = std::make_unique<TTavrixBlobStream>(notes.FieldByName("NOTE"), TBlobStreamMode::bmReadWrite);
  stream->Write("abc", 3);
  notes.Close();
  // With the edit gone the stream acts as an empty one: size 0, and a write that reports 0 bytes
  // taken and does not raise.
  EXPECT_EQ(stream->Size(), 0);
  EXPECT_EQ(stream->Write("x", 1), 0u);
  // The destructor runs while the dataset is closed, so it has to cope without an open BLOB. Only
  // then is the table opened again to see that "abc" was not stored.
  stream.reset();
  notes.Open();
  EXPECT_EQ(Memo(), "memo 1") << "closing cancelled the edit";
}

TEST_F(NotesTest, CopyOnAppendStoresAnIndependentCopyOfTheMemo) {
  notes.SetCopyOnAppend(true);
  notes.First();
  // The copy is taken from the record the dataset stands on, which is why First comes before it.
  notes.Append();
  EXPECT_EQ(notes.FieldByName("NAME").AsString(), "note 1");
  EXPECT_EQ(Memo(), "memo 1");
  // The old values of a copied record are those of its source; for a plain new record they are
  // null, as the end of this test shows.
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
  // The copy was appended and is the last record, so Last and First switch between the two rows
  // that began with the same memo.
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
  // NAME is a string field, yet the refusal that comes up is the read-only one, not one about its
  // type.
  EXPECT_EQ(MessageOf([&] { TTavrixBlobStream s(notes.FieldByName("NAME"), TBlobStreamMode::bmWrite); }),
            "Field 'NAME' cannot be modified");
  notes.Cancel();
  // With the field writable again, the refusals below can only come from the state passed to
  // SetStateFieldValue.
  notes.FieldByName("NAME").SetReadOnly(false);
  notes.Edit();
  TField& name = notes.FieldByName("NAME");
  EXPECT_EQ(MessageOf([&] { notes.SetStateFieldValue(TDataSetState::dsOldValue, name, TVariant("x")); }),
            "Field 'NAME' cannot be modified");
  EXPECT_EQ(MessageOf([&] { notes.SetStateFieldValue(TDataSetState::dsSetKey, name, TVariant("x")); }),
            "Field 'NAME' is not in the current index");
  // The dataset is in edit state at this point and the message still says it is not: the check
  // goes by the state passed in, not by the dataset's own.
  EXPECT_EQ(MessageOf([&] { notes.SetStateFieldValue(TDataSetState::dsCalcFields, name, TVariant("x")); }),
            "Table is not in edit or insert mode");
  notes.Cancel();

  const TBookmark first = notes.GetBookmark();
  notes.Next();
  const TBookmark second = notes.GetBookmark();
  EXPECT_EQ(notes.CompareBookmarks(first, second), -1);
  EXPECT_EQ(notes.CompareBookmarks(second, first), 1);
  EXPECT_EQ(notes.CompareBookmarks(first, first), 0);
  // An empty bookmark orders after a set one, so swapping the two turns -1 into 1, and two empty
  // ones are equal.
  EXPECT_EQ(notes.CompareBookmarks(first, {}), -1);
  EXPECT_EQ(notes.CompareBookmarks({}, first), 1);
  EXPECT_EQ(notes.CompareBookmarks({}, {}), 0);
  EXPECT_TRUE(notes.BookmarkValid(first));
  notes.GotoBookmark(first);
  EXPECT_EQ(notes.FieldByName("NAME").AsString(), "note 1");
  // The deletion comes last and only after the return to the first record, since it makes the
  // bookmark compared above invalid.
  notes.Delete();
  EXPECT_FALSE(notes.BookmarkValid(first));
}


// One table shape to try: a label for the failure trace, the fields in their order in the record,
// the BLOB block size and the memo's length in bytes.
struct MemoLayout {
  const char* what;
  std::vector<std::pair<const char*, TFieldType>> fields;  // strings are 40 characters
  uint32_t blob_block_size;
  size_t memo_length;
};

// The memo text of `length` bytes (Windows-1254 letters in it).
std::string MemoText(size_t length) {
  std::string text;
  while (text.size() < length) text += "not \xDE\xFE\xDD\xFD " + std::to_string(text.size()) + "; ";
  // The loop adds whole pieces and may overshoot, so the text is cut to length. Each piece carries
  // the offset it starts at, 0, then 12, then 25, so a block that is repeated or out of place
  // changes the text. Length 10 ends just after the first "0".
  text.resize(length);
  return text;
}

struct MemoLayoutsTest : CursorDataSetFixture {};

// The field's text, else what reading it raised.
std::string ReadMemo(TTavrixTable& table, const std::string& field) {
  std::string text;
  const std::string raised = MessageOf([&] { text = table.FieldByName(field).AsString(); });
  // Returning the message in place of the text lets a failed comparison show the error itself.
  return raised == "(nothing raised)" ? text : raised;
}

// A record added with its values (AppendRecord, InsertRecord) and read back in browse mode:
// the add ends the BLOB changes in the fields' eyes as a post does, so a memo's stream opens
// the stored BLOB. Left marked as changed, the stream took the BLOB for one an edit held open
// in the buffer and the read raised "Invalid BLOB handle" (10030), whatever the layout; a
// second add without a BLOB value hid it.
TEST_F(MemoLayoutsTest, AMemoAddedWithTheRecordsValuesReadsBackInEveryLayout) {
  using T = TFieldType;
  // The lengths decide how many blocks a memo spans: 10 bytes are far less than one block of 512,
  // while 1000 bytes need at least 16 blocks of 64, and 20000 at least 5 of 4096.
  const MemoLayout layouts[] = {
      {"autoinc, memo, integer", {{"ID", T::ftAutoInc}, {"NOTE", T::ftMemo}, {"QTY", T::ftInteger}}, 512, 10},
      {"memo first", {{"NOTE", T::ftMemo}, {"ID", T::ftAutoInc}, {"QTY", T::ftInteger}}, 512, 10},
      {"memo last", {{"ID", T::ftAutoInc}, {"QTY", T::ftInteger}, {"NOTE", T::ftMemo}}, 512, 10},
      {"no autoinc", {{"CODE", T::ftInteger}, {"NOTE", T::ftMemo}}, 512, 10},
      {"memo alone", {{"NOTE", T::ftMemo}}, 512, 1},
      {"nine fields",
       {{"ID", T::ftAutoInc}, {"CODE", T::ftInteger}, {"NAME", T::ftString}, {"ACTIVE", T::ftBoolean},
        {"KIND", T::ftString}, {"BORN", T::ftDate}, {"NOTE", T::ftMemo}, {"GROUPNO", T::ftInteger},
        {"CITY", T::ftString}},
       512, 3},
      {"two memos", {{"ID", T::ftAutoInc}, {"NOTE", T::ftMemo}, {"NOTE2", T::ftMemo}}, 512, 10},
      {"blocks of 64, many blocks", {{"ID", T::ftAutoInc}, {"NOTE", T::ftMemo}}, 64, 1000},
      {"blocks of 4096, many blocks", {{"ID", T::ftAutoInc}, {"NOTE", T::ftMemo}, {"QTY", T::ftInteger}}, 4096, 20000},
  };
  int number = 0;
  for (const MemoLayout& layout : layouts) {
    for (const bool append : {true, false}) {
      SCOPED_TRACE(std::string(layout.what) + (append ? ", AppendRecord" : ", InsertRecord"));
      TTavrixTable table;
      table.SetDatabaseName("Work");
      // The counter runs on across both loops, so each pass gets a table of its own, Layout1 to
      // Layout18, and no pass sees another's records.
      table.SetTableName("Layout" + std::to_string(++number));
      TTavrixFieldDefs defs(nullptr);
      for (const auto& [name, type] : layout.fields) defs.Add(0, name, type, type == T::ftString ? 40 : 0, false);
      table.SetTableFieldDefs(defs);
      TTableCreateOptions options;
      options.BlobBlockSize = layout.blob_block_size;
      table.CreateTable(options);
      table.Open();
      const std::string memo = MemoText(layout.memo_length);
      std::vector<TVariant> values;
      for (const auto& [name, type] : layout.fields) {
        switch (type) {
          // Values are matched to fields by position, so the autoinc column needs an empty one to
          // keep the later values in their places.
          case T::ftAutoInc: values.emplace_back(); break;
          case T::ftMemo: values.emplace_back(memo); break;
          case T::ftString: values.emplace_back("x"); break;
          case T::ftBoolean: values.emplace_back(true); break;
          case T::ftDate: values.push_back(TVariant::Date(45351)); break;
          default: values.emplace_back(int32_t{7}); break;
        }
      }
      if (append)
        table.AppendRecord(values);
      else
        table.InsertRecord(values);
      EXPECT_EQ(ReadMemo(table, "NOTE"), memo) << "on the record just added";
      // The table holds just this record, so the move comes back to it and the memo is read again
      // after a reposition, not only straight after the add.
      table.First();
      for (const auto& [name, type] : layout.fields) {
        if (type == T::ftMemo) {
          EXPECT_EQ(ReadMemo(table, name), memo) << name;
        }
      }
      EXPECT_EQ(table.Cursor()->GetOpenBlobCount(), 0) << "the reads left no BLOB open";
      // An edit after the add starts from the stored memo.
      table.Edit();
      table.FieldByName("NOTE").SetAsString(memo + "!");
      table.Post();
      // Closing and opening drops the record buffer, so the last comparison reads what the post
      // stored. The open stands on the only record, so no First is needed.
      table.Close();
      table.Open();
      EXPECT_EQ(table.FieldByName("NOTE").AsString(), memo + "!") << "stored";
      table.Close();
    }
  }
}

}  // namespace
}  // namespace tavrix
