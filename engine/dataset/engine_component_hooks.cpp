// TTavrixEngine: the engine's hooks turned into the component's events, and the packing of
// a custom function's result.
//
// A custom function receives a data buffer and one 768-byte parameter record per argument
// (engine/expr/expr_custom_call.cpp lays them out): the record holds the type at 164, the
// storage size at 169 (u16) and the offset of the argument's has-value byte in the data
// buffer at 172 (u16); the value follows that byte. Texts longer than a value holds, and
// BLOB arguments, come as a 32-bit length and a pointer to the bytes.
#include <cstring>

#include "engine/cursor/data_cursor.h"
#include "engine/dataset/database_component.h"
#include "engine/dataset/engine_component.h"
#include "engine/dataset/session_component.h"
#include "engine/dataset/trigger_record.h"
#include "engine/lib/bcd.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_conversion.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"

namespace tavrix {

namespace {

// Room for 512 characters and the closing zero. The same size limits a text on its way in and the
// converted value on its way out.
constexpr size_t kValueBufferSize = 513;

// The hooks are static, so the owner pointer is their only way back to the component. The cast is
// unchecked: whatever is registered as owner must be a TTavrixEngine pointer, as the `this` passed
// at each registration here is.
TTavrixEngine& Self(void* owner) { return *static_cast<TTavrixEngine*>(owner); }

// An exception_ptr cannot be read directly, so the exception is thrown again here and caught by
// type. Anything not derived from std::exception carries no message and gets the fixed text.
std::string ExceptionText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception";
  }
}

}  // namespace

