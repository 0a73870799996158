/*
 * Converts between delimited text and records in both directions. Reading walks a parser token by
 * token over a text buffer that is refilled only just after a line end; values are converted into
 * one reused record, which goes to the caller at each line end. Writing turns each record into a
 * line collected in a string, which goes to the file when the next piece would not fit. The
 * writer's Finish has to be called after the last record, since the destructor does not write what
 * is still collected.
 */
#include "engine/cursor/maintenance/delimited_text.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine_file.h"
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
// Larger than the longest value text, so a text of 512 bytes copied into the zeroed buffer still
// has a zero behind it, and conversions can turn the value into its other form in place.
constexpr size_t kValueBufferSize = 1024;
constexpr size_t kMaxTransferFields = 1024;

bool IsDateTimeField(uint8_t type) { return type == FLD_DATE || type == FLD_TIME || type == FLD_TIMESTAMP; }

// The text read in fills of the text buffer: after a line end whose rest of the buffer holds
// no further line end, the rest moves to the front and the file is read behind it, so a line
// never straddles a fill. The bytes after the data are zero.
class TImportText {
 public:
  // One byte more than a fill can hold, so even a full buffer ends in a zero.
  TImportText(TEngineFile& file, uint64_t size) : file_(file), size_(size), buffer_(kTextBufferSize + 1, 0) {}

  // Moves the text from `keep` on to the front and reads the file behind it.
  void Fill(size_t keep) {
    // With 65528 bytes held and `keep` at 65000, the last 528 bytes move to the front and up to
    // 65000 new ones are read behind them. A `keep` beyond the data counts as its end and keeps
    // nothing.
    const size_t rest = length_ - std::min(keep, length_);
    std::memmove(buffer_.data(), buffer_.data() + (length_ - rest), rest);
    const uint32_t asked = uint32_t(kTextBufferSize - rest);
    // When `keep` is 0 and the buffer is full there is no room to read into. Nothing is read then,
    // and last_ stays false unless the whole file has already been read.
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
            // The end of the buffer proves nothing here, so the answer is no and the caller reads
            // on.
            if (i + 1 >= text.size()) return false;  // a doubled quote may go on in the next fill
            if (text[i + 1] != quote) break;
            ++i;
          }
          // Steps past the closing quote. Until the next delimiter or line end a further quote is
          // an ordinary character.
          ++i;
          field_start = false;
          continue;
        }
      }
      const char c = text[i];
      // A CR in the very last byte is not yet a line end, because its LF is still in the file.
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

uint32_t ReadDelimitedText(TDataCursor& layout, const TDelimitedTextParams& params,
                           const std::function<void(std::span<uint8_t> record)>& append) {
  TEngineFile file(layout.Engine());
  file.FileName = params.FileName;
  file.ReadOnly = true;
  file.Open();
  const uint64_t file_size = file.GetFileSize();

  TImportParser parser(&layout);
  parser.Delimiter = params.Delimiter;
  parser.ErrorCode = TAVRIX_IMPORTERROR;
  parser.TableName = layout.GetDisplayName();
  parser.DatabaseName = layout.GetDatabaseDirectory();
  parser.ContextText = "import data";

  // The table's field for each column; nullptr: the column is dropped.
  std::vector<const TFieldDefinition*> fields;
  // With a names line the list stays empty here and is filled from the first line in the loop
  // below.
  if (!params.FieldNamesLine) {
    if (params.Fields.size() > kMaxTransferFields) parser.Error("Invalid number of fields");
    for (const TFieldDefinition& field : params.Fields)
      fields.push_back(field.Name().empty() ? nullptr : &layout.FieldByName(field.Name()));
  }
  std::vector<uint8_t> record(layout.GetRecordSize());
  std::vector<uint8_t> value(kValueBufferSize);
  TPercentProgress progress(layout);
  uint32_t count = 0;

  const auto store = [&](const TFieldDefinition& field) {
    if (field.Type() == FLD_BLOB) {
      layout.WriteFieldValue(field, record, true, false, nullptr);
      return;
    }
    // Longer text is cut to 512 bytes without an error. Clearing the buffer first keeps the tail
    // of an earlier, longer value out of this one.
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
    layout.WriteFieldValue(field, record, false, false, value.data());
  };
  // `append` gets a view of the one record buffer, which is reset for the next line, so it must
  // take what it needs before it returns.
  const auto hand_on = [&] {
    append(record);
    ++count;
  };

  TImportText text(file, file_size);
  text.Fill(0);
  parser.SetLine(text.Text());
  if (fields.empty() && !params.FieldNamesLine) parser.Error("No fields specified");
  progress.Report(text.BytesRead(), file_size);
  layout.InitNewRecord(record);
  bool names_line = params.FieldNamesLine;
  bool line_has_field = false;
  size_t position = 0;
  // `position` counts the delimiters since the line start, and values are stored by it. For "a,,c"
  // the value a goes to column 0 and c to column 2, while column 1 keeps its new-record value.
  for (uint8_t kind = parser.NextField();;) {
    if (kind == '\r') {
      if (parser.NextField() != '\n') parser.ErrorExpectedChar('\n');
      parser.NextLine();
      // A line without any value or delimiter is skipped and makes no record. A names line that
      // gave no column is an error.
      if (line_has_field && !names_line)
        hand_on();
      else if (names_line && fields.empty())
        parser.Error("No fields specified");
      names_line = false;
      layout.InitNewRecord(record);
      line_has_field = false;
      position = 0;
      // Refilling is done only here, between two lines, and only when the rest holds no complete
      // line. Otherwise the parser simply goes on in the same buffer.
      if (!text.Last() && !text.HasLineEnd(parser.Position(), params.Delimiter)) {
        text.Fill(parser.Position());
        // The line number is passed on so that error messages keep counting through the file and
        // not from the start of the fill.
        parser.SetLine(text.Text(), parser.Line());
        progress.Report(text.BytesRead(), file_size);
      }
    } else if (kind == FIELD_END) {
      // The text ran out although the file goes on: the line does not fit into the buffer, or a
      // zero byte stopped the parser.
      if (!text.Last()) parser.ErrorInvalidValue();
      // A zero byte inside the file would otherwise end the import quietly.
      if (parser.Position() < text.Text().size()) parser.Error("Invalid character 0 found");
      // A last line without CR LF still counts. After a closing CR LF the flag is false and no
      // empty record is added.
      if (line_has_field && !names_line) hand_on();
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
        // Columns passed over without a name become nullptr: "A,,C" gives A, nullptr, C, and
        // values in the middle column are dropped.
        if (fields.size() <= position) fields.resize(position + 1, nullptr);
        fields[position] = name.empty() ? nullptr : &layout.FieldByName(name);
      } else {
        // Only a value beyond the list is refused; surplus delimiters with nothing after them
        // pass.
        if (position >= fields.size()) parser.Error("Invalid number of fields");
        if (fields[position]) store(*fields[position]);
      }
    }
    kind = parser.NextField();
  }
  progress.Finish();
  return count;
}

