// TDataEngine: the one engine object of the process. Every part of the engine reads its
// configuration here (signature and digest, file extensions, buffer limits, lock timings),
// raises its errors through it, and reaches the application's hooks through it.
//
// Configuration fields are written only while the engine is inactive and read without a lock
// afterwards. The error context is guarded by the error lock; hooks are called with no lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/compressed_stream.h"
#include "engine/core/data_locale.h"
#include "engine/core/engine_expression_link.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/engine_server.h"
#include "engine/core/lock_layout.h"
#include "engine/core/md5.h"
#include "engine/core/open_file_registry.h"
#include "engine/core/secret_text.h"
#include "engine/lib/bit_sets.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/format_settings.h"
#include "engine/lib/locale_string_list.h"
#include "engine/os/safe_object.h"
#include "engine/os/sync.h"

namespace tavrix {

class TBaseFile;
class TDataSession;

// Default of the engine's password settings (remote message encryption, server encryption
// and server configuration). Only a default: callers read the engine's settings.
inline constexpr std::string_view kDefaultEnginePassword = "quarnbeltox";
// Default password of the built-in administrator of a fresh server configuration.
inline constexpr std::string_view kDefaultServerAdminPassword = "Qrxwell";

// The error code the engine uses for an exception that is not an engine error.
inline constexpr uint16_t kForeignExceptionCode = 11047;

class TDataEngine {
 public:
  // Builds the object with every default; registers it as the process's engine when there is
  // none yet, and then as the expression parser's engine link (cleared again on destruction).
  // Does not load the locales.
  TDataEngine();
  ~TDataEngine();
  TDataEngine(const TDataEngine&) = delete;
  TDataEngine& operator=(const TDataEngine&) = delete;

  // ---- state ----
  bool Active = false;
  bool IsServerEngine = false;
  bool CopyBeforeCaseMapping = false;
  // Engine-wide, not per thread: a failed call on one thread and a raise on another may pair
  // the wrong code with a message, but never tear it.
  std::atomic<uint32_t> LastOsErrorCode{0};
  std::atomic<uint32_t> LastSocketErrorCode{0};

  // ---- size limits, set at activation ----
  bool LargeFileSupport = false;
  int64_t MaxTableFileSize = 0;
  int32_t MaxRecordCount = 0;
  // The byte-range lock layout of lock files and data files: the default form from the start,
  // so that locks taken on an engine that was never activated lie where they should;
  // recomputed from LargeFileSupport at activation.
  TLockLayout LockLayout = ComputeLockLayout(false);

  // ---- configuration ----
  std::string LockFileName = "tavrix.lck";
  // The activation's transfer folder (TEngineActivation): where, besides a database's own
  // folder, the files its clients name for transfers may lie. Empty: nowhere else.
  std::string TransferFolder;
  std::string TableDataExtension = ".dat";
  std::string TableIndexExtension = ".idx";
  std::string TableBlobExtension = ".blb";
  std::string TableDataBackupExtension = ".dbk";
  std::string TableIndexBackupExtension = ".ibk";
  std::string TableBlobBackupExtension = ".bbk";
  std::string TableDataUpgradeExtension = ".dup";
  std::string TableIndexUpgradeExtension = ".iup";
  std::string TableBlobUpgradeExtension = ".bup";
  std::string TableDataTempExtension = ".dat";
  std::string TableIndexTempExtension = ".idx";
  std::string TableBlobTempExtension = ".blb";
  bool CreateTempTablesInDatabase = false;
  int32_t MaxTableDataBufferSize = 32768;
  int32_t MaxTableDataBufferCount = 8192;
  int32_t MaxTableIndexBufferSize = 65536;
  int32_t MaxTableIndexBufferCount = 8192;
  int32_t MaxTableBlobBufferSize = 32768;
  int32_t MaxTableBlobBufferCount = 8192;
  // Bytes one table file's cache may hold inside a transaction, its items counted at their size
  // on disk (index pages are held unpacked, about twice that), before its changed items move
  // to a private spill file (0: never; they stay in memory until commit).
  int64_t TransactionSpillSize = int64_t(4) << 20;
  uint8_t TableFilterIndexThreshhold = 1;
  // Bytes of the largest text a filter or SQL expression may compute (its terminating zero
  // counted); a larger result is an error. At most the largest value a table stores.
  int64_t MaxTextResultSize = kMaxStoredValueSize;
  uint16_t TableReadLockWaitTime = 3;
  uint16_t TableReadLockRetryCount = 32768;
  uint16_t TableWriteLockWaitTime = 3;
  uint16_t TableWriteLockRetryCount = 32768;
  uint16_t TableTransLockWaitTime = 3;
  uint16_t TableTransLockRetryCount = 32768;
  uint16_t TableMaxReadLockCount = 100;

