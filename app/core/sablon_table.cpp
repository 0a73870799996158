#include "app/core/sablon_table.h"

#include <limits>

#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace pirlev {
namespace {

using tavrix::TDataSetState;
using tavrix::TFieldType;

// How often an edit is tried again while other users change the row.
constexpr int kEditAttempts = 100;

bool Editing(const tavrix::TTavrixTable& table) {
  return table.State() == TDataSetState::dsEdit || table.State() == TDataSetState::dsInsert;
}

// Leaves a started edit or insert without a trace; the error that stopped it goes on.
void CancelQuietly(tavrix::TTavrixTable& table) {
  try {
    if (Editing(table)) table.Cancel();
  } catch (const std::exception&) {
  }
}

}  // namespace

void DefineSablonTable(tavrix::TTavrixTable& table) {
  tavrix::TTavrixFieldDefs fields(nullptr);
  fields.Add(1, "SBNO", TFieldType::ftSmallint, 0, false);
  fields.Add(2, "SBACIKLAMA", TFieldType::ftString, 100, false);
  fields.Add(3, "SBSAYISAL", TFieldType::ftBoolean, 0, false);
  fields.Add(4, "SBUZUNLUK", TFieldType::ftSmallint, 0, false);
  fields.Add(5, "SBCHARS", TFieldType::ftString, 3, false);
  fields.Add(6, "SBRIGHT", TFieldType::ftBoolean, 0, false);
  fields.Add(7, "SBVALUE", TFieldType::ftInteger, 0, false);
  fields.Add(8, "SBPADDING", TFieldType::ftBoolean, 0, false);
  table.SetTableFieldDefs(fields);
  tavrix::TTavrixIndexDefs indexes(nullptr);
  indexes.Add("", "SBNO", tavrix::ixPrimary | tavrix::ixUnique);
  table.SetIndexDefs(indexes);
}

void WriteSablonFields(tavrix::TTavrixTable& table, const TSablonRec& row) {
  table.FieldByName("SBNO").SetAsInteger(row.SBNO);
  table.FieldByName("SBACIKLAMA").SetAsString(row.SBACIKLAMA);
  table.FieldByName("SBSAYISAL").SetAsBoolean(row.SBSAYISAL);
  table.FieldByName("SBUZUNLUK").SetAsInteger(row.SBUZUNLUK);
  table.FieldByName("SBCHARS").SetAsString(row.SBCHARS);
  table.FieldByName("SBRIGHT").SetAsBoolean(row.SBRIGHT);
  table.FieldByName("SBVALUE").SetAsInteger(row.SBVALUE);
  table.FieldByName("SBPADDING").SetAsBoolean(row.SBPADDING);
}

TSablonRec ReadSablonFields(const tavrix::TTavrixTable& table) {
  TSablonRec row;
  row.SBNO = table.FieldByName("SBNO").AsInteger();
  row.SBACIKLAMA = table.FieldByName("SBACIKLAMA").AsString();
  row.SBSAYISAL = table.FieldByName("SBSAYISAL").AsBoolean();
  row.SBUZUNLUK = table.FieldByName("SBUZUNLUK").AsInteger();
  row.SBCHARS = table.FieldByName("SBCHARS").AsString();
  row.SBRIGHT = table.FieldByName("SBRIGHT").AsBoolean();
  row.SBVALUE = table.FieldByName("SBVALUE").AsInteger();
  row.SBPADDING = table.FieldByName("SBPADDING").AsBoolean();
  return row;
}

bool TSablonDataSetTable::Locate(int32_t sbno) {
  // SBNO is a small integer: a number past it names no template.
  if (sbno < std::numeric_limits<int16_t>::min() || sbno > std::numeric_limits<int16_t>::max()) return false;
  return table_.Locate("SBNO", tavrix::TVariant(sbno), 0);
}

bool TSablonDataSetTable::HasCurrent() const { return table_.Active() && !table_.IsEmpty(); }

TSablonRec TSablonDataSetTable::Current() const {
  table_.CheckActive();
  return ReadSablonFields(table_);
}

void TSablonDataSetTable::Insert(const TSablonRec& row) {
  try {
    table_.Append();
    WriteSablonFields(table_, row);
    table_.Post();
  } catch (...) {
    CancelQuietly(table_);
    throw;
  }
}

void TSablonDataSetTable::EditCurrent() {
  const int32_t sbno = Current().SBNO;
  for (int attempt = 1;; ++attempt) {
    try {
      // The edit reads the row again under its lock: the value seen is the stored one.
      table_.Edit();
      return;
    } catch (const tavrix::ETavrixEngineError& error) {
      // A lock still refused after the engine's own waiting ends it; a row another user
      // changed since it was read is read again.
      if (error.ErrorCode() != tavrix::TAVRIX_KEYORRECDELETED || attempt >= kEditAttempts) throw;
      if (!Locate(sbno)) throw;
    }
  }
}

std::optional<int32_t> TSablonDataSetTable::UpdateValue(
    const std::function<std::optional<int32_t>(int32_t stored)>& next) {
  EditCurrent();
  try {
    const std::optional<int32_t> value = next(table_.FieldByName("SBVALUE").AsInteger());
    if (!value) {
      table_.Cancel();
      return std::nullopt;
    }
    table_.FieldByName("SBVALUE").SetAsInteger(*value);
    table_.Post();
    return value;
  } catch (...) {
    CancelQuietly(table_);
    throw;
  }
}

}  // namespace pirlev
