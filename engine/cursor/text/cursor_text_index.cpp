// TDataCursor: the full-text word index (index 31). Each indexed text or memo field of a
// record contributes one key per distinct word that is not a stop word (text_words.h). The
// record operations keep the index in step: a new record adds its words, a changed record
// deletes only the words its fields lost and inserts only those they gained, a deleted record
// deletes its words. Repair and alter add and verify a record's words; repair compares the
// index against ListRecordTextWords.
//
// Inside a record operation every key change is noted in the operation's undo, so a write
// that fails later leaves the index as it was.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/text/text_words.h"
#include "engine/lib/collation.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"

namespace tavrix {

namespace {

// Makes an index current for a while and the previous one current again.
class TIndexSwitch {
 public:
  // The initializer list reads the current index into saved_ before the body selects the new one.
  // If SelectIndex throws here, the destructor does not run and nothing is switched back.
  TIndexSwitch(TDataCursor& cursor, uint8_t index) : cursor_(cursor), saved_(cursor.GetCurrentIndex()) {
    cursor_.SelectIndex(index);
  }
  // Runs on early returns and during unwinding alike. An exception leaving a destructor would end
  // the process, so a failed switch back is swallowed.
  ~TIndexSwitch() {
    try {
      cursor_.SelectIndex(saved_);
    } catch (...) {
    }
  }
  // A copy would select the saved index a second time when it goes.
  TIndexSwitch(const TIndexSwitch&) = delete;
  TIndexSwitch& operator=(const TIndexSwitch&) = delete;