  const std::string& EngineSignature() const { return engine_signature_; }
  const TMD5Digest& SignatureDigest() const { return signature_digest_; }
  // Stores the signature (kDefaultEngineSignature at first, 10 characters) and its MD5 digest;
  // safe objects made from now on carry it.
  void SetSignature(std::string_view signature);
  // Whether a digest read from a file or message is the current or the default signature's.
  bool IsAcceptedSignatureDigest(const TMD5Digest& digest) const;

  // ---- secrets: settings with the built-in default, never logged or put into an error ----
  // Default message-encryption password of new remote sessions.
  const TSecretText& RemoteEncryptionPassword() const { return remote_encryption_password_; }
  const TSecretText& ServerEncryptionPassword() const { return server_encryption_password_; }
  const TSecretText& ServerConfigPassword() const { return server_config_password_; }
  // The password a fresh server configuration gives its built-in administrator.
  const TSecretText& ServerAdminPassword() const { return server_admin_password_; }
  // Each refuses a change while the engine is active ("Cannot perform this operation when
  // the engine is active", std::logic_error). The server passwords also refuse an empty
  // text (std::invalid_argument): a server never runs with an empty key.
  void SetRemoteEncryptionPassword(const TSecretText& password);
  void SetServerEncryptionPassword(const TSecretText& password);
  void SetServerConfigPassword(const TSecretText& password);
  void SetServerAdminPassword(const TSecretText& password);

  // ---- locks ----
  void EnterFormatLock();
  void LeaveFormatLock();
  void LockErrors() { error_lock_.lock(); }
  void UnlockErrors() { error_lock_.unlock(); }
  void LockOsFiles() { os_files_lock_.lock(); }
  void UnlockOsFiles() { os_files_lock_.unlock(); }
  void LockMemoryFiles() { memory_files_lock_.lock(); }
  void UnlockMemoryFiles() { memory_files_lock_.unlock(); }
  void LockSessions() { sessions_lock_.lock(); }
  void UnlockSessions() { sessions_lock_.unlock(); }

  // ---- locales and formats ----
  // Fills the locale list: locale 0 "ANSI Standard" first, then the known locales by name.
  void LoadLocales();
  void FreeLocales();
  const std::vector<std::unique_ptr<TDataLocale>>& Locales() const { return locales_; }
  bool IsValidLocaleID(uint32_t id) const;
  bool IsKnownLocaleName(std::string_view name) const;
  // 0 when no entry has the name (0 is also "ANSI Standard": ask IsKnownLocaleName first).
  uint32_t FindLocaleByName(std::string_view name) const;
  // The collation's order of `id` (LocaleSortOrder), loaded list or not; identity for ids the
  // collation does not know.
  void GetLocaleSortOrder(uint32_t id, TSortOrder& order) const;
  // Locale 0's fixed settings, or the system's answers for another locale.
  TLocaleFormats GetLocaleFormats(uint32_t id) const;
  // A copy of the process-wide format settings, and their replacement. Callers hold the
  // format lock around a conversion that needs another locale's settings.
  TLocaleFormats SaveFormatSettings() const;
  void RestoreFormatSettings(const TLocaleFormats& formats);

