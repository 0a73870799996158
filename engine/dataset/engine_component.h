// TTavrixEngine: the application's handle on the process's one engine object (TDataEngine).
// It holds every engine-wide setting, hands them to the engine object (at once, or at
// activation for the lock file and server settings), starts and stops the engine, keeps the
// registered session components, and turns the engine's hooks (encryption, compression,
// full-text filters, custom functions, triggers, server events) into events.
//
// One per process: Acquire makes it (or returns the one there is) and Release lets it go;
// at most two acquisitions may be outstanding (the library's start-up and one of the
// application's), a third is refused. The last Release tears it down.
//
// Engine failures reach the application as ETavrixEngineError (engine/lib/engine_error.h):
// its message is "Tavrix Engine Error # <code> <text>" and Context() carries the fields the
// engine recorded (OS code, second code, server, user, database, table, field and index
// names, free message, procedure and event names, line and column). The components' own
// failures are EDatabaseError with fixed texts; the engine error is one too, so a handler of
// EDatabaseError sees both.
//
// Settings and activation belong to the main thread; hooks run on the thread that calls the
// engine. The session list and the automatic session numbers are guarded by a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/dataset/base/component.h"
#include "engine/dataset/base/dataset_types.h"
#include "engine/dataset/base/variant.h"
#include "engine/dataset/custom_functions.h"
#include "engine/dataset/params.h"
#include "engine/lib/invariant_numbers.h"
#include "engine/lib/text_utils.h"

namespace tavrix {

class TTavrixSession;
class TTavrixDatabase;
class TTavrixRecord;
class TDataCursor;

inline constexpr std::string_view kTavrixEngineVersion = "4.24 Build 1";

enum class TEngineType : uint8_t { etClient, etServer };

class TTavrixEngine : public TComponent {
 public:
  // The process's engine component, made on the first call; "An engine component already
  // exists" when two acquisitions are outstanding. A component in design mode is first
  // deactivated and reset.
  static TTavrixEngine& Acquire();
  // One acquisition less; the last deactivates the engine, frees the sessions it owns,
  // detaches the others and frees the engine object.
  static void Release();

  ~TTavrixEngine() override;

  // ---- events ----
  using TNotifyEvent = std::function<void(TTavrixEngine&)>;
  // Encryption: the hook keeps its own state bytes (`state`), made by OnCryptoInit from the key.
  using TCryptoInitEvent = std::function<void(TTavrixEngine&, std::span<const uint8_t> key, std::vector<uint8_t>& state)>;
  using TCryptoBlockEvent = std::function<void(TTavrixEngine&, std::span<uint8_t> state, uint8_t block[8])>;
  using TCryptoResetEvent = std::function<void(TTavrixEngine&, std::span<uint8_t> state)>;
  using TCompressEvent =
      std::function<void(TTavrixEngine&, std::span<const uint8_t> input, int level, std::vector<uint8_t>& output)>;
  using TDecompressEvent =
      std::function<void(TTavrixEngine&, std::span<const uint8_t> input, std::vector<uint8_t>& output)>;
  using TTextIndexFilterEvent = std::function<void(TTavrixEngine&, const std::string& table_name,
                                                   const std::string& field_name, std::string& text_to_index)>;
  using TTextIndexTokenFilterEvent =
      std::function<void(TTavrixEngine&, const std::string& table_name, const std::string& field_name,
                         const std::string& token, bool& include)>;
  // The arguments as values in order; Result starts Null.
  // The arguments arrive as parameters unpacked from the engine's records.
  using TCustomFunctionEvent = std::function<void(TTavrixEngine&, const std::string& function_name,
                                                  TTavrixParams& params, TVariant& result)>;
  using TTriggerEvent = std::function<void(TTavrixEngine&, TTavrixSession& session, TTavrixDatabase& database,
                                           const std::string& table_name, TTavrixRecord& record)>;
  using TErrorEvent =
      std::function<void(TTavrixEngine&, TTavrixSession& session, TTavrixDatabase& database,
                         const std::string& table_name, TTavrixRecord& record, const std::exception& error,
                         TDataAction& action)>;