// Works in two steps: the switch lays the value out in the buffer in its own engine type, then
// ConvertFieldValue turns it into the declared result type. CustomFunctionHook passes the outcome
// straight to the engine.
std::optional<std::vector<uint8_t>> PackCustomFunctionResult(const TVariant& value, uint8_t result_type) {
  if (value.IsClear()) return std::nullopt;
  if (result_type == FLD_BLOB) {
    if (!value.IsText()) return std::nullopt;
    // BLOB text leaves before the value buffer comes into play, so the 512-character limit does
    // not apply to it. "abc" gives four bytes, and an empty text gives one zero byte, which is not
    // the same as nothing.
    std::string text = value.AsString();
    std::vector<uint8_t> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return bytes;
  }
  // The zero fill matters: the string case below copies only the characters and relies on the byte
  // after them already being zero.
  std::vector<uint8_t> buffer(kValueBufferSize, 0);
  uint8_t source_type = 0;
  int32_t source_size = 0;
  switch (value.Type()) {
    case TVarType::varSmallint:
    case TVarType::varByte:
      // A byte value (0 to 255) fits a signed 16-bit field, so it can share this case with the
      // small integer.
      source_type = FLD_SMALLINT;
      source_size = 2;
      StoreLE16(buffer.data(), uint16_t(value.AsInteger()));
      break;
    case TVarType::varInteger:
    case TVarType::varWord:
      // A word goes up to 65535, which a signed 16-bit field would turn negative, so it is stored
      // in 32 bits.
      source_type = FLD_INTEGER;
      source_size = 4;
      StoreLE32(buffer.data(), uint32_t(value.AsInteger()));
      break;
    case TVarType::varLongWord:
    case TVarType::varInt64:
      // Unsigned 32-bit values reach 4294967295, beyond a signed 32-bit field, hence the 64-bit
      // type.
      source_type = FLD_LARGEINT;
      source_size = 8;
      StoreLE64(buffer.data(), uint64_t(value.AsInt64()));
      break;
    case TVarType::varSingle:
    case TVarType::varDouble:
      source_type = FLD_FLOAT;
      source_size = 8;
      StoreLEDouble(buffer.data(), value.AsFloat());
      break;
    case TVarType::varCurrency: {
      source_type = FLD_DECIMAL;
      source_size = int32_t(kBcdSize);
      // The amount goes into the buffer as BCD and not as a double, so no binary rounding enters
      // here. If the conversion reports failure, the function result is nothing.
      if (!CurrencyToBcd(4, std::span<uint8_t, kBcdSize>(buffer.data(), kBcdSize), value.AsCurrency()))
        return std::nullopt;
      break;
    }
    case TVarType::varBcd: {
      source_type = FLD_DECIMAL;
      source_size = int32_t(kBcdSize);
      const TBcdRecord bcd = value.AsBcd();
      std::memcpy(buffer.data(), bcd.data(), bcd.size());
      break;
    }
    case TVarType::varDate:
    case TVarType::varTime:
    case TVarType::varDateTime:
      // Date, time and date-time values all travel as a full timestamp. Whether only a date or a
      // time part is kept depends on the conversion to the result type below.
      source_type = FLD_TIMESTAMP;
      source_size = 8;
      StoreLEDouble(buffer.data(), DateTimeToStoredTimestamp(value.AsDateTime()));
      break;
    case TVarType::varBoolean:
      source_type = FLD_BOOLEAN;
      source_size = 2;
      StoreLE16(buffer.data(), value.AsBoolean() ? 1 : 0);
      break;
    case TVarType::varString: {
      const std::string text = value.AsString();
      // A value holds 512 characters and its zero; a longer text is refused, never cut silently.
      if (text.size() + 1 > kValueBufferSize) return std::nullopt;
      source_type = FLD_STRING;
      // The stored size counts the closing zero: "abc" has size 4. The longest text let through
      // has 512 characters and fills the buffer exactly, at 513.
      source_size = int32_t(text.size() + 1);
      std::memcpy(buffer.data(), text.data(), text.size());
      break;
    }
    default:
      // A variant type without a case above yields nothing and raises no error. A newly supported
      // type needs its own case here.
      return std::nullopt;
  }
  const int32_t fixed = FixedValueSize(result_type);
  // A size of 0 from FixedValueSize means that the type has no fixed length, and the conversion
  // may then use the whole 513 bytes.
  const int32_t target_size = fixed != 0 ? fixed : int32_t(kValueBufferSize);
  // The conversion works in place: the buffer is both source and target. It must therefore keep
  // its full size until the conversion is done and be cut to length only afterwards.
  if (!ConvertFieldValue(source_type, source_size, 0, buffer, 4, target_size, result_type)) return std::nullopt;
  if (result_type == FLD_STRING) {
    // Cuts the buffer after the first zero, so "abc" returns 4 bytes instead of 513. The search
    // stops at 512, which keeps the new size within the buffer.
    buffer.resize(strnlen(reinterpret_cast<const char*>(buffer.data()), kValueBufferSize - 1) + 1);
  } else {
    buffer.resize(size_t(target_size));
  }
  return buffer;
}

// These hooks are registered whether or not an event is assigned, because the server and trigger
// events are plain public fields whose assignment nobody sees. Each such hook therefore looks at
// its field when it is called. The engine keeps `this` as owner, so the component must outlive any
// call from the engine.
void TTavrixEngine::InstallEngineHooks() {
  engine_->SetFunctionListCallback(this, &FunctionListHook);
  engine_->SetTriggerCallback(this, &TriggerHook);
  engine_->SetTriggerErrorCallback(this, &TriggerErrorHook);
  engine_->SetServerStartCallback(this, &ServerStartHook);
  engine_->SetServerStopCallback(this, &ServerStopHook);
  engine_->SetServerLogEventCallback(this, &ServerLogEventHook);
  engine_->SetServerLogCountCallback(this, &ServerLogCountHook);
  engine_->SetServerLogRecordCallback(this, &ServerLogRecordHook);
  engine_->SetServerConnectCallback(this, &ServerConnectHook);
  engine_->SetServerReconnectCallback(this, &ServerReconnectHook);
  engine_->SetServerLoginCallback(this, &ServerLoginHook);
  engine_->SetServerLogoutCallback(this, &ServerLogoutHook);
  engine_->SetServerDisconnectCallback(this, &ServerDisconnectHook);
  engine_->SetServerScheduledEventCallback(this, &ServerScheduledEventHook);
}

