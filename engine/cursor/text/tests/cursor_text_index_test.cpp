// The full-text word index through a cursor: the entries records leave in index 31 (read back
// from the tree's leaves), the word changes of an update counted, TEXTSEARCH and TEXTOCCURS in
// filters, the text search answered from the index, both answers checked against a python3
// model of the word splitting on random texts that records were added, changed and deleted
// with, and the words checked and rebuilt by verify and repair.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/tests/cursor_database_helpers.h"
#include "engine/cursor/tests/cursor_records_helpers.h"
#include "engine/cursor/text/text_words.h"
#include "engine/lib/collation.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "test_support/run_program.h"

namespace tavrix {
namespace {

const std::string kSearchModel = std::string(TAVRIX_SOURCE_DIR) + "/engine/cursor/text/tests/text_search_model.py";
constexpr int32_t kTitle = 2;
constexpr int32_t kNotes = 3;

// ID integer (primary), TITLE string(80), NOTES memo, OTHER string(40); TITLE and NOTES are
// full-text indexed.
TTableStructure NotesTable(uint32_t locale) {
  TTableStructure s;
  s.LocaleID = locale;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER));
  s.Fields.push_back(TFieldDefinition::Make(2, "TITLE", FLD_STRING, 0, 80));
  s.Fields.push_back(TFieldDefinition::Make(3, "NOTES", FLD_BLOB, SUB_MEMO));
  s.Fields.push_back(TFieldDefinition::Make(4, "OTHER", FLD_STRING, 0, 40));
  s.Indexes[0].SetFieldNumber(0, 1);
  s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, kTitle);
  s.Indexes[kFullTextIndexNumber].SetFieldNumber(1, kNotes);
  return s;
}

std::string Hex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) hex += {digits[c >> 4], digits[c & 15]};
  return hex;
}

struct TextIndex : CursorDatabaseFixture {
  TDataCursor& Table(uint32_t locale = 0) {
    Create("notes", NotesTable(locale));
    return Open("notes");
  }

  static void SetMemo(TDataCursor& cursor, TRecordBytes& record, const std::optional<std::string>& notes) {
    if (!notes) return;
    cursor.OpenBlob(kNotes, record, false, false, false, kBlobReadWrite);
    cursor.TruncateBlob(kNotes, record, false, 0);
    cursor.PutBlob(kNotes, record, false, uint32_t(notes->size()), reinterpret_cast<const uint8_t*>(notes->data()), 0);
  }
  static void SetTitle(TDataCursor& cursor, TRecordBytes& record, const std::optional<std::string>& title) {
    SetTextOrNull(cursor, record, "TITLE", title);
  }

  // Appends a record; its RecordID.
  static uint32_t Append(TDataCursor& cursor, int32_t id, const std::optional<std::string>& title,
                         const std::optional<std::string>& notes, const std::string& other = "") {
    TRecordBytes record = NewRecord(cursor);
    SetInt(cursor, record, "ID", id);
    SetTitle(cursor, record, title);
    if (!other.empty()) SetText(cursor, record, "OTHER", other);
    SetMemo(cursor, record, notes);
    cursor.AppendRecord(record, false);
    cursor.FreeRecordBlobs(record);
    return TCursorStorage::GetRecordID(cursor.GetRecordBuffer());
  }

  // Rewrites the record's title (unless `keep_title`) and notes (when given).
  static void Change(TDataCursor& cursor, uint32_t record_id, const std::optional<std::string>& title,
                     const std::optional<std::string>& notes, bool keep_title = false) {
    ASSERT_TRUE(GoToRecordID(cursor, record_id));
    TRecordBytes record(cursor.GetRecordSize());
    ASSERT_EQ(BeginEdit(cursor, record), 0);
    if (!keep_title) SetTitle(cursor, record, title);
    SetMemo(cursor, record, notes);
    cursor.ModifyRecord(record, true, false, false);
    cursor.FreeRecordBlobs(record);
  }

  static void Remove(TDataCursor& cursor, uint32_t record_id) {
    ASSERT_TRUE(GoToRecordID(cursor, record_id));
    TRecordBytes record(cursor.GetRecordSize());
    ASSERT_EQ(BeginEdit(cursor, record), 0);
    cursor.DeleteRecord(record, false);
  }

  // Every entry of index 31 in key order, as "field:WORD:RecordID@slot", read leaf by leaf.
  static std::vector<std::string> Entries(TDataCursor& cursor) {
    std::vector<std::string> entries;
    cursor.PrepareRead();
    const uint8_t saved = cursor.GetCurrentIndex();
    cursor.SelectIndex(uint8_t(kFullTextIndexNumber));
    TIndexTree& tree = cursor.IndexTree();
    TPage* page = nullptr;
    bool retry = false;
    if (cursor.ReadRootPage(page, retry)) {
      while (!page->IsLeaf()) {
        const uint32_t child = page->GetEntryRef(1);
        TCursorStorage::ReleaseIndexPage(page);
        page = nullptr;
        EXPECT_TRUE(cursor.ReadIndexPage(child, page));
      }
      int32_t position = 1;
      while (page != nullptr && page->GetKeyCount() > 0) {
        const uint8_t* key = page->GetEntry(position);
        entries.push_back(std::to_string(FieldIdOfWordKey(key)) + ":" + WordOfWordKey(key) + ":" +
                          std::to_string(RecordIDOfWordKey(key)) + "@" + std::to_string(page->GetEntryRef(position)));
        if (position < page->GetKeyCount()) {
          ++position;
        } else if (!tree.NextLeafPage(page, retry, position)) {
          EXPECT_FALSE(retry);
          break;
        }
      }
      if (page) TCursorStorage::ReleaseIndexPage(page);
    }
    cursor.SelectIndex(saved);
    cursor.ReadUnlockTable();
    return entries;
  }

