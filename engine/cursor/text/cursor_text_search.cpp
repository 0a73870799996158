// TDataCursor: TEXTSEARCH and TEXTOCCURS. Record by record they split the field's text and the
// search text with the table's full-text parameters and compare the word lists; in a filter a
// TEXTSEARCH condition is answered from the full-text index instead, one key range per search
// word, the ranges' records intersected. A search word ending in '*' matches every word that
// begins with the characters before it; stop words are skipped.
//
// The two answers differ in one case only: a search text with no word but stop words matches
// every record record by record and none from the index. A prefix matches no stop word either
// way.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cursor/data_cursor.h"
#include "engine/cursor/text/text_words.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"

namespace tavrix {

namespace {

// Calls `each` with the position of every word of the list whose full-text key lies in the
// key range of `prefix`: the words the index finds for it (an empty prefix takes every
// word). Stop words are passed over: they have no entries in the index.
template <typename TEach>
void ForEachWordWithPrefix(TDataCursor& cursor, const TLocaleStringList& words, std::string_view prefix,
                           TEach each) {
  const uint32_t locale = cursor.GetLocaleID();
  std::vector<uint8_t> low(size_t(kKeyBufferSize), 0);
  std::vector<uint8_t> high(size_t(kKeyBufferSize), 0);
  std::vector<uint8_t> key(size_t(kKeyBufferSize), 0);
  BuildWordRange(low.data(), high.data(), 0, prefix, true, locale);
  for (int index = 0; index < words.Count(); ++index) {
    const std::string& word = words.Strings(index);
    if (cursor.IsStopWord(word)) continue;
    BuildWordKey(key.data(), 0, word, 0, locale);
    if (CompareFullTextKeyBytes(locale, key.data(), low.data()) >= 0 &&
        CompareFullTextKeyBytes(locale, key.data(), high.data()) <= 0 && !each(index))
      return;
  }
}

bool HasWordWithPrefix(TDataCursor& cursor, const TLocaleStringList& words, std::string_view prefix) {
  bool found = false;
  ForEachWordWithPrefix(cursor, words, prefix, [&](int) { return !(found = true); });
  return found;
}

std::string_view PrefixOf(std::string_view word) { return word.substr(0, word.size() - 1); }

}  // namespace

// ---- record by record ----

void TDataCursor::SearchAndFieldWords(const std::string& field_name, std::string_view field_text,
                                      std::string_view search_text, TLocaleStringList& search,
                                      TLocaleStringList& words) {
  ExtractWords(GetTableName(), field_name, true, search, search_text);
  MakeFieldWordList(field_name, field_text, words);
}

bool TDataCursor::TextSearch(const std::string& field_name, std::string_view field_text,
                             std::string_view search_text) {
  TLocaleStringList search;
  TLocaleStringList words;
  SearchAndFieldWords(field_name, field_text, search_text, search, words);
  for (int i = 0; i < search.Count(); ++i) {
    const std::string& word = search.Strings(i);
    int position = 0;
    if (IsPrefixWord(word)) {
      if (!HasWordWithPrefix(*this, words, PrefixOf(word))) return false;
    } else if (!IsStopWord(word) && !words.Find(word, position)) {
      return false;
    }
  }
  return true;
}

int32_t TDataCursor::TextOccurs(const std::string& field_name, std::string_view field_text,
                                std::string_view search_text) {
  TLocaleStringList search;
  TLocaleStringList words;
  SearchAndFieldWords(field_name, field_text, search_text, search, words);
  int64_t count = 0;
  for (int i = 0; i < search.Count(); ++i) {
    const std::string& word = search.Strings(i);
    int position = 0;
    if (IsPrefixWord(word)) {
      ForEachWordWithPrefix(*this, words, PrefixOf(word), [&](int at) {
        count += words.Data(at);
        return true;
      });
    } else if (!IsStopWord(word) && words.Find(word, position)) {
      count += words.Data(position);
    }
  }
  return int32_t(std::min<int64_t>(count, INT32_MAX));
}

bool TDataCursor::TextSearchColumn(const TExpToken& column, std::string_view column_text, std::string_view words) {
  const TFieldDefinition* field = GetTableFieldDef(column.FieldNumber);
  return TextSearch(field ? field->Name() : column.ColumnName, column_text, words);
}

int32_t TDataCursor::TextOccursColumn(const TExpToken& column, std::string_view column_text,
                                      std::string_view words) {
  const TFieldDefinition* field = GetTableFieldDef(column.FieldNumber);
  return TextOccurs(field ? field->Name() : column.ColumnName, column_text, words);
}

// ---- from the index ----

void TDataCursor::EvaluateTextCondition(TRecordsBitmap& bitmap, uint16_t field_id, std::string_view search_text,
                                        const std::string& field_name) {
  TLocaleStringList search;
  ExtractWords(GetTableName(), field_name, true, search, search_text);
  bitmap.ClearAll();
  const uint8_t saved = GetCurrentIndex();
  SelectIndex(uint8_t(kFullTextIndexNumber));
  try {
    std::vector<uint8_t> low(size_t(kKeyBufferSize), 0);
    std::vector<uint8_t> high(size_t(kKeyBufferSize), 0);
    TRecordsBitmap word_records;
    bool first = true;
    for (int i = 0; i < search.Count(); ++i) {
      const std::string& word = search.Strings(i);
      const bool prefix = IsPrefixWord(word);
      if (!prefix && IsStopWord(word)) continue;
      BuildWordRange(low.data(), high.data(), field_id, prefix ? PrefixOf(word) : std::string_view(word), prefix,
                     GetLocaleID());
      if (first) {
        RangeToBitmap(low.data(), high.data(), bitmap);
        first = false;
        continue;
      }
      word_records.SetCount(bitmap.GetCount());
      RangeToBitmap(low.data(), high.data(), word_records);
      bitmap.AndWith(word_records);
    }
  } catch (...) {
    SelectIndex(saved);
    throw;
  }
  SelectIndex(saved);
}

const TFieldDefinition* TDataCursor::IndexedTextSearchField(const TExpToken* node) const {
  // TEXTSEARCH(words IN column) = TRUE, with constant words and a full-text indexed column.
  if (node == nullptr || node->Code != OP_EQUAL || node->Left == nullptr || node->Right == nullptr) return nullptr;
  const TExpToken* function = node->Left;
  const TExpToken* truth = node->Right;
  if (function->Kind != EXP_FUNCTION || function->Code != FN_TEXTSEARCH) return nullptr;
  if (truth->Kind != EXP_CONSTANT || truth->NullFlag != 0 || !ConditionHolds(*truth)) return nullptr;
  const TExpToken* words = function->GetArg(0);
  const TExpToken* column = function->GetArg(1);
  if (words == nullptr || words->Kind != EXP_CONSTANT || column == nullptr || column->Kind != EXP_COLUMN)
    return nullptr;
  const TFieldDefinition* field = GetTableFieldDef(column->FieldNumber);
  if (field == nullptr || !IsTextIndexedField(field->Number())) return nullptr;
  return field;
}

bool TDataCursor::EvaluateTextSearchNode(TRecordsBitmap& bitmap, TExpToken* node, uint8_t context) {
  const TFieldDefinition* field = IndexedTextSearchField(node);
  if (field == nullptr) return false;
  const TExpToken* words = node->Left->GetArg(0);
  const auto length = size_t(std::clamp(words->Size - 1, 0, words->BufferCapacity()));
  const std::string search(reinterpret_cast<const char*>(words->Data()),
                           strnlen(reinterpret_cast<const char*>(words->Data()), length));
  TRecordsBitmap candidates;
  if (context == OP_AND) candidates.Assign(bitmap);
  EvaluateTextCondition(bitmap, uint16_t(field->Number()), search, field->Name());
  if (context == OP_AND) bitmap.AndWith(candidates);
  return true;
}

// ---- BLOB columns of expressions ----

void TDataCursor::ReadBlobIntoToken(const TFieldDefinition& field, std::span<const uint8_t> record,
                                    TExpToken& column) {
  const bool memo = field.Subtype() == SUB_MEMO;
  std::vector<uint8_t> copy(record.begin(), record.end());
  const std::optional<std::string> content = StoredBlobBytes(field, copy, true);
  const std::string bytes = content.value_or("");
  column.SetSize(int32_t(bytes.size()) + (memo ? 1 : 0));
  if (!bytes.empty()) std::memcpy(column.Data(), bytes.data(), bytes.size());
  if (memo) column.Data()[bytes.size()] = 0;
  column.NullFlag = content ? 0 : 1;
}

}  // namespace tavrix