// ---- hook events ----

void TTavrixEngine::SetOnCryptoInit(TCryptoInitEvent handler) {
  // The handler is stored first and the member is tested afterwards, because the parameter is
  // unusable as a test once moved from. An empty handler registers nullptr. The other setters in
  // this group follow the same order.
  on_crypto_init_ = std::move(handler);
  engine_->SetCryptoInitCallback(this, on_crypto_init_ ? &CryptoInitHook : nullptr);
}
void TTavrixEngine::SetOnEncryptBlock(TCryptoBlockEvent handler) {
  // Encryption and decryption are registered separately. With only one of them set, the engine
  // uses its built-in behaviour for the other direction, so the crypto handlers should be set and
  // cleared together.
  on_encrypt_block_ = std::move(handler);
  engine_->SetEncryptBlockCallback(this, on_encrypt_block_ ? &EncryptBlockHook : nullptr);
}
void TTavrixEngine::SetOnDecryptBlock(TCryptoBlockEvent handler) {
  on_decrypt_block_ = std::move(handler);
  engine_->SetDecryptBlockCallback(this, on_decrypt_block_ ? &DecryptBlockHook : nullptr);
}
void TTavrixEngine::SetOnCryptoReset(TCryptoResetEvent handler) {
  on_crypto_reset_ = std::move(handler);
  engine_->SetCryptoResetCallback(this, on_crypto_reset_ ? &CryptoResetHook : nullptr);
}
void TTavrixEngine::SetOnCompress(TCompressEvent handler) {
  // As with the crypto pair, a compressor without its matching decompressor would leave the
  // engine's built-in routine to read the application's format.
  on_compress_ = std::move(handler);
  engine_->SetCompressCallback(this, on_compress_ ? &CompressHook : nullptr);
}
void TTavrixEngine::SetOnDecompress(TDecompressEvent handler) {
  on_decompress_ = std::move(handler);
  engine_->SetDecompressCallback(this, on_decompress_ ? &DecompressHook : nullptr);
}
void TTavrixEngine::SetOnTextIndexFilter(TTextIndexFilterEvent handler) {
  on_text_index_filter_ = std::move(handler);
  engine_->SetTextIndexFilterCallback(this, on_text_index_filter_ ? &TextIndexFilterHook : nullptr);
}
void TTavrixEngine::SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler) {
  on_text_index_token_filter_ = std::move(handler);
  engine_->SetTextIndexTokenFilterCallback(this, on_text_index_token_filter_ ? &TextIndexTokenFilterHook : nullptr);
}
void TTavrixEngine::SetOnCustomFunction(TCustomFunctionEvent handler) {
  on_custom_function_ = std::move(handler);
  engine_->SetCustomFunctionCallback(this, on_custom_function_ ? &CustomFunctionHook : nullptr);
}