  // ---- errors ----
  // Fills the error context under the error lock and raises ETavrixEngineError. The context's
  // OS and socket codes are taken from LastOsErrorCode and LastSocketErrorCode, which are then
  // cleared. Texts longer than 255 characters are cut.
  [[noreturn]] void RaiseError(uint16_t code, const TEngineErrorContext& context = {});
  [[noreturn]] void RaiseError(uint16_t code, std::string_view remote_name, std::string_view user_name,
                               std::string_view database_name, std::string_view table_name,
                               std::string_view field_name, std::string_view index_name, std::string_view message,
                               std::string_view procedure_name, std::string_view event_name, int32_t line,
                               int32_t column);
  void SetErrorContext(uint16_t code, const TEngineErrorContext& context);
  void ClearErrorContext();
  uint16_t ErrorCode() const;
  TEngineErrorContext ErrorContext() const;
  // Maps an errno value to an engine code, stores it in LastOsErrorCode and returns it.
  uint16_t TranslateOsError(int os_error);
  // The same for the last error the OS layer recorded on this thread, which survives the
  // library calls that may have changed errno since.
  uint16_t TranslateOsError();
  // The message of `code` with the current context (at most 254 characters).
  std::string GetErrorMessage(uint16_t code) const;
  static uint16_t GetErrorCode(const std::exception& error);
  static uint16_t GetErrorCode(const std::exception_ptr& error);
  static std::string GetReplyTraceName(uint16_t code);
  static std::string GetRequestTraceName(uint16_t code);
  static bool IsOlderTableVersion(uint8_t version);
  static std::string TableVersionText(uint8_t version);

  // ---- hooks: an empty routine clears the slot ----
  // Hooks may be set while other threads call them: each slot is stored and read as one
  // (owner, routine) pair under a lock that is never held during a call.
  TEngineHooks Hooks() const {
    std::lock_guard<std::mutex> guard(hooks_lock_);
    return hooks_;
  }
  void SetCryptoInitCallback(void* owner, TCryptoInitRoutine* routine) { Set(hooks_.OnCryptoInit, owner, routine); }
  void SetEncryptBlockCallback(void* owner, TCryptoBlockRoutine* routine) { Set(hooks_.OnEncryptBlock, owner, routine); }
  void SetDecryptBlockCallback(void* owner, TCryptoBlockRoutine* routine) { Set(hooks_.OnDecryptBlock, owner, routine); }
  void SetCryptoResetCallback(void* owner, TCryptoResetRoutine* routine) { Set(hooks_.OnCryptoReset, owner, routine); }
  void SetCompressCallback(void* owner, TCompressRoutine* routine) { Set(hooks_.OnCompress, owner, routine); }
  void SetDecompressCallback(void* owner, TDecompressRoutine* routine) { Set(hooks_.OnDecompress, owner, routine); }
  void SetTextIndexFilterCallback(void* owner, TTextIndexFilterRoutine* routine) {
    Set(hooks_.OnTextIndexFilter, owner, routine);
  }
  void SetTextIndexTokenFilterCallback(void* owner, TTextIndexTokenFilterRoutine* routine) {
    Set(hooks_.OnTextIndexTokenFilter, owner, routine);
  }
  void SetCustomFunctionCallback(void* owner, TCustomFunctionRoutine* routine) {
    Set(hooks_.OnCustomFunction, owner, routine);
  }
  void SetFunctionListCallback(void* owner, TFunctionListRoutine* routine) { Set(hooks_.FunctionList, owner, routine); }
  void SetTriggerCallback(void* owner, TTriggerRoutine* routine) {
    std::lock_guard<std::mutex> guard(hooks_lock_);
    SetLocked(hooks_.Trigger, owner, routine);
    trigger_set_.store(routine != nullptr, std::memory_order_release);
  }
  void SetTriggerErrorCallback(void* owner, TTriggerErrorRoutine* routine) { Set(hooks_.TriggerError, owner, routine); }
  void SetServerStartCallback(void* owner, TServerNotifyRoutine* routine) { Set(hooks_.OnServerStart, owner, routine); }
  void SetServerStopCallback(void* owner, TServerNotifyRoutine* routine) { Set(hooks_.OnServerStop, owner, routine); }
  void SetServerLogEventCallback(void* owner, TServerLogEventRoutine* routine) {
    Set(hooks_.OnServerLogEvent, owner, routine);
  }
  void SetServerLogCountCallback(void* owner, TServerLogCountRoutine* routine) {
    Set(hooks_.OnServerLogCount, owner, routine);
  }
  void SetServerLogRecordCallback(void* owner, TServerLogRecordRoutine* routine) {
    Set(hooks_.OnServerLogRecord, owner, routine);
  }
  void SetServerConnectCallback(void* owner, TServerConnectRoutine* routine) {
    Set(hooks_.OnServerConnect, owner, routine);
  }
  void SetServerReconnectCallback(void* owner, TServerReconnectRoutine* routine) {
    Set(hooks_.OnServerReconnect, owner, routine);
  }
  void SetServerLoginCallback(void* owner, TServerLoginRoutine* routine) { Set(hooks_.OnServerLogin, owner, routine); }
  void SetServerLogoutCallback(void* owner, TServerLogoutRoutine* routine) {
    Set(hooks_.OnServerLogout, owner, routine);
  }
  void SetServerDisconnectCallback(void* owner, TServerDisconnectRoutine* routine) {
    Set(hooks_.OnServerDisconnect, owner, routine);
  }
  void SetServerScheduledEventCallback(void* owner, TServerScheduledEventRoutine* routine) {
    Set(hooks_.OnServerScheduledEvent, owner, routine);
  }
  void SetServerProcedureCallback(void* owner, TServerProcedureRoutine* routine) {
    Set(hooks_.OnServerProcedure, owner, routine);
  }

