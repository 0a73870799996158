// TDataCursor: import and export of delimited text.
//
// A line holds one record: its fields in the order of the field list, separated by the
// delimiter, the line ending in CR LF. Text is taken and written byte for byte. Export
// quotes string values with '"' (a quote inside doubled) and writes other values bare;
// NULL and BLOB values are empty. Import reads quoted or unquoted values (the tokenizer's
// forms), leaves a missing value as a new record has it and does not import BLOB values.
//
// Import reads the file in fills of a 65528-byte text buffer: after a line end whose rest
// of the buffer holds no further line end, the rest moves to the front and the file is read
// behind it, so a line never straddles a fill. A line longer than the buffer is refused.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_file.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/transfer_support.h"
#include "engine/lib/delimited_tokenizer.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_conversion.h"
#include "engine/lib/field_types.h"
#include "engine/lib/value_text.h"

namespace tavrix {

namespace {

constexpr uint32_t kTextBufferSize = 65528;
constexpr size_t kMaxValueText = 512;
constexpr size_t kValueBufferSize = 1024;
constexpr size_t kMaxTransferFields = 1024;

bool IsDateTimeField(uint8_t type) { return type == FLD_DATE || type == FLD_TIME || type == FLD_TIMESTAMP; }

// The import file read in fills of the text buffer; the bytes after the data are zero.
class TImportText {
 public:
  TImportText(TEngineFile& file, uint64_t size) : file_(file), size_(size), buffer_(kTextBufferSize + 1, 0) {}

  // Moves the text from `keep` on to the front and reads the file behind it.
  void Fill(size_t keep) {
    const size_t rest = length_ - std::min(keep, length_);
    std::memmove(buffer_.data(), buffer_.data() + (length_ - rest), rest);
    const uint32_t asked = uint32_t(kTextBufferSize - rest);
    const uint32_t got = asked == 0 ? 0 : file_.Read(buffer_.data() + rest, asked, true);
    read_ += got;
    length_ = rest + got;
    std::fill(buffer_.begin() + std::ptrdiff_t(length_), buffer_.end(), '\0');
    // The file's size also ends it: a last line that fills the buffer exactly is whole.
    last_ = got < asked || read_ >= size_;
  }
  std::string_view Text() const { return {buffer_.data(), length_}; }
  bool Last() const { return last_; }
  uint64_t BytesRead() const { return read_; }
  // Whether the text from `from` on holds another CR LF outside quoted values, read as the
  // tokenizer reads fields: a quote opens a value only at the start of a field.
  bool HasLineEnd(size_t from, char delimiter) const {
    const std::string_view text = Text();
    bool field_start = true;
    for (size_t i = from; i < text.size();) {
      if (field_start) {
        while (delimiter != ' ' && i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) return false;
        const char quote = text[i];
        if (quote == '"' || quote == '\'') {
          for (++i;; ++i) {
            if (i >= text.size()) return false;
            if (text[i] != quote) continue;
            if (i + 1 >= text.size()) return false;  // a doubled quote may go on in the next fill
            if (text[i + 1] != quote) break;
            ++i;
          }
          ++i;
          field_start = false;
          continue;
        }
      }
      const char c = text[i];
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') return true;
      field_start = c == delimiter || c == '\r' || c == '\n';
      ++i;
    }
    return false;
  }