void TTavrixEngine::CryptoInitHook(void* owner, std::span<const uint8_t> key, std::vector<uint8_t>& state) {
  TTavrixEngine& self = Self(owner);
  // Calling an empty std::function throws std::bad_function_call, so this hook and those below
  // test the handler first. Without one, the output arguments stay as the engine passed them.
  if (self.on_crypto_init_) self.on_crypto_init_(self, key, state);
}
void TTavrixEngine::EncryptBlockHook(void* owner, std::span<uint8_t> state, uint8_t block[8]) {
  TTavrixEngine& self = Self(owner);
  // The block is changed in place: the handler must leave its result in the same eight bytes.
  if (self.on_encrypt_block_) self.on_encrypt_block_(self, state, block);
}
void TTavrixEngine::DecryptBlockHook(void* owner, std::span<uint8_t> state, uint8_t block[8]) {
  TTavrixEngine& self = Self(owner);
  if (self.on_decrypt_block_) self.on_decrypt_block_(self, state, block);
}
void TTavrixEngine::CryptoResetHook(void* owner, std::span<uint8_t> state) {
  TTavrixEngine& self = Self(owner);
  if (self.on_crypto_reset_) self.on_crypto_reset_(self, state);
}
void TTavrixEngine::CompressHook(void* owner, std::span<const uint8_t> input, int level, std::vector<uint8_t>& output) {
  TTavrixEngine& self = Self(owner);
  if (self.on_compress_) self.on_compress_(self, input, level, output);
}
void TTavrixEngine::DecompressHook(void* owner, std::span<const uint8_t> input, std::vector<uint8_t>& output) {
  TTavrixEngine& self = Self(owner);
  if (self.on_decompress_) self.on_decompress_(self, input, output);
}
void TTavrixEngine::TextIndexFilterHook(void* owner, const std::string& table_name, const std::string& field_name,
                                        std::string& text) {
  TTavrixEngine& self = Self(owner);
  if (self.on_text_index_filter_) self.on_text_index_filter_(self, table_name, field_name, text);
}
void TTavrixEngine::TextIndexTokenFilterHook(void* owner, const std::string& table_name,
                                             const std::string& field_name, const std::string& word, bool& include) {
  TTavrixEngine& self = Self(owner);
  if (self.on_text_index_token_filter_) self.on_text_index_token_filter_(self, table_name, field_name, word, include);
}

void TTavrixEngine::CustomFunctionHook(void* owner, const std::string& function_name, int argument_count,
                                       std::optional<std::vector<uint8_t>>& result, uint8_t result_type,
                                       void* data_buffer, void* arguments, int high_index) {
  TTavrixEngine& self = Self(owner);
  // Cleared before anything else, so that an early return, or an exception from the handler,
  // leaves no stale result behind.
  result.reset();
  if (!self.on_custom_function_) return;
  // The argument records, and the extent of the data buffer they describe.
  std::vector<TFieldDefinition> records;
  size_t data_size = 0;
  auto* const* references = static_cast<uint8_t* const*>(arguments);
  // `arguments` is an array of pointers to records and `high_index` its last valid index. The
  // smaller limit wins: three arguments with a high index of 1 give two records. A null array
  // gives none.
  for (int i = 0; i < argument_count && i <= high_index && references != nullptr; ++i) {
    TFieldDefinition& record = records.emplace_back();
    // The blank record added above stays in the list, so the arguments after a null pointer keep
    // their positions.
    if (references[i] == nullptr) continue;
    std::memcpy(record.Bytes.data(), references[i], record.Bytes.size());
    // The extra 1 is the has-value byte in front of the value. A record at offset 10 with storage
    // size 4 ends at 15, and the largest such end over all records is the extent given to Unpack.
    data_size = std::max<size_t>(data_size, size_t(record.Offset()) + 1 + record.StorageSize());
  }
  TTavrixParams params;
  params.Unpack(static_cast<int>(records.size()), records.data(), static_cast<const uint8_t*>(data_buffer), data_size);
  TVariant value = TVariant::Null();
  // Nothing is caught here, unlike in TriggerHook: an exception from the handler goes on to the
  // engine unchanged. The parameters are local to this call, so the handler must not keep a
  // reference to them.
  self.on_custom_function_(self, function_name, params, value);
  result = PackCustomFunctionResult(value, result_type);
}

// ---- triggers ----

bool TTavrixEngine::AnyTriggerEvent() const {
  // The three error events are not counted. When only those are assigned, TriggerHook opens no
  // edit, and TriggerErrorHook binds the failing record itself.
  return BeforeInsertTrigger || AfterInsertTrigger || BeforeUpdateTrigger || AfterUpdateTrigger ||
         BeforeDeleteTrigger || AfterDeleteTrigger;
}

