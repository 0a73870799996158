// The call of an application function from an expression. The function receives a data
// buffer and one field definition record per parameter:
//
//   data buffer   for each parameter in order: a has-value byte (1 = a value), then the
//                 value in CustomParamSize bytes (texts over 512 characters and BLOBs as a
//                 32-bit length and a pointer to the bytes, see CopyTokenValueToParam)
//   parameter     768-byte field definition record, zero but for:
//     0   u16   parameter number, from 1
//     2   61    name: length byte and up to 60 characters; a column argument is named
//               table + "_" + column + "_" + number, any other "Param_" + number
//     164 byte  type            165 byte  subtype
//     168 byte  scale           169 u16   storage size (CustomParamSize)
//     171 byte  storage scale   172 u16   offset of the has-value byte in the data buffer
//   references    an array of 1024 references: parameter n's record at index n - 1, the
//                 rest null; the highest index passed is 1023.

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/expr/expr_engine_link.h"
#include "engine/expr/expr_evaluator.h"
#include "engine/expr/expr_operators.h"
#include "engine/lib/little_endian.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

namespace {

constexpr size_t kParamRecordSize = 768;
constexpr size_t kParamReferences = 1024;
constexpr size_t kMaxParamNameLength = 60;

using TParamRecord = std::array<uint8_t, kParamRecordSize>;

std::string ParamName(const TExpToken& arg, size_t number, TExpValueFetcher* fetcher) {
  std::string name;
  if (arg.Kind == EXP_COLUMN) {
    const std::string table = fetcher != nullptr ? fetcher->ColumnTableName(arg) : arg.TableName;
    name = table + "_" + arg.ColumnName + "_" + std::to_string(number);
  } else {
    name = "Param_" + std::to_string(number);
  }
  if (name.size() > kMaxParamNameLength) name.resize(kMaxParamNameLength);
  return name;
}

void FillParamRecord(TParamRecord& record, const TExpToken& arg, size_t number, const std::string& name,
                     size_t offset) {
  StoreLE16(&record[0], static_cast<uint16_t>(number));
  record[2] = static_cast<uint8_t>(name.size());
  std::memcpy(&record[3], name.data(), name.size());
  record[164] = CustomParamType(arg);
  record[165] = CustomParamSubType(arg);
  record[168] = arg.Scale;
  StoreLE16(&record[169], static_cast<uint16_t>(CustomParamSize(arg)));
  record[171] = arg.Scale;
  StoreLE16(&record[172], static_cast<uint16_t>(offset));
}

// Writes the value after the has-value byte at `slot` and sets that byte. A string that is
// not CHAR loses its trailing blanks first and counts as a value only when text remains.
void CopyParamValue(const TExpToken& arg, uint8_t* slot) {
  if (arg.NullFlag != 0) return;
  uint8_t* value = slot + 1;
  CopyTokenValueToParam(arg, value);
  if (arg.Type != FLD_STRING || arg.SubType == SUB_FIXED) {
    slot[0] = 1;
    return;
  }
  const std::string_view text = NodeText(arg);
  const size_t kept = text.find_last_not_of(' ') == std::string_view::npos ? 0 : text.find_last_not_of(' ') + 1;
  if (CustomParamType(arg) == FLD_BLOB) {
    StoreLE32(value, static_cast<uint32_t>(kept));
  } else {
    std::memset(value + kept, 0, text.size() - kept);
  }
  slot[0] = kept > 0 ? 1 : 0;
}

}  // namespace

void EvaluateCustomFunction(TExpToken& node, const TExpEvaluation& with) {
  const TExpressionEngineLink* link = GetExpressionEngineLink();
  const TCustomFunction* function = link != nullptr ? link->FindCustomFunction(node.Text) : nullptr;
  if (function == nullptr) return;
  const size_t count = std::min<size_t>(function->ParamCount, node.Args.size());
  for (size_t i = 0; i < count; ++i) EvaluateExpression(node.Args[i], with);

  size_t buffer_size = 0;
  for (size_t i = 0; i < count; ++i) buffer_size += static_cast<size_t>(CustomParamSize(*node.Args[i])) + 1;
  std::vector<uint8_t> data(std::max<size_t>(buffer_size, 1), 0);
  std::vector<std::unique_ptr<TParamRecord>> records;
  std::vector<uint8_t*> references(kParamReferences, nullptr);
  size_t offset = 0;
  for (size_t i = 0; i < count; ++i) {
    const TExpToken& arg = *node.Args[i];
    auto record = std::make_unique<TParamRecord>();
    record->fill(0);
    FillParamRecord(*record, arg, i + 1, ParamName(arg, i + 1, with.Fetcher), offset);
    CopyParamValue(arg, &data[offset]);
    references[i] = record->data();
    records.push_back(std::move(record));
    offset += static_cast<size_t>(CustomParamSize(arg)) + 1;
  }

  std::string name = node.Text;
  for (char& c : name) c = UpperAsciiChar(c);
  std::optional<std::vector<uint8_t>> result;
  try {
    result = link->CallCustomFunction(name, static_cast<int>(count), node.Type, data.data(), references.data(),
                                      static_cast<int>(kParamReferences) - 1);
  } catch (...) {
    // A fault of the application's routine makes the value NULL; evaluation goes on.
    result.reset();
  }
  if (!result) return SetNodeNull(node);
  if (result->empty()) {
    node.Size = 0;
    return;
  }
  node.SetSize(static_cast<int32_t>(result->size()));
  if (!result->empty()) std::memcpy(node.Data(), result->data(), result->size());
}

}  // namespace tavrix