  // ---- encryption: the hooks, or Blowfish CBC from an all-zero vector ----
  // `key` is the 16-byte MD5 digest of a password.
  std::unique_ptr<TCryptoContext> CryptoInit(std::span<const uint8_t> key) const;
  void EncryptBlock(TCryptoContext& context, uint8_t block[8]) const;
  void DecryptBlock(TCryptoContext& context, uint8_t block[8]) const;
  void CryptoReset(TCryptoContext& context) const;
  // Whole 8-byte blocks in place, a shorter tail left plain; the chain restarts afterwards,
  // so buffers can be enciphered and deciphered independently.
  void EncryptBuffer(TCryptoContext& context, std::span<uint8_t> buffer) const;
  void DecryptBuffer(TCryptoContext& context, std::span<uint8_t> buffer) const;

  // ---- compression: the hooks, or zlib; any failure raises 15001 / 15002 ----
  std::vector<uint8_t> Compress(std::span<const uint8_t> input, int level);
  std::vector<uint8_t> Decompress(std::span<const uint8_t> input);
  // As Decompress, but false (and `output` empty) when the plain data is longer than
  // `max_output` bytes; zlib stops inflating just past the limit.
  bool Decompress(std::span<const uint8_t> input, size_t max_output, std::vector<uint8_t>& output);

  // ---- full text ----
  // Adds the 22 default stop words to the list and sets the default space and include
  // character sets.
  static void GetTextIndexDefaults(TLocaleStringList& stop_words, TCharSet& space_chars, TCharSet& include_chars);
  // The text to index: unchanged without a hook or when the hook raises.
  std::string DoTextIndexFilter(const std::string& table_name, const std::string& field_name,
                                std::string_view text) const;
  bool DoTextIndexTokenFilter(const std::string& table_name, const std::string& field_name,
                              const std::string& word) const;
  // Splits `text` into words of at most 60 characters (TTextWordSplitter's rules). Counting
  // mode: one item per distinct word (the list's own comparison) with its count, at most
  // 65,535, as the item's data. Position mode: one item per word with the 0-based position of
  // its first character.
  void GetTextIndexWords(const std::string& table_name, const std::string& field_name, std::string_view text,
                         TLocaleStringList& words, const TCharSet& space_chars, const TCharSet& include_chars,
                         bool count_occurrences, bool allow_wildcard) const;
  // The same words one by one as the text gives them, each with the position of its first
  // character (no list, no counting).
  void ForEachTextIndexWord(const std::string& table_name, const std::string& field_name, std::string_view text,
                            const TCharSet& space_chars, const TCharSet& include_chars, bool allow_wildcard,
                            const std::function<void(const std::string&, int32_t)>& visit) const;
  // Whether the application filters the words one by one (OnTextIndexTokenFilter).
  bool HasTextIndexTokenFilter() const;
  // Whether the application filters the text to index (OnTextIndexFilter).
  bool HasTextIndexFilter() const;

  // ---- custom functions ----
  void LoadCustomFunctions();
  void FreeCustomFunctions() { custom_functions_.clear(); }
  const TCustomFunctionTable& CustomFunctions() const { return custom_functions_; }
  // Compared without case, by the locale-independent fold of names.
  const TCustomFunction* FindCustomFunction(std::string_view name) const;
  // No value (NULL) without a hook.
  std::optional<std::vector<uint8_t>> CallCustomFunction(const std::string& function_name, int argument_count,
                                                         uint8_t result_type, void* data_buffer, void* arguments,
                                                         int high_index = 1023) const;

