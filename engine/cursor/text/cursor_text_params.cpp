// TDataCursor: the table's full-text parameters, loaded once and written at Close.
#include "engine/core/data_engine.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/text/text_index_params.h"
#include "engine/lib/error_codes.h"

namespace tavrix {

void TDataCursor::GetTextIndexParams() {
  if (text_params_loaded_) return;
  LoadTextIndexParams();
  text_params_loaded_ = true;
}

void TDataCursor::LoadTextIndexParams() {
  // The parameters are read from the table's index file, which only an open cursor holds.
  if (!Table()) RaiseError(TAVRIX_READERR);
  stop_words_.SetLocale(GetLocaleID());
  stop_words_.Clear();
  stop_word_keys_.clear();
  stop_word_keys_made_ = false;
  space_chars_.reset();
  include_chars_.reset();
  // Reading the pages may take the read lock; only a lock taken here is released here.
  const bool locked_before = ReadLocked();
  try {
    if (!ReadTextParamsStream(*this, stop_words_, space_chars_, include_chars_))
      TDataEngine::GetTextIndexDefaults(stop_words_, space_chars_, include_chars_);
  } catch (...) {
    if (!locked_before) ReadUnlockTable();
    throw;
  }
  if (!locked_before) ReadUnlockTable();
  text_params_changed_ = false;
}

void TDataCursor::SetTextIndexParams(const TLocaleStringList* stop_words, const TCharSet& space_chars,
                                     const TCharSet& include_chars) {
  stop_words_.Clear();
  stop_word_keys_.clear();
  stop_word_keys_made_ = false;
  if (stop_words) {
    stop_words_.SetLocale(stop_words->GetLocale());
    for (int i = 0; i < stop_words->Count(); ++i) stop_words_.Add(stop_words->Strings(i));
  }
  space_chars_ = space_chars;
  include_chars_ = include_chars;
  // What was set is what the cursor answers from now on, also before it is written.
  text_params_loaded_ = true;
  text_params_changed_ = true;
}

void TDataCursor::SaveTextIndexParams() {
  if (!text_params_changed_ || !Table()) return;
  TDataTable& table = *Table();
  // A shared table is written under its write lock, as every change of it is.
  const bool shared = !table.Exclusive();
  if (shared) table.WriteLock();
  try {
    WriteTextParamsStream(*this, stop_words_, space_chars_, include_chars_);
    if (shared) table.WriteBuffers(false, false, true, false, false);
  } catch (...) {
    if (shared) table.WriteUnlock();
    throw;
  }
  if (shared) table.WriteUnlock();
  text_params_changed_ = false;
}

const TLocaleStringList& TDataCursor::GetStopWords() {
  GetTextIndexParams();
  return stop_words_;
}

TCharSet TDataCursor::GetSpaceChars() {
  GetTextIndexParams();
  return space_chars_;
}

TCharSet TDataCursor::GetIncludeChars() {
  GetTextIndexParams();
  return include_chars_;
}

}  // namespace tavrix