  // RecordIDs of the slots set in `bitmap`.
  static std::vector<uint32_t> RecordIDs(TDataCursor& cursor, const TRecordsBitmap& bitmap) {
    std::vector<uint32_t> ids;
    for (int32_t slot = 0; bitmap.FindNext(slot, 1);) {
      cursor.ReadRecordBySlot(uint32_t(slot));
      ids.push_back(TCursorStorage::GetRecordID(cursor.GetRecordBuffer()));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // The records whose field holds the search words, answered from the index.
  static std::vector<uint32_t> FromIndex(TDataCursor& cursor, int32_t field, const std::string& words) {
    TRecordsBitmap bitmap;
    bitmap.SetCount(int32_t(cursor.GetRecordSlotCount()));
    cursor.PrepareRead();
    cursor.EvaluateTextCondition(bitmap, uint16_t(field), words, field == kTitle ? "TITLE" : "NOTES");
    cursor.ReadUnlockTable();
    return RecordIDs(cursor, bitmap);
  }

  // The records a filter lets through, tested record by record (or, with `optimised`, as the
  // optimiser grades it; `read` then gets the records its activation read).
  static std::vector<uint32_t> Filtered(TDataCursor& cursor, const std::string& text, bool optimised = false,
                                        uint64_t* read = nullptr) {
    cursor.FilterOptimization = optimised;
    TFilter* filter = cursor.AddFilter(nullptr, &text, nullptr, false, nullptr, false, optimised, false, false);
    cursor.FilterOptimization = true;
    const uint64_t before = cursor.GetRecordsRead();
    cursor.ActivateFilter(filter);
    if (read != nullptr) *read = cursor.GetRecordsRead() - before;
    std::vector<uint32_t> ids = RecordIDs(cursor, filter->Bitmap());
    cursor.DropFilter(filter);
    return ids;
  }

  // The same filter with its TEXTSEARCH comparison answered from the index.
  static std::vector<uint32_t> FilteredFromIndex(TDataCursor& cursor, const std::string& text) {
    TExpTreePtr tree = cursor.ParseFilterExpression(text);
    cursor.VerifyFilterExpression(tree.get());
    TRecordsBitmap bitmap;
    bitmap.SetCount(int32_t(cursor.GetRecordSlotCount()));
    bitmap.SetAll();
    tree->Grade = 2;
    cursor.PrepareRead();
    cursor.EvaluateNode(bitmap, tree.get(), 0);
    cursor.ReadUnlockTable();
    return RecordIDs(cursor, bitmap);
  }
};

using Ids = std::vector<uint32_t>;

TEST(TextWordKeys, LayoutAndLongWords) {
  uint8_t key[kTextKeySize];
  BuildWordKey(key, 0x0102, "Kedi", 0x01020304, 0);
  const uint8_t head[] = {1, 0x01, 0x02, 'K', 'E', 'D', 'I', 0};
  EXPECT_EQ(std::memcmp(key, head, sizeof head), 0);
  EXPECT_EQ(std::count(key + 7, key + kTextKeyIdAt, 0), kTextKeyIdAt - 7);
  // The RecordID with its sign bit flipped, big-endian: keys order by unsigned RecordID.
  const uint8_t id[] = {0x81, 0x02, 0x03, 0x04};
  EXPECT_EQ(std::memcmp(key + kTextKeyIdAt, id, 4), 0);
  EXPECT_EQ(RecordIDOfWordKey(key), 0x01020304u);

  // Turkish upper case: i becomes İ, ı becomes I.
  BuildWordKey(key, 3, "\xFD\x73\x69", 7, kTurkishLocaleId);
  EXPECT_EQ(WordOfWordKey(key), "IS\xDD");

  // A 70-letter word keeps its first 60, and the word bytes end with a zero.
  BuildWordKey(key, 3, std::string(70, 'w'), 7, 0);
  EXPECT_EQ(WordOfWordKey(key), std::string(60, 'W'));
  EXPECT_EQ(key[kTextKeyIdAt - 1], 0);
}

TEST_F(TextIndex, TheCatAndTheHat) {
  TDataCursor& cursor = Table();
  TLocaleStringList words;
  cursor.MakeFieldWordList("NOTES", "The cat and the hat", words);
  std::vector<std::string> listed;
  for (int i = 0; i < words.Count(); ++i) listed.push_back(words.Strings(i) + " " + std::to_string(words.Data(i)));
  EXPECT_EQ(listed, (std::vector<std::string>{"and 1", "cat 1", "hat 1", "The 2"}));

  const uint32_t id = Append(cursor, 1, std::nullopt, "The cat and the hat", "dog");
  Append(cursor, 2, "A dog", std::nullopt);
  EXPECT_EQ(Entries(cursor), (std::vector<std::string>{"2:DOG:2@2", "3:CAT:1@1", "3:HAT:1@1"}));
  EXPECT_EQ(id, 1u);

  struct Case {
    const char* filter;
    Ids expected;
  };
  const Case cases[] = {
      {"TEXTSEARCH('cat hat' IN NOTES)", {1}},
      {"TEXTSEARCH('cat dog' IN NOTES)", {}},
      {"TEXTSEARCH('ca*' IN NOTES)", {1}},
      {"TEXTSEARCH('HAT' IN NOTES)", {1}},
      {"TEXTSEARCH('dog' IN TITLE)", {2}},
      // Record by record any text is searched, indexed or not.
      {"TEXTSEARCH('dog' IN OTHER)", {1}},
      {"TEXTOCCURS('the' IN NOTES) = 0", {1, 2}},
      {"TEXTOCCURS('h*' IN NOTES) = 1", {1}},
      {"TEXTOCCURS('cat cat' IN NOTES) = 1", {1}},
      {"TEXTOCCURS('cat hat the' IN NOTES) = 2", {1}},
      // A prefix matches no stop word.
      {"TEXTOCCURS('th*' IN NOTES) = 0", {1, 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(Filtered(cursor, c.filter), c.expected) << c.filter;
  // A column outside the index is not answered from it.
  EXPECT_EQ(FilteredFromIndex(cursor, "TEXTSEARCH('dog' IN OTHER)"), Ids{1});

  // The optimiser grades a search of an indexed column fully: the same records, and activating
  // the filter reads at most the record the cursor then stands on. Other columns are read.
  for (const Case& c : cases) {
    uint64_t read = 0;
    EXPECT_EQ(Filtered(cursor, c.filter, true, &read), c.expected) << c.filter;
    const std::string_view text = c.filter;
    const bool indexed = text.starts_with("TEXTSEARCH") && text.find(" IN OTHER") == std::string_view::npos;
    if (indexed)
      EXPECT_LE(read, 1u) << c.filter;
    else
      EXPECT_GT(read, 1u) << c.filter;
  }
  uint64_t read = 0;
  EXPECT_EQ(Filtered(cursor, "TEXTSEARCH('cat' IN NOTES) AND (ID > 0)", true, &read), Ids{1});
}

TEST_F(TextIndex, SearchesRecordByRecordAndFromTheIndexAgree) {
  TDataCursor& cursor = Table();
  Append(cursor, 1, "Red apples and green pears", "The cat and the hat");
  Append(cursor, 2, "green tea", "cats and dogs don't mix");
  Append(cursor, 3, std::nullopt, std::nullopt);
  const std::string long_word(70, 'q');
  Append(cursor, 4, long_word, "hat");
  struct Case {
    int32_t field;
    std::string words;
    Ids expected;
  };
  const Case cases[] = {
      {kNotes, "cat hat", {1}},     {kNotes, "ca*", {1, 2}},       {kNotes, "cat*", {1, 2}},
      {kNotes, "hat", {1, 4}},      {kNotes, "DONT", {2}},         {kNotes, "cat dog", {}},
      {kTitle, "green", {1, 2}},    {kTitle, "gr* red", {1}},      {kTitle, "q*", {4}},
      {kTitle, "*", {1, 2, 4}},     {kNotes, "c* h*", {1}},        {kNotes, "the*", {}},
      // A 70-letter word is indexed and searched as its first 60 letters.
      {kTitle, std::string(60, 'q'), {4}},
      {kTitle, std::string(61, 'q'), {4}},
  };
  for (const Case& c : cases) {
    const std::string column = c.field == kTitle ? "TITLE" : "NOTES";
    const std::string filter = "TEXTSEARCH('" + c.words + "' IN " + column + ")";
    EXPECT_EQ(FromIndex(cursor, c.field, c.words), c.expected) << filter;
    EXPECT_EQ(Filtered(cursor, filter), c.expected) << filter;
    EXPECT_EQ(FilteredFromIndex(cursor, filter), c.expected) << filter;
  }
  // Only stop words: every record record by record, none from the index.
  EXPECT_EQ(Filtered(cursor, "TEXTSEARCH('the and' IN NOTES)"), (Ids{1, 2, 3, 4}));
  EXPECT_EQ(FromIndex(cursor, kNotes, "the and"), Ids{});
  // In an AND, the index answer is narrowed to the records already in.
  EXPECT_EQ(Filtered(cursor, "ID > 1 AND TEXTSEARCH('hat' IN NOTES)"), Ids{4});
}

TEST_F(TextIndex, ChangingAMemoTouchesOnlyTheWordsThatDiffer) {
  TDataCursor& cursor = Table();
  const uint32_t id = Append(cursor, 1, "old title", "red blue");
  EXPECT_EQ(Entries(cursor),
            (std::vector<std::string>{"2:OLD:1@1", "2:TITLE:1@1", "3:BLUE:1@1", "3:RED:1@1"}));

  const auto before = cursor.GetTextIndexCounts();
  Change(cursor, id, std::nullopt, "blue green", true);
  const auto after = cursor.GetTextIndexCounts();
  EXPECT_EQ(after.Deletes - before.Deletes, 1u);
  EXPECT_EQ(after.Inserts - before.Inserts, 1u);
  EXPECT_EQ(Entries(cursor),
            (std::vector<std::string>{"2:OLD:1@1", "2:TITLE:1@1", "3:BLUE:1@1", "3:GREEN:1@1"}));

  // The same for a text field; a field that becomes NULL loses its words; case alone changes
  // no word.
  const auto start = cursor.GetTextIndexCounts();
  Change(cursor, id, "new Title", std::nullopt);
  EXPECT_EQ(cursor.GetTextIndexCounts().Deletes - start.Deletes, 1u);
  EXPECT_EQ(cursor.GetTextIndexCounts().Inserts - start.Inserts, 1u);
  Change(cursor, id, std::nullopt, "Blue GREEN");
  EXPECT_EQ(Entries(cursor), (std::vector<std::string>{"3:BLUE:1@1", "3:GREEN:1@1"}));

  // A buffer kept open across two posts: the second replaces from what the first stored.
  ASSERT_TRUE(GoToRecordID(cursor, id));
  TRecordBytes record(cursor.GetRecordSize());
  ASSERT_EQ(BeginEdit(cursor, record), 0);
  SetMemo(cursor, record, "yellow");
  cursor.ModifyRecord(record, true, false, false);
  // The caller's record still holds the open buffer; a fresh copy begins the next edit.
  TRecordBytes scratch(cursor.GetRecordSize());
  ASSERT_EQ(BeginEdit(cursor, scratch), 0);
  cursor.TruncateBlob(kNotes, record, false, 0);
  cursor.PutBlob(kNotes, record, false, 5, reinterpret_cast<const uint8_t*>("black"), 0);
  cursor.ModifyRecord(record, true, false, false);
  cursor.FreeRecordBlobs(record);
  EXPECT_EQ(Entries(cursor), (std::vector<std::string>{"3:BLACK:1@1"}));
}

// Edits that leave a memo as it was (not opened, NULL, or written with the bytes it held) keep
// its words; a memo not opened leaves the BLOB file as it was.
TEST_F(TextIndex, EditsThatLeaveAMemoAsItWasKeepItsWords) {
  TDataCursor& cursor = Table();
  const uint32_t noted = Append(cursor, 1, "red title", "blue green");
  const uint32_t bare = Append(cursor, 2, "plain", std::nullopt);
  struct TCase {
    const char* Name;
    uint32_t Id;
    std::optional<std::string> Title;  // nullopt: the title kept
    std::optional<std::string> Notes;  // nullopt: the memo not opened
    std::vector<std::string> Entries;
  };
  const TCase cases[] = {
      {"the title changed, the memo not opened", noted, "new title", std::nullopt,
       {"2:NEW:1@1", "2:TITLE:1@1", "3:BLUE:1@1", "3:GREEN:1@1", "2:PLAIN:2@2"}},
      {"the memo written with its own bytes", noted, std::nullopt, "blue green",
       {"2:NEW:1@1", "2:TITLE:1@1", "3:BLUE:1@1", "3:GREEN:1@1", "2:PLAIN:2@2"}},
      {"the title changed beside a NULL memo", bare, "plain again", std::nullopt,
       {"2:NEW:1@1", "2:TITLE:1@1", "3:BLUE:1@1", "3:GREEN:1@1", "2:AGAIN:2@2", "2:PLAIN:2@2"}},
      {"nothing changed beside a NULL memo", bare, std::nullopt, std::nullopt,
       {"2:NEW:1@1", "2:TITLE:1@1", "3:BLUE:1@1", "3:GREEN:1@1", "2:AGAIN:2@2", "2:PLAIN:2@2"}},
      {"the memo given other words", noted, std::nullopt, "green yellow",
       {"2:NEW:1@1", "2:TITLE:1@1", "3:GREEN:1@1", "3:YELLOW:1@1", "2:AGAIN:2@2", "2:PLAIN:2@2"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string blobs = Bytes("notes.blb");
    Change(cursor, c.Id, c.Title, c.Notes, !c.Title);
    std::vector<std::string> entries = Entries(cursor);
    std::vector<std::string> expected = c.Entries;
    std::sort(entries.begin(), entries.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(entries, expected);
    if (!c.Notes) {
      EXPECT_EQ(Bytes("notes.blb"), blobs);
    }
    EXPECT_EQ(FromIndex(cursor, kNotes, "green"), Ids{noted});
    EXPECT_TRUE(AllIndexesVerify(cursor));
    ASSERT_TRUE(GoToRecordID(cursor, c.Id));
    TRecordBytes record(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end());
    EXPECT_TRUE(cursor.VerifyTextIndexEntries(record, cursor.GetCurrentSlot()));
    cursor.FreeRecordBlobs(record);
  }
}

// A full-text index of one field, and one of none: an edit's words follow the first, and the
// second has no entries to keep.
TEST_F(TextIndex, EditsKeepTheWordsOfAnIndexOfOneFieldOrNone) {
  for (const bool one : {true, false}) {
    SCOPED_TRACE(one ? "one field" : "no field");
    TTableStructure s = NotesTable(0);
    s.Indexes[kFullTextIndexNumber] = TIndexDescriptor{};
    if (one) s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, kNotes);
    const std::string name = one ? "one" : "none";
    Create(name, s);
    TDataCursor& cursor = Open(name);
    const uint32_t id = Append(cursor, 1, "red title", "blue green");
    Change(cursor, id, "new title", std::nullopt);
    Change(cursor, id, std::nullopt, "green yellow", true);
    EXPECT_EQ(Entries(cursor), one ? (std::vector<std::string>{"3:GREEN:1@1", "3:YELLOW:1@1"})
                                   : std::vector<std::string>{});
    EXPECT_TRUE(AllIndexesVerify(cursor));
  }
}

// One cursor edits a table whose full-text index names the title and the memo, then, closed
// and opened on another table, one whose index names only the OTHER field; another cursor edits
// on after a third redefines the index under it, and one after the memo's definition is made a
// picture's in place. Each write's words follow the index and fields the table has when it
// writes, not those the cursor's earlier writes took.
TEST_F(TextIndex, EditsFollowTheTextIndexOfTheTableTheCursorHasOpen) {
  TTableStructure other = NotesTable(0);
  other.Indexes[kFullTextIndexNumber] = TIndexDescriptor{};
  other.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 4);
  Create("notes", NotesTable(0));
  Create("others", other);
  // Gives the record this OTHER text and title.
  const auto edit = [](TDataCursor& on, uint32_t record_id, const std::string& other, const std::string& title) {
    ASSERT_TRUE(GoToRecordID(on, record_id));
    TRecordBytes record(on.GetRecordSize());
    ASSERT_EQ(BeginEdit(on, record), 0);
    SetText(on, record, "OTHER", other);
    SetTitle(on, record, title);
    on.ModifyRecord(record, true, false, false);
  };
  TDataCursor& cursor = NewCursor("notes");
  cursor.Open();
  const uint32_t noted = Append(cursor, 1, "red title", "blue green", "left out");
  Change(cursor, noted, "new title", std::nullopt);
  std::vector<std::string> entries = Entries(cursor);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"2:NEW:1@1", "2:TITLE:1@1", "3:BLUE:1@1", "3:GREEN:1@1"}));
  cursor.Close();
  cursor.SetTableName("others");
  cursor.Open();
  const uint32_t id = Append(cursor, 1, "red title", "blue green", "first words");
  edit(cursor, id, "second words", "another title");
  EXPECT_EQ(Entries(cursor), (std::vector<std::string>{"4:SECOND:1@1", "4:WORDS:1@1"}));
  EXPECT_TRUE(AllIndexesVerify(cursor));
  Remove(cursor, id);
  EXPECT_EQ(Entries(cursor), std::vector<std::string>{});

  // Another cursor edits on after a third makes the full-text index name the OTHER field alone
  // under it: the edit of a record whose OTHER was NULL adds that field's words only.
  TDataCursor& same = NewCursor("notes");
  same.Open();
  const uint32_t bare = Append(same, 2, "plain", std::nullopt);
  Change(same, noted, "third title", std::nullopt);
  TDataCursor& definer = Open("notes");
  TIndexDescriptor text = definer.GetIndexDefinition(uint8_t(kFullTextIndexNumber));
  text.SetFieldNumber(0, 4);
  text.SetFieldNumber(1, 0);
  definer.DefineIndex(uint8_t(kFullTextIndexNumber), text);
  edit(same, bare, "second words", "fourth title");
  const std::string at = std::to_string(bare) + "@" + std::to_string(same.GetCurrentSlot());
  entries = Entries(same);
  const auto has = [&](const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) != entries.end();
  };
  EXPECT_TRUE(has("4:SECOND:" + at));
  EXPECT_TRUE(has("4:WORDS:" + at));
  EXPECT_FALSE(has("2:FOURTH:" + at));

  // The memo made a picture in place, its index unchanged: a new record's memo gives no words.
  Create("memos", NotesTable(0));
  TDataCursor& memos = Open("memos");
  Append(memos, 1, "red", "blue");
  TFieldDefinition picture = *memos.GetTableFieldDefAt(kNotes);
  picture.SetSubtype(SUB_GRAPHIC);
  memos.SetFieldDefinition(kNotes, picture);
  Append(memos, 2, "plain", "pink");
  entries = Entries(memos);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"2:PLAIN:2@2", "2:RED:1@1", "3:BLUE:1@1"}));
}