  // ---- state ----
  bool Active() const;
  // While loading only remembered; Loaded applies it.
  void SetActive(bool active);
  std::string_view EngineVersion() const { return kTavrixEngineVersion; }
  TDataEngine& Engine() { return *engine_; }
  // Every setting to its default (CreateTempTablesInDatabase aside), the hook and server
  // events cleared; OnStartup and OnShutdown kept.
  void ResetDefaults();

  // ---- settings (see the .cpp for the table of rules) ----
  TEngineType EngineType() const { return engine_type_; }
  void SetEngineType(TEngineType type);
  const std::string& EngineSignature() const { return engine_signature_; }
  void SetEngineSignature(std::string_view signature);
  bool LargeFileSupport() const { return large_file_support_; }
  void SetLargeFileSupport(bool on);
  bool FilterRecordCounts() const { return filter_record_counts_; }
  void SetFilterRecordCounts(bool on) { filter_record_counts_ = on; }
  const std::string& LockFileName() const { return lock_file_name_; }
  void SetLockFileName(std::string_view name);

  int32_t MaxTableDataBufferSize() const { return engine_->MaxTableDataBufferSize; }
  void SetMaxTableDataBufferSize(int32_t value);
  int32_t MaxTableDataBufferCount() const { return engine_->MaxTableDataBufferCount; }
  void SetMaxTableDataBufferCount(int32_t value);
  int32_t MaxTableIndexBufferSize() const { return engine_->MaxTableIndexBufferSize; }
  void SetMaxTableIndexBufferSize(int32_t value);
  int32_t MaxTableIndexBufferCount() const { return engine_->MaxTableIndexBufferCount; }
  void SetMaxTableIndexBufferCount(int32_t value);
  int32_t MaxTableBlobBufferSize() const { return engine_->MaxTableBlobBufferSize; }
  void SetMaxTableBlobBufferSize(int32_t value);
  int32_t MaxTableBlobBufferCount() const { return engine_->MaxTableBlobBufferCount; }
  void SetMaxTableBlobBufferCount(int32_t value);

  // The twelve file extensions; a value without a leading "." gets one.
  enum class TExtension : uint8_t {
    Data, Index, Blob, DataBackup, IndexBackup, BlobBackup, DataUpgrade, IndexUpgrade, BlobUpgrade,
    DataTemp, IndexTemp, BlobTemp,
  };
  const std::string& TableExtension(TExtension which) const { return ExtensionField(which); }
  void SetTableExtension(TExtension which, std::string_view extension);

  bool CreateTempTablesInDatabase() const { return engine_->CreateTempTablesInDatabase; }
  void SetCreateTempTablesInDatabase(bool on);
  uint8_t TableFilterIndexThreshhold() const { return engine_->TableFilterIndexThreshhold; }
  // Above 100 ignored.
  void SetTableFilterIndexThreshhold(uint8_t percent);
  uint16_t TableReadLockWaitTime() const { return engine_->TableReadLockWaitTime; }
  void SetTableReadLockWaitTime(uint16_t value);
  uint16_t TableReadLockRetryCount() const { return engine_->TableReadLockRetryCount; }
  void SetTableReadLockRetryCount(uint16_t value);
  uint16_t TableWriteLockWaitTime() const { return engine_->TableWriteLockWaitTime; }
  void SetTableWriteLockWaitTime(uint16_t value);
  uint16_t TableWriteLockRetryCount() const { return engine_->TableWriteLockRetryCount; }
  void SetTableWriteLockRetryCount(uint16_t value);
  uint16_t TableTransLockWaitTime() const { return engine_->TableTransLockWaitTime; }
  void SetTableTransLockWaitTime(uint16_t value);
  uint16_t TableTransLockRetryCount() const { return engine_->TableTransLockRetryCount; }
  void SetTableTransLockRetryCount(uint16_t value);
  uint16_t TableMaxReadLockCount() const { return engine_->TableMaxReadLockCount; }
  // 0 ignored.
  void SetTableMaxReadLockCount(uint16_t value);

