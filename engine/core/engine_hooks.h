// The application's hooks into the engine: encryption, compression, full-text word filters,
// custom functions, record triggers and the events of a database server. Each hook is a pair
// (owner, routine); the engine calls the routine with the owner first, and only when it is
// set. Hooks are called with no engine lock held, on the thread that does the work, so they
// must be reentrant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/blowfish.h"
#include "engine/expr/custom_function.h"

namespace tavrix {

class TDataCursor;
class TDataDirectory;

// What the hooks need of a session: whether it already runs inside an application event
// handler. Sessions derive from it; a hook adapter may cast back to its own session class.
class TEventHandlerFlag {
 public:
  bool InEventHandler() const { return in_event_handler_; }
  virtual void SetInEventHandler(bool inside) { in_event_handler_ = inside; }

 protected:
  virtual ~TEventHandlerFlag() = default;

 private:
  bool in_event_handler_ = false;
};

template <typename Routine>
struct THook {
  void* Owner = nullptr;
  Routine* Call = nullptr;
  explicit operator bool() const { return Call != nullptr; }
};

// The cipher state of one table or session. With an encryption hook the hook keeps its own
// bytes in HookData; the built-in cipher uses Blowfish. Owned by its caller.
struct TCryptoContext {
  std::vector<uint8_t> HookData;
  TBlowfishContext Blowfish{};
  bool UsesHook = false;
  // Bytes of state: the hook's, or 4,184 for Blowfish.
  size_t Size() const { return UsesHook ? HookData.size() : sizeof(TBlowfishContext); }
  // The state bytes a block or reset hook works on: the hook's own, or the Blowfish state.
  std::span<uint8_t> State() {
    return UsesHook ? std::span<uint8_t>(HookData)
                    : std::span<uint8_t>(reinterpret_cast<uint8_t*>(&Blowfish), sizeof Blowfish);
  }
};

using TCustomFunctionTable = std::vector<std::unique_ptr<TCustomFunction>>;

enum class TTriggerKind : uint8_t {
  BeforeInsert = 0,
  AfterInsert = 1,
  BeforeUpdate = 2,
  AfterUpdate = 3,
  BeforeDelete = 4,
  AfterDelete = 5,
};

enum class TTriggerErrorKind : uint8_t { Insert = 0, Update = 1, Delete = 3 };

enum class TTriggerErrorAction : uint8_t { Fail = 0, Abort = 1, Retry = 2 };

// The server's 416-byte log entry, passed through unchanged.
using TServerLogRecord = std::array<uint8_t, 416>;

// Parameters of a server procedure in the remote protocol's record form: `Records` the Count
// field definitions of 768 bytes one after another, `Data` the record that holds the values at
// their offsets (has-value byte, value); a BLOB's slot holds its length (32-bit) and the
// address of its bytes, which `Blobs` keeps.
struct TProcedureParams {
  int32_t Count = 0;
  std::vector<uint8_t> Records;
  std::vector<uint8_t> Data;
  std::vector<std::shared_ptr<const std::string>> Blobs;
};

struct TTriggerCall {
  TTriggerKind Kind;
  TEventHandlerFlag* Session;
  uint8_t* Record;
  uint8_t* OtherRecord;
  int32_t RecordNumber;  // -1 before an insert
  TDataCursor* Cursor;
  TDataDirectory* Database;
};

struct TTriggerErrorCall {
  TTriggerErrorKind Kind;
  TEventHandlerFlag* Session;
  std::exception_ptr Error;
  uint8_t* Record;
  int32_t RecordNumber;
  TDataCursor* Cursor;
  TDataDirectory* Database;
};

// The routines, owner first.
using TCryptoInitRoutine = void(void* owner, std::span<const uint8_t> key, std::vector<uint8_t>& context);
using TCryptoBlockRoutine = void(void* owner, std::span<uint8_t> context, uint8_t block[8]);
using TCryptoResetRoutine = void(void* owner, std::span<uint8_t> context);
using TCompressRoutine = void(void* owner, std::span<const uint8_t> input, int level, std::vector<uint8_t>& output);
using TDecompressRoutine = void(void* owner, std::span<const uint8_t> input, std::vector<uint8_t>& output);
using TTextIndexFilterRoutine = void(void* owner, const std::string& table_name, const std::string& field_name,
                                     std::string& text);
using TTextIndexTokenFilterRoutine = void(void* owner, const std::string& table_name, const std::string& field_name,
                                          const std::string& word, bool& include);
// Leaves `result` empty for NULL.
using TCustomFunctionRoutine = void(void* owner, const std::string& function_name, int argument_count,
                                    std::optional<std::vector<uint8_t>>& result, uint8_t result_type,
                                    void* data_buffer, void* arguments, int high_index);
using TFunctionListRoutine = void(void* owner, TCustomFunctionTable& functions, size_t capacity);
using TTriggerRoutine = void(void* owner, const TTriggerCall& call);
using TTriggerErrorRoutine = void(void* owner, const TTriggerErrorCall& call, TTriggerErrorAction& action);
using TServerNotifyRoutine = void(void* owner);
using TServerLogEventRoutine = void(void* owner, const TServerLogRecord& record);
using TServerLogCountRoutine = void(void* owner, int32_t& count);
using TServerLogRecordRoutine = void(void* owner, int32_t number, TServerLogRecord& record);
using TServerConnectRoutine = void(void* owner, bool encrypted, const std::string& address, void*& user_data);
using TServerReconnectRoutine = void(void* owner, bool encrypted, const std::string& address, void* user_data);
using TServerLoginRoutine = void(void* owner, const std::string& user_name, void* user_data);
using TServerLogoutRoutine = void(void* owner, void*& user_data);
using TServerDisconnectRoutine = void(void* owner, void* user_data, const std::string& last_address);
using TServerScheduledEventRoutine = void(void* owner, const std::string& event_name, bool& completed);
using TServerProcedureRoutine = void(void* owner, TEventHandlerFlag* session, const std::string& procedure_name,
                                     const TProcedureParams& input, TProcedureParams& output);

// The 24 slots in their fixed order.
struct TEngineHooks {
  THook<TCryptoInitRoutine> OnCryptoInit;
  THook<TCryptoBlockRoutine> OnEncryptBlock;
  THook<TCryptoBlockRoutine> OnDecryptBlock;
  THook<TCryptoResetRoutine> OnCryptoReset;
  THook<TCompressRoutine> OnCompress;
  THook<TDecompressRoutine> OnDecompress;
  THook<TTextIndexFilterRoutine> OnTextIndexFilter;
  THook<TTextIndexTokenFilterRoutine> OnTextIndexTokenFilter;
  THook<TCustomFunctionRoutine> OnCustomFunction;
  THook<TFunctionListRoutine> FunctionList;
  THook<TTriggerRoutine> Trigger;
  THook<TTriggerErrorRoutine> TriggerError;
  THook<TServerNotifyRoutine> OnServerStart;
  THook<TServerNotifyRoutine> OnServerStop;
  THook<TServerLogEventRoutine> OnServerLogEvent;
  THook<TServerLogCountRoutine> OnServerLogCount;
  THook<TServerLogRecordRoutine> OnServerLogRecord;
  THook<TServerConnectRoutine> OnServerConnect;
  THook<TServerReconnectRoutine> OnServerReconnect;
  THook<TServerLoginRoutine> OnServerLogin;
  THook<TServerLogoutRoutine> OnServerLogout;
  THook<TServerDisconnectRoutine> OnServerDisconnect;
  THook<TServerScheduledEventRoutine> OnServerScheduledEvent;
  THook<TServerProcedureRoutine> OnServerProcedure;
};

}  // namespace tavrix