void FailingCompress(void*, std::span<const uint8_t>, int, std::vector<uint8_t>&) { throw std::runtime_error("full"); }

// A write that fails after its words were changed (storing the compressed memo fails) leaves
// the index as it was, and the same edit posts once the failure is gone.
TEST_F(TextIndex, AWriteThatFailsLaterLeavesTheWordsAsTheyWere) {
  TTableStructure s = NotesTable(0);
  s.Fields[2].SetCompression(6);
  Create("notes", s);
  TDataCursor& cursor = Open("notes");
  const uint32_t id = Append(cursor, 1, "title", "red blue");
  const std::vector<std::string> before = Entries(cursor);

  ASSERT_TRUE(GoToRecordID(cursor, id));
  TRecordBytes record(cursor.GetRecordSize());
  ASSERT_EQ(BeginEdit(cursor, record), 0);
  SetText(cursor, record, "TITLE", "new title");
  SetMemo(cursor, record, "blue green");
  engine.SetCompressCallback(nullptr, &FailingCompress);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.ModifyRecord(record, true, false, false); }), TAVRIX_COMPRESS);
  EXPECT_EQ(Entries(cursor), before);
  EXPECT_EQ(EngineErrorCodeOf([&] { Append(cursor, 2, "more words", "and more"); }), TAVRIX_COMPRESS);
  EXPECT_EQ(Entries(cursor), before);

  engine.SetCompressCallback(nullptr, nullptr);
  cursor.ModifyRecord(record, true, false, false);
  cursor.FreeRecordBlobs(record);
  EXPECT_EQ(Entries(cursor), (std::vector<std::string>{"2:NEW:1@1", "2:TITLE:1@1", "3:BLUE:1@1", "3:GREEN:1@1"}));
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