// The lock covers the lookup and binding only and is released on return. The event handler thus
// runs without it, and a write inside a handler can fire further triggers without blocking on this
// non-recursive mutex.
TTavrixEngine::TTriggerObjects TTavrixEngine::TriggerObjects(TEventHandlerFlag* flag, TDataDirectory* directory,
                                                             TDataCursor* cursor) {
  std::lock_guard guard(trigger_lock_);
  // The cast also gives nullptr for a null flag, so the test below covers both cases. TriggerHook
  // turns the resulting logic_error into a trigger error, while TriggerErrorHook lets it through.
  auto* engine_session = dynamic_cast<TDataSession*>(flag);
  if (engine_session == nullptr || directory == nullptr || cursor == nullptr)
    throw std::logic_error("A trigger call without its session, database or cursor");
  // A reference into the map: the first call inserts nullptr, and the assignment below fills that
  // same entry. AdoptSession runs with trigger_lock_ held, so it must not lead back into this
  // method.
  TTavrixSession*& session = trigger_sessions_[engine_session];
  if (session == nullptr) {
    auto made = std::make_unique<TTavrixSession>();
    session = made.get();
    AdoptSession(std::move(made));
  }
  session->AttachEngineSession(*engine_session);
  TTavrixDatabase& database = session->AttachedDatabase(*directory);
  database.AttachDirectory(*directory);
  // One record per cursor is what links the calls of a single write: the edit opened by the
  // before-trigger is found again by the after-trigger or by TriggerErrorHook.
  std::unique_ptr<TTavrixRecord>& trigger_record = trigger_records_[cursor];
  if (!trigger_record) trigger_record = std::make_unique<TTavrixRecord>();
  return {session, &database, trigger_record.get()};
}

void TTavrixEngine::FunctionListHook(void* owner, TCustomFunctionTable& functions, size_t capacity) {
  Self(owner).functions_.FillEngineTable(functions, capacity);
}

void TTavrixEngine::TriggerHook(void* owner, const TTriggerCall& call) {
  TTavrixEngine& self = Self(owner);
  if (!self.AnyTriggerEvent()) return;
  // Read outside the try block so that the catch below can report it. A null cursor gives an empty
  // name here and is then refused by TriggerObjects.
  const std::string table_name = call.Cursor != nullptr ? call.Cursor->GetTableName() : std::string();
  // The engine hands the old and the new record: a handler sees the record being written
  // (insert, update) or the one being deleted.
  const bool deleting = call.Kind == TTriggerKind::BeforeDelete || call.Kind == TTriggerKind::AfterDelete;
  // For an update the handler sees OtherRecord as current and Record as old. For an insert it is
  // OtherRecord with no old record, and for a delete both pointers are Record.
  uint8_t* const current = deleting ? call.Record : call.OtherRecord;
  uint8_t* const old_record = call.Kind == TTriggerKind::BeforeInsert || call.Kind == TTriggerKind::AfterInsert
                                  ? nullptr
                                  : call.Record;
  try {
    TTriggerObjects objects = self.TriggerObjects(call.Session, call.Database, call.Cursor);
    TTavrixRecord& record = *objects.Record;
    const TTriggerEvent* event = nullptr;
    bool before = true;
    switch (call.Kind) {
      case TTriggerKind::BeforeInsert: event = &self.BeforeInsertTrigger; break;
      case TTriggerKind::AfterInsert: event = &self.AfterInsertTrigger; before = false; break;
      case TTriggerKind::BeforeUpdate: event = &self.BeforeUpdateTrigger; break;
      case TTriggerKind::AfterUpdate: event = &self.AfterUpdateTrigger; before = false; break;
      case TTriggerKind::BeforeDelete: event = &self.BeforeDeleteTrigger; break;
      case TTriggerKind::AfterDelete: event = &self.AfterDeleteTrigger; before = false; break;
    }
    if (before) {
      const bool update_or_delete = call.Kind != TTriggerKind::BeforeInsert;
      // For an insert this looks at the delete pair, which does no harm because `update_or_delete`
      // is false then. Either handler of the pair is enough: the after call opens no BLOBs itself,
      // so they must be opened here even when only the after-trigger is assigned.
      const bool pair_assigned = call.Kind == TTriggerKind::BeforeUpdate
                                     ? (self.BeforeUpdateTrigger || self.AfterUpdateTrigger)
                                     : (self.BeforeDeleteTrigger || self.AfterDeleteTrigger);
      // The old record's BLOBs, which the cursor closes again after the write.
      if (update_or_delete && pair_assigned && call.Cursor->GetBlobFieldCount() != 0 && call.Record != nullptr)
        call.Cursor->OpenAllBlobs({call.Record, call.Cursor->GetRecordSize()}, deleting);
      // An edit may still be open from a failed attempt for which TriggerErrorHook chose to retry.
      // It is kept as it is, since binding again would replace the record the error handler worked
      // on.
      if (!record.InEdit()) {
        record.Bind(*call.Cursor, current, old_record, call.RecordNumber);
        record.Edit();
      }
      if (*event) {
        try {
          (*event)(self, *objects.Session, *objects.Database, table_name, record);
        } catch (...) {
          // The failed handler stops the write, so its edit is closed here. Otherwise the next
          // write on this cursor would find it open and skip binding its own record.
          record.EndEdit();
          throw;
        }
      }
    } else {
      // The write has gone through, so the edit left by the before-trigger ends. The record is
      // then bound again without Edit, and the after handler gets it outside edit state.
      if (record.InEdit()) record.EndEdit();
      record.Bind(*call.Cursor, current, old_record, call.RecordNumber);
      if (*event) (*event)(self, *objects.Session, *objects.Database, table_name, record);
    }
  } catch (const ETavrixEngineError&) {
    // This catch must stay ahead of the general one, since an engine error is a std::exception
    // too. It passes unchanged and keeps its own code and context.
    throw;
  } catch (const std::exception& error) {
    // Any other standard exception becomes a trigger error that keeps only the table name and the
    // message text. Exceptions not derived from std::exception are not caught and pass as they
    // are.
    TEngineErrorContext context;
    context.ErrorTableName = table_name;
    context.ErrorMessage = error.what();
    self.engine_->RaiseError(TAVRIX_TRIGGERERROR, context);
  }
}