  // ---- triggers ----
  void DoTrigger(const TTriggerCall& call) const;
  void DoTriggerError(const TTriggerErrorCall& call, TTriggerErrorAction& action) const;

  // ---- server events: nothing unless a server engine with the hook set ----
  void DoServerStart() const;
  void DoServerStop() const;
  void DoServerLogEvent(const TServerLogRecord& record) const;
  int32_t DoServerLogCount() const;
  void DoServerLogRecord(int32_t number, TServerLogRecord& record) const;
  void* DoServerConnect(bool encrypted, const std::string& address) const;
  void DoServerReconnect(bool encrypted, const std::string& address, void* user_data) const;
  void DoServerLogin(const std::string& user_name, void* user_data) const;
  void DoServerLogout(void*& user_data) const;
  void DoServerDisconnect(void* user_data, const std::string& last_address) const;
  void DoServerScheduledEvent(const std::string& event_name, bool& completed) const;
  // `session` is marked as inside an event handler for the call.
  void DoServerProcedure(TEventHandlerFlag* session, const std::string& procedure_name, const TProcedureParams& input,
                         TProcedureParams& output) const;

  // ---- activation (data_engine_activation.cpp) ----
  // Seeds the random generator, sets the limits and the lock layout from LargeFileSupport,
  // loads the custom functions and, for a server engine, creates the server.
  void Activate(const TEngineActivation& settings);
  // Frees the custom functions, the server and every registered file (in-memory tables are gone).
  void Deactivate();
  // A server engine's listeners; nothing on a client engine.
  void StartAdminServer();
  void StartMainServer();
  TEngineServer* Server() const { return server_.get(); }

  // ---- sessions (data_engine_sessions.cpp) ----
  TDataSession* CreateSession();
  // Frees the session when it is in the list; otherwise nothing.
  void FreeSession(TDataSession* session);
  // Frees every session, last first.
  void FreeSessions();
  size_t SessionCount();

  // ---- registry of open files (data_engine_files.cpp) ----
  // Results are a handle number or 0 on success, else a negated engine error (-11010
  // missing, -11013 access denied, or the file's own OS failure); nothing here raises.
  // The caller holds the registry's lock (LockOsFiles / LockMemoryFiles).
  bool FindFileEntry(std::string_view name, bool in_memory, size_t& position);
  // `made`: a name the engine made for a temporary table, looked up and created as spelled
  // (OsMadeFileExists, OsCreateFileAsSpelled) without listing its folder.
  bool FileExists(const std::string& name, bool in_memory, bool made = false);
  int32_t CreateFile(const std::string& name, bool in_memory, bool temporary, bool hidden, TBaseFile*& file,
                     bool made = false);
  // `read_only` in: asked for; out: the open's outcome (a read-write open may fall back).
  int32_t OpenFile(const std::string& name, bool in_memory, bool exclusive, bool temporary, bool hidden,
                   bool& read_only, bool& read_only_attribute, TBaseFile*& file);
  int32_t CloseFile(TBaseFile* file, bool in_memory, uint32_t handle);
  // `over_empty`: an empty file of the new name on disk (a name the caller claimed) is replaced.
  int32_t RenameFile(const std::string& old_name, bool in_memory, const std::string& new_name,
                     bool over_empty = false);
  int32_t DeleteFile(const std::string& name, bool in_memory);
  // Deletes every named file or none: -11010 or -11013, deleting nothing, while one is missing,
  // open in this process or (on disk) in another one, or cannot be deleted. When the system
  // still refuses a delete after the checks, the files before it are gone. On failure `failed`
  // receives the index of the file that failed; `deleted` always the number deleted.
  int32_t DeleteFiles(const std::vector<std::string>& names, bool in_memory, size_t& failed, size_t& deleted);
  // Moves each source over its target (pairs of source and target), each in one step; the
  // sources are files made and closed by the caller. -11013, moving nothing, while a source
  // or a target is open in this process or (on disk) in another one. On failure `failed`
  // receives the index of the move that failed.
  int32_t ReplaceFiles(const std::vector<std::pair<std::string, std::string>>& moves, bool in_memory,
                       size_t& failed);
  void GetTableNames(bool in_memory, const std::string& pattern, std::vector<std::string>& names,
                     bool with_extension);
  // The first name `stem` + n + `extension` (n from `first`, at most 1000 names) that no file
  // has. On disk the name, its folder as spelled there, is claimed by an empty file made
  // exclusively, which the caller creates anew (or deletes when unused); a name that cannot
  // be claimed is raised, never handed out.
  std::string ClaimNewFileName(const std::string& stem, int first, const std::string& extension, bool in_memory);
  // Claims `name` on disk by an empty file made exclusively; `name` gets its folder as spelled
  // there. False when a file has the name already; another failure is raised.
  bool ClaimFileName(std::string& name);
  // A work file name in `directory` no other file has, from this thread's id and a counter,
  // claimed as by ClaimNewFileName.
  std::string MakeUpgradeFileName(const std::string& directory, const std::string& extension, bool in_memory);
  void FreeOsFiles();
  void FreeMemoryFiles();
  // Entries registered now (tests and diagnostics), under the registry's lock.
  size_t RegisteredFileCount(bool in_memory);