TEST_F(TextIndex, DeletingRecordsRemovesTheirWordsAndVerifyFindsThemAgain) {
  TDataCursor& cursor = Table();
  const uint32_t first = Append(cursor, 1, "alpha beta", "gamma delta");
  const uint32_t second = Append(cursor, 2, "beta", "delta epsilon");
  EXPECT_EQ(Entries(cursor).size(), 7u);

  // The words repair checks a record against, with their keys.
  ASSERT_TRUE(GoToRecordID(cursor, first));
  TRecordBytes record(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end());
  std::vector<std::string> listed;
  for (const TTextWord& word : cursor.ListRecordTextWords(record)) {
    listed.push_back(std::to_string(word.FieldId) + ":" + word.Word);
    EXPECT_EQ(WordOfWordKey(word.Key.data()), [&] {
      std::string upper = word.Word;
      UpperCaseLocale(0, upper);
      return upper;
    }());
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"2:alpha", "2:beta", "3:delta", "3:gamma"}));
  EXPECT_TRUE(cursor.VerifyTextIndexEntries(record, 1));
  EXPECT_FALSE(cursor.VerifyTextIndexEntries(record, 2));  // entries carry slot 1

  Remove(cursor, first);
  EXPECT_EQ(Entries(cursor), (std::vector<std::string>{"2:BETA:2@2", "3:DELTA:2@2", "3:EPSILON:2@2"}));
  EXPECT_FALSE(cursor.VerifyTextIndexEntries(record, 1));
  Remove(cursor, second);
  EXPECT_TRUE(Entries(cursor).empty());
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