  // Server settings, handed to the engine at activation (the passwords are the engine's own
  // settings, passed at once; an empty one is refused). None of the programs runs a server.
  const std::string& ServerName() const { return server_.ServerName; }
  void SetServerName(std::string_view name);
  const std::string& ServerDescription() const { return server_.ServerDescription; }
  void SetServerDescription(std::string_view text);
  const std::string& ServerMainAddress() const { return server_.MainAddress; }
  void SetServerMainAddress(std::string_view address);
  int32_t ServerMainPort() const { return server_.MainPort; }
  void SetServerMainPort(int32_t port);
  int32_t ServerMainThreadCacheSize() const { return server_.MainThreadCacheSize; }
  void SetServerMainThreadCacheSize(int32_t size);
  const std::string& ServerAdminAddress() const { return server_.AdminAddress; }
  void SetServerAdminAddress(std::string_view address);
  int32_t ServerAdminPort() const { return server_.AdminPort; }
  void SetServerAdminPort(int32_t port);
  int32_t ServerAdminThreadCacheSize() const { return server_.AdminThreadCacheSize; }
  void SetServerAdminThreadCacheSize(int32_t size);
  bool ServerEncryptedOnly() const { return server_.EncryptedOnly; }
  void SetServerEncryptedOnly(bool on);
  const std::string& ServerConfigFileName() const { return server_.ConfigFileName; }
  void SetServerConfigFileName(std::string_view name);
  const TSecretText& ServerEncryptionPassword() const { return engine_->ServerEncryptionPassword(); }
  void SetServerEncryptionPassword(const TSecretText& password);
  const TSecretText& ServerConfigPassword() const { return engine_->ServerConfigPassword(); }
  void SetServerConfigPassword(const TSecretText& password);

  // ---- hook events: setting one registers the hook with the engine, clearing it lets the
  // engine use its built-in behaviour ----
  void SetOnCryptoInit(TCryptoInitEvent handler);
  void SetOnEncryptBlock(TCryptoBlockEvent handler);
  void SetOnDecryptBlock(TCryptoBlockEvent handler);
  void SetOnCryptoReset(TCryptoResetEvent handler);
  void SetOnCompress(TCompressEvent handler);
  void SetOnDecompress(TDecompressEvent handler);
  void SetOnTextIndexFilter(TTextIndexFilterEvent handler);
  void SetOnTextIndexTokenFilter(TTextIndexTokenFilterEvent handler);
  void SetOnCustomFunction(TCustomFunctionEvent handler);
  // The application's functions; the engine reads their declarations when it starts. Changes
  // only while the engine is inactive.
  TTavrixFunctions& Functions() { return functions_; }
  void SetFunctions(const TTavrixFunctions& functions) { functions_.Assign(functions); }

  // Triggers and trigger errors: the engine's trigger hooks stay registered; they return at
  // once while none of these is assigned.
  TTriggerEvent BeforeInsertTrigger, AfterInsertTrigger, BeforeUpdateTrigger, AfterUpdateTrigger,
      BeforeDeleteTrigger, AfterDeleteTrigger;
  TErrorEvent OnInsertError, OnUpdateError, OnDeleteError;