 private:
  TDataCursor& cursor_;
  uint8_t saved_;
};

std::vector<uint8_t> NewWordKey() { return std::vector<uint8_t>(size_t(kKeyBufferSize), 0); }

// The view borrows the vector's bytes, so it holds while the vector lives unchanged. The length
// comes from the vector: zero bytes inside are kept and no terminator is needed.
std::string_view BytesAsText(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// ---- word lists ----

void TDataCursor::ExtractWords(const std::string& table_name, const std::string& field_name, bool search_mode,
                               TLocaleStringList& words, std::string_view text) {
  GetTextIndexParams();
  // Locale, sorting and duplicate handling are set before the first word goes in, so that the list
  // orders and matches words by the cursor's locale. With dupIgnore the text "a b a" leaves two
  // words.
  words.SetLocale(GetLocaleID());
  words.SetSorted(true);
  words.SetDuplicates(TDuplicates::dupIgnore);
  Engine().GetTextIndexWords(table_name, field_name, text, words, space_chars_, include_chars_, true, search_mode);
}

// The words come from the filter's output, not from the raw text. Adding, changing and listing
// words share this path; a text prepared differently on one of them could give keys that do not
// match the entries.
void TDataCursor::MakeFieldWordList(const std::string& field_name, std::string_view text, TLocaleStringList& words) {
  const std::string filtered = Engine().DoTextIndexFilter(GetTableName(), field_name, text);
  ExtractWords(GetTableName(), field_name, false, words, filtered);
}

// Find compares under the stop list's own locale. The position it reports is not needed here.
bool TDataCursor::IsStopWord(std::string_view word) {
  GetTextIndexParams();
  int position = 0;
  return stop_words_.Find(word, position);
}

// ---- one field value ----

void TDataCursor::InsertWordKey(const uint8_t* key, uint32_t slot) {
  // While keys are deferred the tree is left alone and the key is just noted with its slot,
  // without an undo entry here. It counts as an insert all the same.
  if (deferred_keys_) {
    NoteDeferredWord(key, slot);
    ++text_index_counts_.Inserts;
    return;
  }
  IndexTree().InsertKey(key, slot);
  // Noted after the tree took the key: if InsertKey throws, the undo holds no entry for a key that
  // did not go in. The last argument is true for an insert and false for a delete.
  NoteTextKeyChange(key, slot, true);
  ++text_index_counts_.Inserts;
}

// The key alone finds the entry; the slot is passed on for the undo note. The callers have made
// the text index current by then.
void TDataCursor::DeleteWordKey(const uint8_t* key, uint32_t slot) {
  IndexTree().DeleteKey(key);
  NoteTextKeyChange(key, slot, false);
  ++text_index_counts_.Deletes;
}

bool TDataCursor::VisitWordKeys(uint16_t field_id, const std::string& field_name, uint32_t record_id,
                                std::string_view text, bool stop_words,
                                const std::function<bool(const uint8_t*)>& visit) {
  // With stop_words false, stop words are left out; with true they are visited too. The result is
  // false as soon as visit returns false, and true when all words were visited, also for a text
  // with no words.
  if (deferred_keys_) return VisitWordKeysAnyOrder(field_id, field_name, record_id, text, stop_words, visit);
  TLocaleStringList words;
  MakeFieldWordList(field_name, text, words);
  // Switched after the word list is made, so the text index is current just for the key work. The
  // destructor brings the previous index back, also on the early return below.
  TIndexSwitch index(*this, uint8_t(kFullTextIndexNumber));
  // One buffer serves every word and is rebuilt on each pass, so visit must use or copy the key
  // before it returns.
  std::vector<uint8_t> key = NewWordKey();
  for (int i = 0; i < words.Count(); ++i) {
    if (!stop_words && IsStopWord(words.Strings(i))) continue;
    BuildWordKey(key.data(), field_id, words.Strings(i), record_id, GetLocaleID());
    if (!visit(key.data())) return false;
  }
  return true;
}

// The words the list would give (each distinct one once, in its first spelling), found by
// hashing their collation keys instead of a sorted list's searches, in the text's order: for
// noted keys, which are sorted before their index is built.
bool TDataCursor::VisitWordKeysAnyOrder(uint16_t field_id, const std::string& field_name, uint32_t record_id,
                                        std::string_view text, bool stop_words,
                                        const std::function<bool(const uint8_t*)>& visit) {
  const std::string filtered = Engine().DoTextIndexFilter(GetTableName(), field_name, text);
  GetTextIndexParams();
  const uint32_t locale = GetLocaleID();
  // The stop words compare under their list's locale, which parameters set may have given.
  const uint32_t stop_locale = stop_words_.GetLocale();
  // Needs the stop list in place, hence after GetTextIndexParams. The keys are made under
  // stop_locale, the locale used for the lookups below.
  MakeStopWordKeys();
  std::vector<std::string> words;
  std::unordered_set<std::string> seen;
  Engine().ForEachTextIndexWord(GetTableName(), field_name, filtered, space_chars_, include_chars_, false,
                                [&](const std::string& word, int32_t) {
                                  // Two words that the locale holds equal give the same equality
                                  // key, so the set sees them as one. If "Ev" and "ev" are equal
                                  // in the locale, the text "ev Ev" gives one key, built from
                                  // "ev".
                                  std::string equal = LocaleEqualityKey(locale, word);
                                  // As the list does: a word's first spelling stands for it, and
                                  // is the one tested as a stop word.
                                  if (!seen.insert(std::move(equal)).second) return;
                                  if (!stop_words && stop_word_keys_.contains(LocaleEqualityKey(stop_locale, word)))
                                    return;
                                  words.push_back(word);
                                });
  // All words are collected before the switch, so no key is visited if the filter or the word scan
  // throws.
  TIndexSwitch index(*this, uint8_t(kFullTextIndexNumber));
  std::vector<uint8_t> key = NewWordKey();
  for (const std::string& word : words) {
    BuildWordKey(key.data(), field_id, word, record_id, locale);
    if (!visit(key.data())) return false;
  }
  return true;
}

// Works once until stop_word_keys_made_ is cleared. The set is not emptied here, so clearing the
// flag alone would keep the old words beside the new. The flag is set last: a build broken off by
// an exception is simply done again, and the round number counts finished builds.
void TDataCursor::MakeStopWordKeys() {
  if (stop_word_keys_made_) return;
  for (int i = 0; i < stop_words_.Count(); ++i)
    stop_word_keys_.insert(LocaleEqualityKey(stop_words_.GetLocale(), stop_words_.Strings(i)));
  stop_word_keys_made_ = true;
  ++stop_word_keys_round_;
}

bool TDataCursor::AddFieldWords(uint16_t field_id, const std::string& field_name, uint32_t slot, uint32_t record_id,
                                std::string_view text) {
  // NoteFieldWords returns how many keys it noted, and they are added to the count in one go.
  // InsertWordKey, which counts one by one, is not used on this path.
  if (deferred_keys_) {
    const size_t noted = NoteFieldWords(field_id, field_name, record_id, text, slot);
    text_index_counts_.Inserts += noted;
    return noted > 0;
  }
  bool changed = false;
  VisitWordKeys(field_id, field_name, record_id, text, false, [&](const uint8_t* key) {
    InsertWordKey(key, slot);
    // An assignment, not a comparison: it records the change and returns true, so the visit goes
    // on to the next word.
    return changed = true;
  });
  return changed;
}

bool TDataCursor::DeleteFieldWords(uint16_t field_id, const std::string& field_name, uint32_t slot,
                                   uint32_t record_id, std::string_view text) {
  bool changed = false;
  // Stop words too: the list may have changed since the words were added.
  VisitWordKeys(field_id, field_name, record_id, text, true, [&](const uint8_t* key) {
    // The visit also offers stop words, which may have no entry, so each key is looked up first
    // and just those found are deleted, noted and counted.
    if (IndexTree().FindKeyInIndex(key)) {
      DeleteWordKey(key, slot);
      changed = true;
    }
    return true;
  });
  return changed;
}

// Works on the difference of the two word lists. With the same record id, old "red big car" and
// new "big blue car" delete the key of "red" and insert that of "blue"; the entries of "big" and
// "car" are not touched. With another id all words are deleted and inserted again, since the id is
// part of the key.
bool TDataCursor::ReplaceFieldWords(uint16_t field_id, const std::string& field_name, uint32_t slot,
                                    uint32_t old_record_id, uint32_t new_record_id, std::string_view old_text,
                                    std::string_view new_text) {
  TLocaleStringList added;
  TLocaleStringList removed;
  MakeFieldWordList(field_name, new_text, added);
  MakeFieldWordList(field_name, old_text, removed);
  // A word in both keeps its entry when the key does not change.
  if (old_record_id == new_record_id) {
    // Runs from the end because Delete(i) moves the later words down; going forward would skip the
    // word after each one deleted.
    for (int i = removed.Count() - 1; i >= 0; --i) {
      int position = 0;
      if (!added.Find(removed.Strings(i), position)) continue;
      added.Delete(position);
      removed.Delete(i);
    }
  }
  TIndexSwitch index(*this, uint8_t(kFullTextIndexNumber));
  std::vector<uint8_t> key = NewWordKey();
  bool changed = false;
  for (int i = 0; i < removed.Count(); ++i) {
    if (IsStopWord(removed.Strings(i))) continue;
    BuildWordKey(key.data(), field_id, removed.Strings(i), old_record_id, GetLocaleID());
    DeleteWordKey(key.data(), slot);
    changed = true;
  }
  for (int i = 0; i < added.Count(); ++i) {
    if (IsStopWord(added.Strings(i))) continue;
    BuildWordKey(key.data(), field_id, added.Strings(i), new_record_id, GetLocaleID());
    InsertWordKey(key.data(), slot);
    changed = true;
  }
  return changed;
}

bool TDataCursor::VerifyFieldWords(uint16_t field_id, const std::string& field_name, uint32_t slot,
                                   uint32_t record_id, std::string_view text) {
  // Looks up each expected key with its slot and stops at the first one missing. Entries in the
  // index that the text does not account for are not noticed here.
  return VisitWordKeys(field_id, field_name, record_id, text, false,
                       [&](const uint8_t* key) { return IndexTree().SearchKey(key, slot); });
}

// ---- the indexed fields of a record ----

bool TDataCursor::IsTextIndexedField(int32_t field_number) const {
  if (!table_) return false;
  const TIndexDescriptor& text = table_->GetIndexDefinition(kFullTextIndexNumber);
  const int32_t count = std::min<int32_t>(text.KeyFieldCount(), kMaxKeyFieldCount);
  for (int32_t i = 0; i < count; ++i) {
    const int16_t number = text.FieldNumber(i);
    // A zero field number ends the list even if the count goes further: with 3, 5, 0, 7 the field
    // 7 is not indexed, and asking for field 0 gives false.
    if (number == 0) break;
    if (number == field_number) return true;
  }
  return false;
}

bool TDataCursor::HasTextIndexFields() const {
  if (!table_) return false;
  const TIndexDescriptor& text = table_->GetIndexDefinition(kFullTextIndexNumber);
  // The first entry decides, as a zero there means an empty list. Field types are not looked at,
  // so this can be true while TextIndexFields gives nothing.
  return text.KeyFieldCount() > 0 && text.FieldNumber(0) != 0;
}

std::vector<TDataCursor::TTextIndexField> TDataCursor::TextIndexFields(bool for_new) const {
  std::vector<TTextIndexField> fields;
  if (!table_) return fields;
  const TIndexDescriptor& text = table_->GetIndexDefinition(kFullTextIndexNumber);
  const int32_t count = std::min<int32_t>(text.KeyFieldCount(), kMaxKeyFieldCount);
  for (int32_t i = 0; i < count; ++i) {
    const int16_t number = text.FieldNumber(i);
    if (number == 0) break;
    const TFieldDefinition* field = GetTableFieldDef(number);
    // A number without a field, or a field that is neither a string nor a memo, is passed over;
    // the fields after it still count.
    if (field == nullptr) continue;
    const bool memo = field->Type() == FLD_BLOB && field->Subtype() == SUB_MEMO;
    if (field->Type() != FLD_STRING && !memo) continue;
    uint16_t id = uint16_t(field->Number());
    // A cursor that works by field number (alter's) names new records' fields by position.
    if (for_new && FieldsByNumber) {
      // A field numbered 7 that stands second gets the id 2 here, and 7 otherwise. The id becomes
      // part of each word key.
      for (int32_t p = 1; p <= table_->GetFieldCount(); ++p)
        if (table_->GetFieldDefAt(p) == field) id = uint16_t(p);
    }
    // Holds a pointer to the table's own field definition, so the list must not be used after the
    // definitions change.
    fields.push_back({field, id, memo});
  }
  return fields;
}

const std::vector<TDataCursor::TTextIndexField>& TDataCursor::WriteTextIndexFields() {
  TWriteTextFields& kept = write_text_fields_;
  const TDataTable* table = table_;
  if (table == nullptr) {
    // Dropping the kept list also drops its pointers into a table that is no longer there.
    kept = {};
    return kept.Fields;
  }
  const uint64_t index_stamp = table->GetIndexDescriptorsStamp();
  const uint64_t field_stamp = table->GetFieldDefinitionsStamp();
  // The kept list serves until the table, either stamp or the numbering mode differs. The stamps
  // matter because the entries point at field definitions. The returned reference is to this kept
  // list, so a later call may replace its contents.
  if (kept.Table != table || kept.IndexStamp != index_stamp || kept.FieldStamp != field_stamp ||
      kept.ByNumber != FieldsByNumber) {
    // Built before the marks are set: if it throws, the marks still differ and the next call
    // builds the list again.
    kept.Fields = TextIndexFields(false);
    kept.Table = table;
    kept.IndexStamp = index_stamp;
    kept.FieldStamp = field_stamp;
    kept.ByNumber = FieldsByNumber;
  }
  return kept.Fields;
}

std::optional<std::string> TDataCursor::TextFieldValue(const TFieldDefinition& field,
                                                       std::span<const uint8_t> record) {
  bool is_null = true;
  // One byte more than the field's storage, all zero, so a value that fills the field is still
  // terminated. The text ends at the first zero byte, and strnlen keeps the length within the
  // storage size. A null field gives no value, an empty one gives "".
  std::vector<uint8_t> value(size_t(field.StorageSize()) + 1, 0);
  ReadFieldValue(field, record, is_null, value.data());
  if (is_null) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(value.data()),
                     strnlen(reinterpret_cast<const char*>(value.data()), size_t(field.StorageSize())));
}

std::optional<std::string> TDataCursor::StoredBlobBytes(const TFieldDefinition& field, std::span<uint8_t> record,
                                                       bool prepare) {
  // A BLOB already open is read as its buffer stands, with changes not yet written, and stays
  // open.
  if (const TBlobBuffer* open = RecordBlob(field, record)) return std::string(BytesAsText(open->Data()));
  // A zero first byte marks the field as null, so nothing is opened.
  if (record[field.Offset()] == 0) return std::nullopt;
  OpenBlobField(field, record, true, kBlobReadWrite, prepare);
  int32_t position = -1;
  TBlobBuffer* buffer = RecordBlob(field, record, &position);
  if (buffer == nullptr) RaiseError(TAVRIX_MEMOCORRUPT);
  // Copied before the reference is dropped, as the buffer may not outlive it. The drop undoes the
  // opening above and leaves the record's BLOBs as they were found.
  std::string text(BytesAsText(buffer->Data()));
  DropBlobReference(field, record, position);
  return text;
}

// Null stands for "not written through this record": the BLOB is not open, is unmodified, or was
// opened for a trigger to read.
TBlobBuffer* TDataCursor::WrittenRecordBlob(const TFieldDefinition& field, std::span<const uint8_t> record) {
  TBlobBuffer* buffer = RecordBlob(field, record);
  if (buffer == nullptr || !buffer->Modified || buffer->OpenMode == kBlobTriggerRead) return nullptr;
  return buffer;
}

std::optional<std::string> TDataCursor::WrittenFieldText(const TTextIndexField& entry,
                                                        std::span<const uint8_t> record, bool as_opened) {
  // as_opened makes a difference for memos alone; a string field is read from whichever record is
  // passed in.
  if (!entry.Memo) return TextFieldValue(*entry.Field, record);
  const TBlobBuffer* buffer = WrittenRecordBlob(*entry.Field, record);
  if (buffer != nullptr) return std::string(BytesAsText(as_opened ? buffer->Original() : buffer->Data()));
  // A memo copied chain to chain has only its stored bytes.
  const TCopiedBlob* copy = as_opened ? nullptr : CopiedBlob(entry.Field->Offset());
  if (copy == nullptr) return std::nullopt;
  // Without compression the stored bytes are the text itself; a compressed memo needs the unpacked
  // copy.
  return std::string(BytesAsText(entry.Field->Compression() == 0 ? copy->Stored : copy->Plain));
}

std::optional<std::string> TDataCursor::StoredFieldText(const TTextIndexField& entry, std::span<uint8_t> record) {
  return entry.Memo ? StoredBlobBytes(*entry.Field, record, true) : TextFieldValue(*entry.Field, record);
}

bool TDataCursor::AddTextIndexEntriesForNew(std::span<const uint8_t> record, uint32_t slot) {
  bool changed = false;
  const uint32_t id = GetRecordID(record);
  // A new record's memo exists only in its open buffer.
  // A cursor that works by field number names new records' fields by position.
  std::vector<TTextIndexField> by_position;
  // The kept list of WriteTextIndexFields carries the ids of existing records, so it cannot serve
  // here. The local list is declared outside the loop, which refers to it without copying.
  if (FieldsByNumber) by_position = TextIndexFields(true);
  for (const TTextIndexField& entry : FieldsByNumber ? by_position : WriteTextIndexFields())
    if (const auto text = WrittenFieldText(entry, record, false))
      changed |= AddFieldWords(entry.Id, entry.Field->Name(), slot, id, *text);
  return changed;
}

bool TDataCursor::UpdateTextIndexEntries(std::span<uint8_t> record, std::span<const uint8_t> old_record,
                                         uint32_t slot) {
  if (!HasTextIndexFields()) return false;
  bool changed = false;
  const uint32_t old_id = GetRecordID(old_record);
  const uint32_t new_id = GetRecordID(record);
  for (const TTextIndexField& entry : WriteTextIndexFields()) {
    const std::string& name = entry.Field->Name();
    if (entry.Memo) {
      // The old record holds no memo text, so the old words come from the buffer's content as
      // opened and the new ones from its present content.
      if (const TBlobBuffer* buffer = WrittenRecordBlob(*entry.Field, record)) {
        changed |= ReplaceFieldWords(entry.Id, name, slot, old_id, new_id, BytesAsText(buffer->Original()),
                                     BytesAsText(buffer->Data()));
      } else if (old_id != new_id) {
        // An unchanged memo of a record that takes another RecordID moves its words along.
        if (const auto text = StoredBlobBytes(*entry.Field, record, false))
          changed |= ReplaceFieldWords(entry.Id, name, slot, old_id, new_id, *text, *text);
      }
      continue;
    }
    const auto old_text = TextFieldValue(*entry.Field, old_record);
    const auto new_text = TextFieldValue(*entry.Field, record);
    // With both null there are no words on either side. With one null it counts as empty below:
    // null to "red car" just inserts two words, the reverse just deletes them.
    if (!old_text && !new_text) continue;
    changed |= ReplaceFieldWords(entry.Id, name, slot, old_id, new_id, old_text.value_or(""), new_text.value_or(""));
  }
  return changed;
}

bool TDataCursor::DeleteTextIndexEntries(std::span<const uint8_t> record, uint32_t slot) {
  bool changed = false;
  const uint32_t id = GetRecordID(record);
  // The deletion emptied the record's BLOBs first: their content as opened is the stored one.
  for (const TTextIndexField& entry : WriteTextIndexFields())
    if (const auto text = WrittenFieldText(entry, record, true))
      changed |= DeleteFieldWords(entry.Id, entry.Field->Name(), slot, id, *text);
  return changed;
}

void TDataCursor::AddTextIndexEntries(std::span<uint8_t> record, uint32_t slot) {
  const uint32_t id = GetRecordID(record);
  // Takes memos from their stored bytes, where AddTextIndexEntriesForNew needs an open, written
  // buffer. That suits a record that is already in the table.
  for (const TTextIndexField& entry : TextIndexFields(false))
    if (const auto text = StoredFieldText(entry, record)) AddFieldWords(entry.Id, entry.Field->Name(), slot, id, *text);
}

bool TDataCursor::VerifyTextIndexEntries(std::span<uint8_t> record, uint32_t slot) {
  const uint32_t id = GetRecordID(record);
  for (const TTextIndexField& entry : TextIndexFields(false)) {
    const auto text = StoredFieldText(entry, record);
    // A null field has no words to check and passes. The first field with a missing key settles
    // the result.
    if (text && !VerifyFieldWords(entry.Id, entry.Field->Name(), slot, id, *text)) return false;
  }
  return true;
}

std::vector<TTextWord> TDataCursor::ListRecordTextWords(std::span<uint8_t> record) {
  std::vector<TTextWord> list;
  const uint32_t id = GetRecordID(record);
  for (const TTextIndexField& entry : TextIndexFields(false)) {
    const auto text = StoredFieldText(entry, record);
    if (!text) continue;
    TLocaleStringList words;
    MakeFieldWordList(entry.Field->Name(), *text, words);
    for (int i = 0; i < words.Count(); ++i) {
      if (IsStopWord(words.Strings(i))) continue;
      // Each word gets a zeroed key buffer of its own, because it stays in the returned list. The
      // index is neither read nor changed, so no switch is needed.
      TTextWord word{entry.Id, words.Strings(i), std::vector<uint8_t>(size_t(kTextKeySize), 0)};
      BuildWordKey(word.Key.data(), entry.Id, word.Word, id, GetLocaleID());
      list.push_back(std::move(word));
    }
  }
  return list;
}

void TDataCursor::RefreshTextOriginals() {
  for (const TOpenBlob& open : open_blobs_) {
    TBlobBuffer& buffer = *open.Buffer;
    // UpdateTextIndexEntries takes Original() as a memo's old text. A modified buffer is left out:
    // renewing its original would make old and new text equal, and the words lost or gained would
    // not reach the index.
    if (!buffer.Modified && IsTextIndexedField(buffer.Field.Number())) buffer.KeepOriginal();
  }
}

}  // namespace tavrix