 private:
  TEngineFile& file_;
  uint64_t size_;
  std::vector<char> buffer_;
  size_t length_ = 0;
  uint64_t read_ = 0;
  bool last_ = false;
};

}  // namespace

uint32_t TDataCursor::ImportTable(const TDelimitedTextParams& params) {
  TEngineFile file(Engine());
  file.FileName = params.FileName;
  file.ReadOnly = true;
  file.Open();
  const uint64_t file_size = file.GetFileSize();

  TImportParser parser(this);
  parser.Delimiter = params.Delimiter;
  parser.ErrorCode = TAVRIX_IMPORTERROR;
  parser.TableName = GetDisplayName();
  parser.DatabaseName = GetDatabaseDirectory();
  parser.ContextText = "import data";

  // The table's field for each column; nullptr: the column is dropped.
  std::vector<const TFieldDefinition*> fields;
  if (!params.FieldNamesLine) {
    if (params.Fields.size() > kMaxTransferFields) parser.Error("Invalid number of fields");
    for (const TFieldDefinition& field : params.Fields)
      fields.push_back(field.Name().empty() ? nullptr : &FieldByName(field.Name()));
  }
  std::vector<uint8_t> record(GetRecordSize());
  std::vector<uint8_t> value(kValueBufferSize);
  TPercentProgress progress(*this);
  uint32_t count = 0;

  const auto store = [&](const TFieldDefinition& field) {
    if (field.Type() == FLD_BLOB) {
      WriteFieldValue(field, record, true, false, nullptr);
      return;
    }
    const std::string text = parser.FieldValue().substr(0, kMaxValueText);
    std::fill(value.begin(), value.end(), uint8_t(0));
    std::memcpy(value.data(), text.data(), text.size());
    bool converted;
    if (IsDateTimeField(field.Type()))
      converted = ImportTextToDateTime(value, field.Type(), params.DateFormat, params.TimeFormat);
    else if (field.Type() == FLD_FLOAT || field.Type() == FLD_DECIMAL)
      converted = ImportTextToNumber(value, field.Type(), field.Scale(), params.DecimalChar);
    else
      converted = ConvertFieldValue(FLD_STRING, int32_t(text.size() + 1), 0, value, field.Scale(),
                                    field.StorageSize(), field.Type());
    if (!converted) parser.ErrorInvalidValue();
    WriteFieldValue(field, record, false, false, value.data());
  };

  try {
    TImportText text(file, file_size);
    text.Fill(0);
    parser.SetLine(text.Text());
    if (fields.empty() && !params.FieldNamesLine) parser.Error("No fields specified");
    progress.Report(text.BytesRead(), file_size);
    InitNewRecord(record);
    bool names_line = params.FieldNamesLine;
    bool line_has_field = false;
    size_t position = 0;
    for (uint8_t kind = parser.NextField();;) {
      if (kind == '\r') {
        if (parser.NextField() != '\n') parser.ErrorExpectedChar('\n');
        parser.NextLine();
        if (line_has_field && !names_line) {
          AppendRecord(record, false);
          ++count;
        } else if (names_line && fields.empty()) {
          parser.Error("No fields specified");
        }
        names_line = false;
        InitNewRecord(record);
        line_has_field = false;
        position = 0;
        if (!text.Last() && !text.HasLineEnd(parser.Position(), params.Delimiter)) {
          text.Fill(parser.Position());
          parser.SetLine(text.Text(), parser.Line());
          progress.Report(text.BytesRead(), file_size);
        }
      } else if (kind == FIELD_END) {
        if (!text.Last()) parser.ErrorInvalidValue();
        // A zero byte inside the file would otherwise end the import quietly.
        if (parser.Position() < text.Text().size()) parser.Error("Invalid character 0 found");
        if (line_has_field && !names_line) {
          AppendRecord(record, false);
          ++count;
        }
        break;
      } else if (kind == uint8_t(params.Delimiter)) {
        line_has_field = true;
        ++position;
      } else if (kind == '\n') {
        // Lines end in CR LF: a bare LF would run two lines together.
        parser.ErrorExpectedChar('\r');
      } else {
        line_has_field = true;
        if (names_line) {
          if (position >= kMaxTransferFields) parser.Error("Invalid number of fields");
          const std::string name = parser.FieldValue();
          if (fields.size() <= position) fields.resize(position + 1, nullptr);
          fields[position] = name.empty() ? nullptr : &FieldByName(name);
        } else {
          if (position >= fields.size()) parser.Error("Invalid number of fields");
          if (fields[position]) store(*fields[position]);
        }
      }
      kind = parser.NextField();
    }
  } catch (...) {
    try {
      Resync();
    } catch (...) {
      // The import's own error is the one to report.
    }
    throw;
  }
  Resync();
  progress.Finish();
  return count;
}

uint32_t TDataCursor::ExportTable(const TDelimitedTextParams& params) {
  if (params.Fields.empty()) RaiseTransferError(*this, TAVRIX_EXPORTERROR, "No fields specified for export data");
  if (params.Fields.size() > kMaxTransferFields) RaiseTransferError(*this, TAVRIX_EXPORTERROR, "Too many fields");
  std::vector<const TFieldDefinition*> fields;
  for (const TFieldDefinition& field : params.Fields)
    fields.push_back(field.Name().empty() ? nullptr : &FieldByName(field.Name()));

  TEngineFile file(Engine());
  file.FileName = params.FileName;
  file.CreateNew();
  SetToBegin();

  std::string out;
  out.reserve(kTextBufferSize);
  const auto add = [&](std::string_view piece) {
    if (out.size() + piece.size() > kTextBufferSize - 1) {
      file.Write(out.data(), uint32_t(out.size()));
      out.clear();
    }
    out += piece;
  };
  const auto end_value = [&](size_t i) { add(i + 1 == fields.size() ? std::string_view("\r\n") : std::string_view(&params.Delimiter, 1)); };

  if (params.FieldNamesLine) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i]) add(fields[i]->Name());
      end_value(i);
    }
  }
  std::vector<uint8_t> value(kValueBufferSize);
  const uint32_t total = GetRecordCount();
  TPercentProgress progress(*this);
  uint32_t count = 0;
  std::vector<uint8_t> record(GetRecordSize());
  while (GetNextRecord(record) == 0) {
    for (size_t i = 0; i < fields.size(); ++i) {
      const TFieldDefinition* field = fields[i];
      bool is_null = true;
      std::fill(value.begin(), value.end(), uint8_t(0));
      if (field && field->Type() != FLD_BLOB) ReadFieldValue(*field, record, is_null, value.data());
      if (!is_null) {
        bool converted;
        if (IsDateTimeField(field->Type()))
          converted = ExportDateTimeToText(value, field->Type(), params.DateFormat, params.TimeFormat);
        else if (field->Type() == FLD_FLOAT || field->Type() == FLD_DECIMAL)
          converted = ExportNumberToText(value, field->Type(), params.DecimalChar);
        else
          converted = ConvertFieldValue(field->Type(), field->StorageSize(), field->Scale(), value, 0,
                                        int32_t(kMaxValueText + 1), FLD_STRING);
        if (!converted)
          RaiseTransferError(*this, TAVRIX_EXPORTERROR, "Error exporting data value", field->Name());
        const char* begin = reinterpret_cast<const char*>(value.data());
        const std::string_view text(begin, strnlen(begin, kMaxValueText));
        if (field->Type() == FLD_STRING) {
          std::string quoted = "\"";
          for (char c : text) {
            if (c == '"') quoted += '"';
            quoted += c;
          }
          add(quoted + "\"");
        } else {
          add(text);
        }
      }
      end_value(i);
    }
    ++count;
    progress.Report(count, total);
  }
  if (!out.empty()) file.Write(out.data(), uint32_t(out.size()));
  progress.Finish();
  return count;
}

}  // namespace tavrix