TDelimitedTextWriter::TDelimitedTextWriter(TDataCursor& layout, const TDelimitedTextParams& params)
    : layout_(layout), params_(params), value_(kValueBufferSize) {
  if (params.Fields.empty()) RaiseTransferError(layout, TAVRIX_EXPORTERROR, "No fields specified for export data");
  if (params.Fields.size() > kMaxTransferFields) RaiseTransferError(layout, TAVRIX_EXPORTERROR, "Too many fields");
  for (const TFieldDefinition& field : params.Fields)
    fields_.push_back(field.Name().empty() ? nullptr : &layout.FieldByName(field.Name()));

  // Reached only once the field list has been checked, so a wrong list leaves an existing file as
  // it was.
  file_ = std::make_unique<TEngineFile>(layout.Engine());
  file_->FileName = params.FileName;
  file_->CreateNew();
  out_.reserve(kTextBufferSize);
  if (!params.FieldNamesLine) return;
  for (size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i]) Add(fields_[i]->Name());
    EndValue(i);
  }
}

TDelimitedTextWriter::~TDelimitedTextWriter() = default;

void TDelimitedTextWriter::Add(std::string_view piece) {
  // A piece is never split between two writes. With 65520 bytes collected, a piece of 10 would
  // pass the limit of 65527, so the 65520 are written and the piece starts the buffer anew.
  if (out_.size() + piece.size() > kTextBufferSize - 1) {
    file_->Write(out_.data(), uint32_t(out_.size()));
    out_.clear();
  }
  out_ += piece;
}

void TDelimitedTextWriter::EndValue(size_t i) {
  Add(i + 1 == fields_.size() ? std::string_view("\r\n") : std::string_view(&params_.Delimiter, 1));
}

void TDelimitedTextWriter::Write(std::span<const uint8_t> record) {
  for (size_t i = 0; i < fields_.size(); ++i) {
    const TFieldDefinition* field = fields_[i];
    bool is_null = true;
    std::fill(value_.begin(), value_.end(), uint8_t(0));
    // Dropped columns and BLOB fields skip the read and stay null, so like NULL values they add
    // nothing but their separator.
    if (field && field->Type() != FLD_BLOB) TDataCursor::ReadFieldValue(*field, record, is_null, value_.data());
    if (!is_null) {
      bool converted;
      if (IsDateTimeField(field->Type()))
        converted = ExportDateTimeToText(value_, field->Type(), params_.DateFormat, params_.TimeFormat);
      else if (field->Type() == FLD_FLOAT || field->Type() == FLD_DECIMAL)
        converted = ExportNumberToText(value_, field->Type(), params_.DecimalChar);
      else
        converted = ConvertFieldValue(field->Type(), field->StorageSize(), field->Scale(), value_, 0,
                                      int32_t(kMaxValueText + 1), FLD_STRING);
      if (!converted) RaiseTransferError(layout_, TAVRIX_EXPORTERROR, "Error exporting data value", field->Name());
      const char* begin = reinterpret_cast<const char*>(value_.data());
      const std::string_view text(begin, strnlen(begin, kMaxValueText));
      if (field->Type() == FLD_STRING) {
        // a"b becomes "a""b", and an empty string becomes "", which keeps it apart from NULL,
        // written as nothing at all.
        std::string quoted = "\"";
        for (char c : text) {
          if (c == '"') quoted += '"';
          quoted += c;
        }
        Add(quoted + "\"");
      } else {
        Add(text);
      }
    }
    // Runs for null values too, or the later columns would shift to the left.
    EndValue(i);
  }
  ++count_;
}

void TDelimitedTextWriter::Finish() {
  if (out_.empty()) return;
  file_->Write(out_.data(), uint32_t(out_.size()));
  out_.clear();
}

}  // namespace tavrix