TEST_F(TextIndex, RepairAddsTheWordsOfStoredRecords) {
  TDataCursor& cursor = Table();
  const uint32_t id = Append(cursor, 1, "one two", "three four");
  const std::vector<std::string> entries = Entries(cursor);
  ASSERT_TRUE(GoToRecordID(cursor, id));
  TRecordBytes record(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end());
  // Emptied by hand (as a damaged index would be), then rebuilt from the stored record.
  cursor.SelectIndex(uint8_t(kFullTextIndexNumber));
  for (const TTextWord& word : cursor.ListRecordTextWords(record)) cursor.IndexTree().DeleteKey(word.Key.data());
  EXPECT_TRUE(Entries(cursor).empty());
  EXPECT_FALSE(cursor.VerifyTextIndexEntries(record, 1));
  cursor.AddTextIndexEntries(record, 1);
  EXPECT_EQ(Entries(cursor), entries);
  EXPECT_TRUE(cursor.VerifyTextIndexEntries(record, 1));
}

TEST_F(TextIndex, TurkishPrefixesFromTheIndex) {
  TDataCursor& cursor = Table(kTurkishLocaleId);
  // şeker, Şapka, ıslak, istanbul, İzmir, çay, zeytin, ÜZÜM
  const std::string texts[] = {"\xFE" "eker", "\xDE" "apka", "\xFDslak", "istanbul", "\xDDzmir",
                               "\xE7" "ay",   "zeytin",      "\xDCZ\xDCM"};
  for (int32_t i = 0; i < 8; ++i) Append(cursor, i + 1, texts[i], std::nullopt);
  for (const std::string words : {"\xFE*", "s*", "i*", "I*", "\xDD*", "c*", "\xC7*", "z*", "\xFC*", "u*",
                                   "\xFE" "apka", "\xDDSTANBUL"}) {
    const std::string filter = "TEXTSEARCH('" + words + "' IN TITLE)";
    const Ids expected = Filtered(cursor, filter);
    EXPECT_EQ(FromIndex(cursor, kTitle, words), expected) << words;
  }
  EXPECT_EQ(FromIndex(cursor, kTitle, "\xFE*"), (Ids{1, 2}));
  EXPECT_EQ(FromIndex(cursor, kTitle, "z*"), Ids{7});
}

