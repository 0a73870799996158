// The engine's delimited text, read into records and written from them, apart from where the
// records go or come from: a table's import and export use it on the table's own cursor, and
// a client of a server uses it on a local table of the server table's structure (the same
// record layout), moving the records through its remote cursor.
//
// A line holds one record: its fields in the order of the field list, separated by the
// delimiter, the line ending in CR LF. Text is taken and written byte for byte. Writing quotes
// string values with '"' (a quote inside doubled) and writes other values bare; NULL and BLOB
// values are empty. Reading takes quoted or unquoted values (the tokenizer's forms), leaves a
// missing value as a new record has it and reads no BLOB values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/cursor/data_cursor.h"

namespace tavrix {

class TEngineFile;

// Reads params.FileName: each line's record, started with `layout`'s new-record values and
// filled through its fields, goes to `append`; the number of records handed on. The file is
// read in fills of a 65528-byte buffer and a longer line is refused. Errors raise 11309
// naming `layout`'s table, the line and the column; the percent of the file read goes to
// `layout`'s progress callback.
uint32_t ReadDelimitedText(TDataCursor& layout, const TDelimitedTextParams& params,
                           const std::function<void(std::span<uint8_t> record)>& append);

// Writes records of `layout`'s record layout into params.FileName, collected in a 65528-byte
// buffer. An error leaves in the file what was written before it.
class TDelimitedTextWriter {
 public:
  // Checks the fields (11310 without any or with too many, 9985 for a name `layout` lacks),
  // replaces the file and starts with the field-names line when asked.
  TDelimitedTextWriter(TDataCursor& layout, const TDelimitedTextParams& params);
  ~TDelimitedTextWriter();
  TDelimitedTextWriter(const TDelimitedTextWriter&) = delete;
  TDelimitedTextWriter& operator=(const TDelimitedTextWriter&) = delete;

  // The record's line; 11310 naming the field whose value has no text form.
  void Write(std::span<const uint8_t> record);
  // Writes what the buffer holds.
  void Finish();
  // The records written.
  uint32_t Count() const { return count_; }

 private:
  void Add(std::string_view piece);
  void EndValue(size_t i);

  TDataCursor& layout_;
  const TDelimitedTextParams params_;
  std::vector<const TFieldDefinition*> fields_;
  std::unique_ptr<TEngineFile> file_;
  std::string out_;
  std::vector<uint8_t> value_;
  uint32_t count_ = 0;
};

}  // namespace tavrix