  // ---- stream copies (compressed_stream.cpp) ----
  // The files are shared objects with handle numbers. Results: 0, or the failure of creating
  // the destination or opening the source (negated); read, write, compression and damaged
  // streams raise (9217, 9218, 15001, 15002, 12036) with the file's name.
  int32_t SaveToFile(TBaseFile& source, uint32_t source_handle, uint16_t progress_step,
                     const TStreamProgress& progress, uint8_t level, const std::string& destination_name,
                     bool in_memory);
  int32_t LoadFromFile(TBaseFile& destination, uint32_t destination_handle, uint16_t progress_step,
                       const TStreamProgress& progress, const std::string& source_name, bool in_memory);
  int32_t SaveToEngineFile(TBaseFile& source, uint32_t source_handle, uint16_t progress_step,
                           const TStreamProgress& progress, uint8_t level, uint32_t destination_handle,
                           TBaseFile& destination);
  int32_t LoadFromEngineFile(TBaseFile& destination, uint32_t destination_handle, uint16_t progress_step,
                             const TStreamProgress& progress, uint64_t plain_length, uint32_t source_handle,
                             TBaseFile& source);
  int32_t SkipStoredStream(TBaseFile& source, uint32_t source_handle, uint64_t plain_length);

 private:
  template <typename Routine>
  void Set(THook<Routine>& hook, void* owner, Routine* routine) {
    std::lock_guard<std::mutex> guard(hooks_lock_);
    SetLocked(hook, owner, routine);
  }
  template <typename Routine>
  static void SetLocked(THook<Routine>& hook, void* owner, Routine* routine) {
    hook.Owner = routine ? owner : nullptr;
    hook.Call = routine;
  }
  // A copy of one slot, so the routine is called with the owner it was set with.
  template <typename Routine>
  THook<Routine> Hook(THook<Routine> TEngineHooks::*slot) const {
    std::lock_guard<std::mutex> guard(hooks_lock_);
    return hooks_.*slot;
  }
  void RefuseWhileActive() const;
  bool ServerHooksLive() const { return IsServerEngine; }

  std::string engine_signature_;
  TMD5Digest signature_digest_{};
  TSecretText remote_encryption_password_{kDefaultEnginePassword};
  TSecretText server_encryption_password_{kDefaultEnginePassword};
  TSecretText server_config_password_{kDefaultEnginePassword};
  TSecretText server_admin_password_{kDefaultServerAdminPassword};

  mutable TCriticalSection error_lock_;
  TCriticalSection os_files_lock_;
  TCriticalSection memory_files_lock_;
  TCriticalSection sessions_lock_;

  uint16_t error_code_ = 0;
  TEngineErrorContext error_context_;

  std::vector<std::unique_ptr<TDataLocale>> locales_;
  mutable std::mutex hooks_lock_;
  TEngineHooks hooks_;
  // Whether the trigger hook is set: a write of a record asks twice, and without a trigger it
  // need not take the hooks' lock to learn there is none.
  std::atomic<bool> trigger_set_{false};
  TCustomFunctionTable custom_functions_;
  // Installed for the expression parser while this is the process's engine.
  TEngineExpressionLink expression_link_{*this};

  TOpenFileRegistry os_files_;
  TOpenFileRegistry memory_files_;
  std::vector<std::unique_ptr<TDataSession>> sessions_;
  std::unique_ptr<TEngineServer> server_;
};

// The process's engine object; nullptr before one is made.
TDataEngine* GetDataEngine();

}  // namespace tavrix