// Letters that the collation expands (Æ as AE, Œ as OE, ß as SS): a prefix search record by
// record, TEXTSEARCH and TEXTOCCURS alike, finds the words the index finds.
TEST_F(TextIndex, PrefixesOverExpandingLettersAgreeWithTheIndex) {
  TDataCursor& cursor = Table(kTurkishLocaleId);
  // Æble, aerial, Œuvre, oeil, Straße, strasse, ssh, szene, ada, zz, ßx
  const std::string texts[] = {"\xC6" "ble", "aerial", "\x8C" "uvre", "oeil", "Stra\xDF" "e", "strasse",
                               "ssh",        "szene",  "ada",          "zz",   "\xDF" "x"};
  const int32_t count = int32_t(std::size(texts));
  for (int32_t i = 0; i < count; ++i) Append(cursor, i + 1, texts[i], std::nullopt);
  for (const std::string words : {"AE*", "\xC6*", "A*", "OE*", "\x8C*", "O*", "STRASS*", "STRA\xDF*", "SS*",
                                   "\xDF*", "S*", "SZ*", "Z*", "STRASSE", "STRA\xDF" "E", "\xC6" "BLE*"}) {
    const std::string search = "TEXTSEARCH('" + words + "' IN TITLE)";
    const Ids expected = FromIndex(cursor, kTitle, words);
    EXPECT_EQ(Filtered(cursor, search), expected) << words;
    EXPECT_EQ(Filtered(cursor, "TEXTOCCURS('" + words + "' IN TITLE) > 0"), expected) << words;
  }
  EXPECT_EQ(FromIndex(cursor, kTitle, "AE*"), (Ids{1, 2}));
  EXPECT_EQ(FromIndex(cursor, kTitle, "SS*"), (Ids{7, 11}));
}