void TTavrixEngine::TriggerErrorHook(void* owner, const TTriggerErrorCall& call, TTriggerErrorAction& action) {
  TTavrixEngine& self = Self(owner);
  const TErrorEvent* event = call.Kind == TTriggerErrorKind::Insert   ? &self.OnInsertError
                             : call.Kind == TTriggerErrorKind::Update ? &self.OnUpdateError
                                                                      : &self.OnDeleteError;
  // Tests all three events, not just the one for this kind. If only OnDeleteError is assigned, a
  // failed insert still goes through the code below and ends with Fail. On the early return
  // `action` keeps the engine's value.
  if (!self.OnInsertError && !self.OnUpdateError && !self.OnDeleteError) {
    // The write fails: an edit its before-trigger left open ends with it, so the next write
    // on the cursor binds its own record.
    std::lock_guard guard(self.trigger_lock_);
    // Uses find so that a cursor without a record gets no empty entry. The lock lives only in this
    // block because TriggerObjects below takes the same mutex.
    const auto found = self.trigger_records_.find(call.Cursor);
    if (found != self.trigger_records_.end() && found->second->InEdit()) found->second->EndEdit();
    return;
  }
  TTriggerObjects objects = self.TriggerObjects(call.Session, call.Database, call.Cursor);
  TTavrixRecord& record = *objects.Record;
  // No before-trigger left an edit open, so the failing record is bound now, without an old one.
  // It is put into edit so that the handler can correct it before a retry.
  if (!record.InEdit()) {
    record.Bind(*call.Cursor, call.Record, nullptr, call.RecordNumber);
    record.Edit();
  }
  TDataAction data_action = TDataAction::daFail;
  if (*event) {
    const std::string table_name = call.Cursor->GetTableName();
    const std::runtime_error fallback(ExceptionText(call.Error));
    if (!call.Error) {
      (*event)(self, *objects.Session, *objects.Database, table_name, record, fallback, data_action);
    } else {
      // The handler sees the engine's exception itself; one it raises passes on.
      try {
        // An exception thrown inside one of these catch blocks is not caught by its neighbours, so
        // a handler that raises is not called a second time.
        std::rethrow_exception(call.Error);
      } catch (const std::exception& error) {
        (*event)(self, *objects.Session, *objects.Database, table_name, record, error, data_action);
      } catch (...) {
        (*event)(self, *objects.Session, *objects.Database, table_name, record, fallback, data_action);
      }
    }
  }
  // Only retry and abort have counterparts of their own; any other action, including the initial
  // daFail, becomes Fail.
  action = data_action == TDataAction::daRetry   ? TTriggerErrorAction::Retry
           : data_action == TDataAction::daAbort ? TTriggerErrorAction::Abort
                                                 : TTriggerErrorAction::Fail;
  // On a retry the edit stays open so that the next before-trigger call keeps it. In the other
  // cases it ends here, and the next write on the cursor binds its own record.
  if (data_action != TDataAction::daRetry && record.InEdit()) record.EndEdit();
}