  // Server events: called only on a server engine (none of the programs runs one). User
  // data is the application's own pointer for a connection.
  using TServerLogEvent = std::function<void(TTavrixEngine&, const TServerLogRecord& record)>;
  using TServerLogCountEvent = std::function<void(TTavrixEngine&, int32_t& count)>;
  using TServerLogRecordEvent = std::function<void(TTavrixEngine&, int32_t number, TServerLogRecord& record)>;
  using TServerConnectEvent =
      std::function<void(TTavrixEngine&, bool encrypted, const std::string& address, void*& user_data)>;
  using TServerReconnectEvent =
      std::function<void(TTavrixEngine&, bool encrypted, const std::string& address, void* user_data)>;
  using TServerLoginEvent = std::function<void(TTavrixEngine&, const std::string& user_name, void* user_data)>;
  using TServerLogoutEvent = std::function<void(TTavrixEngine&, void*& user_data)>;
  using TServerDisconnectEvent =
      std::function<void(TTavrixEngine&, void* user_data, const std::string& last_address)>;
  using TServerScheduledEvent = std::function<void(TTavrixEngine&, const std::string& event_name, bool& completed)>;
  TNotifyEvent OnServerStart, OnServerStop;
  TServerLogEvent OnServerLogEvent;
  TServerLogCountEvent OnServerLogCount;
  TServerLogRecordEvent OnServerLogRecord;
  TServerConnectEvent OnServerConnect;
  TServerReconnectEvent OnServerReconnect;
  TServerLoginEvent OnServerLogin;
  TServerLogoutEvent OnServerLogout;
  TServerDisconnectEvent OnServerDisconnect;
  TServerScheduledEvent OnServerScheduledEvent;
  TNotifyEvent OnStartup, OnShutdown;

  // ---- sessions ----
  // Registration in order; used by the session component.
  void RegisterSession(TTavrixSession* session);
  void UnregisterSession(TTavrixSession* session);
  // Takes ownership of a session component without owner (the default session, sessions
  // made for engine-side sessions); it goes with the engine component.
  void AdoptSession(std::unique_ptr<TTavrixSession> session);
  // Deactivates every registered session, last registered first.
  void DeactivateSessions();
  // The session of that name, or the default session for an empty name; "Session name '%s'
  // is not valid" when there is none.
  TTavrixSession& GetSession(std::string_view name);
  // The same, nullptr when there is none.
  TTavrixSession* FindSession(std::string_view name);
  std::vector<TTavrixSession*> Sessions();
  // The default session ("Default"), nullptr before the start-up made it.
  TTavrixSession* DefaultSession() const { return default_session_; }
  void SetDefaultSession(TTavrixSession* session) { default_session_ = session; }

  // The lowest automatic session number not in use, now marked; FreeAutoSessionNumber
  // returns one (negative numbers ignored).
  int AllocAutoSessionNumber();
  void FreeAutoSessionNumber(int number);

  // Raised for a refused setting: "Cannot perform this operation when the engine is active".
  void CheckInactive() const;

 protected:
  void Loaded() override;

 private:
  TTavrixEngine();
  template <class T>
  bool Changing(const T& current, const T& value);
  std::string& ExtensionField(TExtension which) const;
  void InstallEngineHooks();

  // Engine hook routines (owner = this component).
  static void CryptoInitHook(void* owner, std::span<const uint8_t> key, std::vector<uint8_t>& state);
  static void EncryptBlockHook(void* owner, std::span<uint8_t> state, uint8_t block[8]);
  static void DecryptBlockHook(void* owner, std::span<uint8_t> state, uint8_t block[8]);
  static void CryptoResetHook(void* owner, std::span<uint8_t> state);
  static void CompressHook(void* owner, std::span<const uint8_t> input, int level, std::vector<uint8_t>& output);
  static void DecompressHook(void* owner, std::span<const uint8_t> input, std::vector<uint8_t>& output);
  static void TextIndexFilterHook(void* owner, const std::string& table_name, const std::string& field_name,
                                  std::string& text);
  static void TextIndexTokenFilterHook(void* owner, const std::string& table_name, const std::string& field_name,
                                       const std::string& word, bool& include);
  static void CustomFunctionHook(void* owner, const std::string& function_name, int argument_count,
                                 std::optional<std::vector<uint8_t>>& result, uint8_t result_type, void* data_buffer,
                                 void* arguments, int high_index);
  static void FunctionListHook(void* owner, TCustomFunctionTable& functions, size_t capacity);
  static void TriggerHook(void* owner, const TTriggerCall& call);
  static void TriggerErrorHook(void* owner, const TTriggerErrorCall& call, TTriggerErrorAction& action);
  static void ServerStartHook(void* owner);
  static void ServerStopHook(void* owner);
  static void ServerLogEventHook(void* owner, const TServerLogRecord& record);
  static void ServerLogCountHook(void* owner, int32_t& count);
  static void ServerLogRecordHook(void* owner, int32_t number, TServerLogRecord& record);
  static void ServerConnectHook(void* owner, bool encrypted, const std::string& address, void*& user_data);
  static void ServerReconnectHook(void* owner, bool encrypted, const std::string& address, void* user_data);
  static void ServerLoginHook(void* owner, const std::string& user_name, void* user_data);
  static void ServerLogoutHook(void* owner, void*& user_data);
  static void ServerDisconnectHook(void* owner, void* user_data, const std::string& last_address);
  static void ServerScheduledEventHook(void* owner, const std::string& event_name, bool& completed);