TEST_F(TextIndex, RandomTextsAgreeWithAModelOfTheWordSplitting) {
  TDataCursor& cursor = Table();
  std::mt19937 random(20240527);
  const std::vector<std::string> vocabulary = {
      "cat", "Cat", "CATS", "catalog", "hat", "the", "The", "and", "a", "of", "it's", "don't", "red", "Read",
      "reader", "blue", "green", "x", "x_y", "a1", "42", "\xFE" "eker", "na\xEFve", std::string(65, 'l'),
      std::string(61, 'l') + "m", "tea-cup", "semi;colon", "\\path", "`tick`", "end."};
  const auto text = [&] {
    std::string t;
    const int n = int(random() % 8);
    for (int i = 0; i < n; ++i) {
      if (i > 0) t += " ,\t/*:"[random() % 6];
      t += vocabulary[random() % vocabulary.size()];
    }
    return t;
  };
#ifdef TAVRIX_SLOW_BUILD
  const int32_t count = 60;
#else
  const int32_t count = 200;
#endif
  std::vector<std::pair<uint32_t, std::string>> notes;
  for (int32_t i = 0; i < count; ++i) {
    const std::string t = text();
    notes.emplace_back(Append(cursor, i + 1, std::nullopt, t), t);
  }
  // Change some and delete some, so that the index went through its upkeep.
  for (int32_t i = 0; i < count / 2; ++i) {
    auto& [id, t] = notes[random() % notes.size()];
    t = text();
    Change(cursor, id, std::nullopt, t, true);
  }
  for (int32_t i = 0; i < count / 10; ++i) {
    const size_t at = random() % notes.size();
    Remove(cursor, notes[at].first);
    notes.erase(notes.begin() + long(at));
  }
  std::sort(notes.begin(), notes.end());

  std::vector<std::string> queries = {"cat", "ca*", "*", "the", "the a", "l*", std::string(60, 'l'), "x*", "re*"};
  const std::vector<std::string> parts = {"cat", "CAT", "ca*", "re*", "red", "the", "of", "hat", "dont", "x",
                                          "x_y", "\xFE*", "NA\xEFVE", "tea", "cup", "semi", "path", "tick",
                                          "end", "4*", "l*", "green", "blue", "catalog"};
  for (int i = 0; i < 40; ++i) {
    std::string q;
    const int n = 1 + int(random() % 3);
    for (int k = 0; k < n; ++k) q += (k ? " " : "") + parts[random() % parts.size()];
    queries.push_back(q);
  }
  const std::string input = folder.File("texts.txt");
  {
    std::ofstream out(input);
    for (const auto& [id, t] : notes) out << "R " << id << " " << Hex(t) << "\n";
    for (const std::string& q : queries) out << "Q " << Hex(q) << "\n";
  }
  const testing::ProgramResult model = testing::RunProgram({"python3", kSearchModel, input});
  ASSERT_EQ(model.exitCode, 0) << model.output;
  std::istringstream lines(model.output);
  const auto joined = [](const Ids& ids) {
    std::string s;
    for (uint32_t id : ids) s += (s.empty() ? "" : " ") + std::to_string(id);
    return s;
  };
  for (const std::string& q : queries) {
    std::string line;
    ASSERT_TRUE(std::getline(lines, line)) << q;
    const std::string filter = "TEXTSEARCH('" + q + "' IN NOTES)";
    const std::string got = joined(Filtered(cursor, filter)) + " | " + joined(FromIndex(cursor, kNotes, q));
    EXPECT_EQ(got, line) << q;
  }
  EXPECT_TRUE(AllIndexesVerify(cursor));
}

// Verify and repair of a table with a full-text index, through a closed exclusive cursor.
struct TextIndexRepair : TextIndex {
  struct Run {
    bool sound;
    std::vector<std::string> log;  // the moment cut from the start and end lines
  };

  // Records 1-4 in table `name`, closed afterwards.
  void MakeTable() {
    Create(name, NotesTable(0));
    TDataCursor& cursor = Open(name);
    Append(cursor, 1, "Red apples", "The cat and the hat");
    Append(cursor, 2, "green tea", "cats and dogs");
    Append(cursor, 3, std::nullopt, "hat rack");
    Append(cursor, 4, "apple pie", std::nullopt);
    cursor.Close();
  }

  Run Repair(bool verify_only, bool force_rebuild = false) {
    Run run{false, {}};
    TDataCursor& cursor = NewCursor(name);
    cursor.Exclusive = true;
    cursor.SetLogCallback(&run.log, [](void* owner, const std::string& line) {
      static_cast<std::vector<std::string>*>(owner)->push_back(line);
    });
    run.sound = cursor.RepairTable(verify_only, false, false, true, force_rebuild);
    for (std::string& line : run.log)
      for (const std::string at : {" started at ", " completed at "})
        if (const size_t found = line.find(at); found != std::string::npos && line.size() > found + at.size())
          line.resize(found + at.size() - 1);
    return run;
  }