void TTavrixEngine::ServerStartHook(void* owner) {
  TTavrixEngine& self = Self(owner);
  if (self.OnServerStart) self.OnServerStart(self);
}

void TTavrixEngine::ServerStopHook(void* owner) {
  TTavrixEngine& self = Self(owner);
  if (self.OnServerStop) self.OnServerStop(self);
}

void TTavrixEngine::ServerLogEventHook(void* owner, const TServerLogRecord& record) {
  TTavrixEngine& self = Self(owner);
  if (self.OnServerLogEvent) self.OnServerLogEvent(self, record);
}

void TTavrixEngine::ServerLogCountHook(void* owner, int32_t& count) {
  TTavrixEngine& self = Self(owner);
  // The count goes both ways: without a handler the engine gets back the number it passed in.
  if (self.OnServerLogCount) self.OnServerLogCount(self, count);
}

void TTavrixEngine::ServerLogRecordHook(void* owner, int32_t number, TServerLogRecord& record) {
  TTavrixEngine& self = Self(owner);
  if (self.OnServerLogRecord) self.OnServerLogRecord(self, number, record);
}

void TTavrixEngine::ServerConnectHook(void* owner, bool encrypted, const std::string& address, void*& user_data) {
  TTavrixEngine& self = Self(owner);
  // Passed by reference, so the handler can store its own pointer for the connection. Reconnect,
  // login and disconnect receive the pointer by value and cannot replace it.
  if (self.OnServerConnect) self.OnServerConnect(self, encrypted, address, user_data);
}

void TTavrixEngine::ServerReconnectHook(void* owner, bool encrypted, const std::string& address, void* user_data) {
  TTavrixEngine& self = Self(owner);
  if (self.OnServerReconnect) self.OnServerReconnect(self, encrypted, address, user_data);
}

void TTavrixEngine::ServerLoginHook(void* owner, const std::string& user_name, void* user_data) {
  TTavrixEngine& self = Self(owner);
  if (self.OnServerLogin) self.OnServerLogin(self, user_name, user_data);
}

void TTavrixEngine::ServerLogoutHook(void* owner, void*& user_data) {
  TTavrixEngine& self = Self(owner);
  // By reference again, which lets the handler release its data and clear the pointer.
  if (self.OnServerLogout) self.OnServerLogout(self, user_data);
}

void TTavrixEngine::ServerDisconnectHook(void* owner, void* user_data, const std::string& last_address) {
  TTavrixEngine& self = Self(owner);
  if (self.OnServerDisconnect) self.OnServerDisconnect(self, user_data, last_address);
}

void TTavrixEngine::ServerScheduledEventHook(void* owner, const std::string& event_name, bool& completed) {
  TTavrixEngine& self = Self(owner);
  // The handler reports through `completed`; with none assigned, the flag stays as the engine set
  // it.
  if (self.OnServerScheduledEvent) self.OnServerScheduledEvent(self, event_name, completed);
}

}  // namespace tavrix