  // The session, database and record components of an engine-side trigger call, made once
  // per engine session, directory and cursor; the session and database are bound afresh for
  // each call, the record by the hook.
  struct TTriggerObjects {
    TTavrixSession* Session;
    TTavrixDatabase* Database;
    TTavrixRecord* Record;
  };
  TTriggerObjects TriggerObjects(TEventHandlerFlag* session, TDataDirectory* directory, TDataCursor* cursor);
  bool AnyTriggerEvent() const;

  std::unique_ptr<TDataEngine> engine_;
  TEngineType engine_type_ = TEngineType::etClient;
  std::string engine_signature_;
  bool large_file_support_ = false;
  bool filter_record_counts_ = true;
  std::string lock_file_name_ = "tavrix.lck";
  TEngineActivation server_;
  bool loaded_active_ = false;

  TCryptoInitEvent on_crypto_init_;
  TCryptoBlockEvent on_encrypt_block_, on_decrypt_block_;
  TCryptoResetEvent on_crypto_reset_;
  TCompressEvent on_compress_;
  TDecompressEvent on_decompress_;
  TTextIndexFilterEvent on_text_index_filter_;
  TTextIndexTokenFilterEvent on_text_index_token_filter_;
  TCustomFunctionEvent on_custom_function_;
  TTavrixFunctions functions_{this};

  std::recursive_mutex sessions_lock_;
  std::vector<TTavrixSession*> sessions_;
  std::vector<std::unique_ptr<TTavrixSession>> owned_sessions_;
  TTavrixSession* default_session_ = nullptr;
  std::mutex numbers_lock_;
  std::set<int> auto_session_numbers_;

  std::mutex trigger_lock_;
  std::map<const TDataSession*, TTavrixSession*> trigger_sessions_;
  std::map<const TDataCursor*, std::unique_ptr<TTavrixRecord>> trigger_records_;
};

// The process's engine component; nullptr outside the library's start-up and shutdown.
TTavrixEngine* GetEngineComponent();
// The same, raising std::logic_error when the library has not been started.
TTavrixEngine& RequireEngineComponent();

// After loading: runs `activate` when the stored Active was true; at design time a failure
// goes to the exception hook instead of out.
void ApplyLoadedActive(TComponent& component, bool stored_active, const std::function<void()>& activate);

// The value of a custom function's result for the engine: nothing for Empty or Null; for a
// BLOB result a text's bytes with a closing zero (anything else: nothing); otherwise the
// variant stored in its own engine type and converted to `result_type`, nothing when it
// does not convert. A text longer than the 512 characters a value holds is refused (nothing).
std::optional<std::vector<uint8_t>> PackCustomFunctionResult(const TVariant& value, uint8_t result_type);

// The SQL literal of a text (single quotes, a quote doubled, control characters as '+#n+').
inline std::string QuotedSQLStr(std::string_view text) { return QuoteSqlString(text); }
// Numbers as text with "." as decimal separator, whatever the locale.
inline std::string FloatToAnsiStr(double value) { return FloatToInvariantText(value); }
inline std::string CurrToAnsiStr(TCurrency value) { return CurrencyToInvariantText(value); }

}  // namespace tavrix