  std::vector<std::string> EntriesOfTable() {
    TDataCursor& cursor = Open(name);
    std::vector<std::string> entries = Entries(cursor);
    cursor.Close();
    return entries;
  }

  std::vector<std::vector<uint8_t>> Files() {
    std::vector<std::vector<uint8_t>> files;
    for (const char* extension : {".dat", ".idx", ".blb"})
      files.push_back(testing::ReadFileBytes(folder.File(name + extension)));
    return files;
  }

  std::vector<std::string> Lines(bool verify_only, std::vector<std::string> findings) const {
    const std::string what = verify_only ? "Verification" : "Repair";
    findings.insert(findings.begin(), what + " of table " + name + " started at");
    findings.push_back(what + " of table " + name + " completed at");
    return findings;
  }

  std::string name = "notes";
};

TEST_F(TextIndexRepair, SoundTableVerifiesAndRepairsWithoutTouchingTheWords) {
  MakeTable();
  const std::vector<std::string> entries = EntriesOfTable();
  ASSERT_EQ(entries.size(), 12u) << ::testing::PrintToString(entries);
  const auto files = Files();

  const Run verified = Repair(true);
  EXPECT_TRUE(verified.sound);
  EXPECT_EQ(verified.log, Lines(true, {}));
  EXPECT_EQ(Files(), files);

  // A plain repair, then one that rebuilds every index from the stored records and memos.
  for (const bool force : {false, true}) {
    const Run repaired = Repair(false, force);
    EXPECT_TRUE(repaired.sound) << force;
    EXPECT_EQ(repaired.log, Lines(false, {})) << force;
    EXPECT_EQ(EntriesOfTable(), entries) << force;
    EXPECT_TRUE(Repair(true).sound) << force;
  }
}

TEST_F(TextIndexRepair, AMissingWordIsFoundByVerifyAndPutBackByRepair) {
  struct Case {
    uint32_t record_id;
    std::string word;  // upper case, as keyed
    int32_t field;
    std::string search;  // words that find the record through that entry
    Ids found;
  };
  const Case cases[] = {
      {2, "GREEN", kTitle, "green", {2}},
      {3, "HAT", kNotes, "hat", {1, 3}},
      {1, "CAT", kNotes, "ca*", {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string filter =
        "TEXTSEARCH('" + c.search + "' IN " + (c.field == kTitle ? "TITLE" : "NOTES") + ")";
    name = "notes" + std::to_string(c.record_id);
    MakeTable();
    const std::vector<std::string> entries = EntriesOfTable();

    // The one entry of that word and record taken out of the tree.
    {
      TDataCursor& cursor = Open(name);
      ASSERT_TRUE(GoToRecordID(cursor, c.record_id));
      TRecordBytes record(cursor.GetRecordBuffer().begin(), cursor.GetRecordBuffer().end());
      std::vector<uint8_t> key;
      for (const TTextWord& word : cursor.ListRecordTextWords(record))
        if (word.FieldId == c.field && WordOfWordKey(word.Key.data()) == c.word) key = word.Key;
      ASSERT_FALSE(key.empty());
      cursor.WriteLockTable();
      cursor.SelectIndex(uint8_t(kFullTextIndexNumber));
      cursor.IndexTree().DeleteKey(key.data());
      cursor.FlushBuffers(true, false, false, true, false);
      cursor.WriteUnlockTable();
      cursor.Close();
    }
    std::vector<std::string> damaged = entries;
    std::erase_if(damaged, [&](const std::string& e) {
      return e.starts_with(std::to_string(c.field) + ":" + c.word + ":" + std::to_string(c.record_id) + "@");
    });
    ASSERT_EQ(damaged.size(), entries.size() - 1);
    ASSERT_EQ(EntriesOfTable(), damaged);
    {
      TDataCursor& cursor = Open(name);
      EXPECT_NE(FilteredFromIndex(cursor, filter), c.found);
      cursor.Close();
    }

    const auto files = Files();
    const Run verified = Repair(true);
    EXPECT_FALSE(verified.sound);
    EXPECT_EQ(verified.log, Lines(true, {"Indexes do not match record data and are invalid"}));
    EXPECT_EQ(Files(), files);

    const Run repaired = Repair(false);
    EXPECT_FALSE(repaired.sound);
    EXPECT_EQ(repaired.log,
              Lines(false, {"Indexes do not match record data and are invalid, starting to fix indexes",
                            "Invalid indexes fixed"}));
    EXPECT_EQ(EntriesOfTable(), entries);
    const Run again = Repair(true);
    EXPECT_TRUE(again.sound);
    EXPECT_EQ(again.log, Lines(true, {}));

    TDataCursor& cursor = Open(name);
    EXPECT_EQ(FilteredFromIndex(cursor, filter), c.found);
    EXPECT_EQ(Filtered(cursor, filter), c.found);
    EXPECT_EQ(FromIndex(cursor, c.field, c.search), c.found);
    cursor.Close();
  }
}

}  // namespace
}  // namespace tavrix
