// TDataEngine: the application hooks and the built-in behaviour behind them.
#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "engine/core/data_engine.h"
#include "engine/core/text_word_splitter.h"
#include "engine/core/zlib_buffers.h"
#include "engine/lib/char_classes.h"
#include "engine/lib/collation.h"
#include "engine/lib/error_codes.h"
#include "engine/os/name_fold.h"

namespace tavrix {

namespace {

// Runs the application's hooks and supplies what happens without them: Blowfish for encryption,
// the built-in compression, the default word rules for text indexes, or nothing at all for
// triggers and server events. A method fetches its hook once into a local, so the test and the
// call see the same one, and passes the hook's Owner back as first argument. Failures are treated
// by area: compression turns them into engine errors, the text filters fall back to unfiltered
// input, and the other hooks let exceptions through. Server hooks run only while ServerHooksLive()
// holds.
constexpr const char* kNoEncryptHookText = "The encryption hooks made the cipher context but no block encryption routine is set";
constexpr const char* kNoDecryptHookText = "The encryption hooks made the cipher context but no block decryption routine is set";

constexpr int64_t kMaxTextIndexWordCount = 65535;

// Raises the count of a listed word, up to 65,535, or adds the word with count 1.
void CountWord(TLocaleStringList& words, const std::string& word) {
  int index = -1;
  // A sorted list is searched with Find, an unsorted one with IndexOf, where a negative index
  // means the word is absent.
  const bool found = words.GetSorted() ? words.Find(word, index) : (index = words.IndexOf(word)) >= 0;
  if (!found) {
    words.Add(word, 1);
    return;
  }
  // The count stops at the limit and does not wrap: 65534 becomes 65535, and further occurrences
  // leave it there.
  if (words.Data(index) < kMaxTextIndexWordCount) words.SetData(index, words.Data(index) + 1);
}

constexpr const char* kDefaultStopWords[] = {"A",  "AN",   "AND",  "BE",   "FOR",  "HOW",  "IN",    "IS",
                                             "IT", "OF",   "ON",   "OR",   "THAT", "THE",  "THIS",  "TO",
                                             "WAS", "WHAT", "WHEN", "WHICH", "WHY", "WILL"};

// Marks a session as inside an event handler for as long as it lives; a session that was
// already inside stays so.
class InEventHandlerScope {
 public:
  // A null session is allowed and makes the scope do nothing. In a nested call the inner scope
  // finds the mark already set and leaves it for the outer one to clear. With keep_outer_mark
  // false the earlier state is ignored and the mark is cleared at the end.
  explicit InEventHandlerScope(TEventHandlerFlag* session, bool keep_outer_mark = true)
      : session_(session), was_inside_(session && keep_outer_mark && session->InEventHandler()) {
    if (session_) session_->SetInEventHandler(true);
  }
  ~InEventHandlerScope() {
    if (session_ && !was_inside_) session_->SetInEventHandler(false);
  }
  InEventHandlerScope(const InEventHandlerScope&) = delete;
  InEventHandlerScope& operator=(const InEventHandlerScope&) = delete;

 private:
  TEventHandlerFlag* session_;
  bool was_inside_;
};

// Restarts a cipher chain however the buffer's blocks end. While an error from a block is
// on its way out, a failing reset does not replace it.
class CryptoResetScope {
 public:
  CryptoResetScope(const TDataEngine& engine, TCryptoContext& context)
      : engine_(engine), context_(context), exceptions_(std::uncaught_exceptions()) {}
  // Destructors are noexcept by default, so without noexcept(false) a reset hook that throws would
  // end the program.
  ~CryptoResetScope() noexcept(false) {
    // The count is compared with the one at construction, not with zero, so an exception that was
    // already under way before the scope began is not mistaken for one from a block.
    if (std::uncaught_exceptions() == exceptions_) {
      engine_.CryptoReset(context_);
      return;
    }
    try {
      engine_.CryptoReset(context_);
    } catch (...) {
    }
  }
  CryptoResetScope(const CryptoResetScope&) = delete;
  CryptoResetScope& operator=(const CryptoResetScope&) = delete;

 private:
  const TDataEngine& engine_;
  TCryptoContext& context_;
  int exceptions_;
};

}  // namespace

// ---- encryption ----

std::unique_ptr<TCryptoContext> TDataEngine::CryptoInit(std::span<const uint8_t> key) const {
  const auto hook = Hook(&TEngineHooks::OnCryptoInit);
  auto context = std::make_unique<TCryptoContext>();
  if (hook) {
    // Marks the context so the block routines know it has no Blowfish keys. If the hook throws,
    // the context is freed on the way out.
    context->UsesHook = true;
    hook.Call(hook.Owner, key, context->HookData);
  } else {
    BlowfishInit(context->Blowfish, key.data(), key.size());
  }
  return context;
}

// A context made by the init hook holds no Blowfish keys: running the built-in cipher on it
// would write the data all but plain, so a missing block hook is an error instead.
void TDataEngine::EncryptBlock(TCryptoContext& context, uint8_t block[8]) const {
  // The block is changed in place, and the built-in cipher chains it to the one before, so blocks
  // must come in order from the last reset on. A block hook takes precedence however the context
  // was made.
  const auto hook = Hook(&TEngineHooks::OnEncryptBlock);
  if (hook)
    hook.Call(hook.Owner, context.State(), block);
  else if (context.UsesHook)
    throw std::logic_error(kNoEncryptHookText);
  else
    BlowfishEncryptCBC(context.Blowfish, block, block);
}

// Mirrors EncryptBlock, with the same refusal to run the built-in cipher on a context made by the
// init hook.
void TDataEngine::DecryptBlock(TCryptoContext& context, uint8_t block[8]) const {
  const auto hook = Hook(&TEngineHooks::OnDecryptBlock);
  if (hook)
    hook.Call(hook.Owner, context.State(), block);
  else if (context.UsesHook)
    throw std::logic_error(kNoDecryptHookText);
  else
    BlowfishDecryptCBC(context.Blowfish, block, block);
}

// For a context made by the init hook, a missing reset hook is no error: nothing is done, as there
// is no built-in chain to restart.
void TDataEngine::CryptoReset(TCryptoContext& context) const {
  const auto hook = Hook(&TEngineHooks::OnCryptoReset);
  if (hook)
    hook.Call(hook.Owner, context.State());
  else if (!context.UsesHook)
    BlowfishReset(context.Blowfish);
}

// Works in place on whole 8-byte blocks. In a 20-byte buffer the blocks at 0 and 8 are encrypted
// and the last four bytes stay as they are, so callers that need the whole buffer encrypted must
// pass a multiple of 8. The chain is reset at the end, so the next buffer starts afresh.
void TDataEngine::EncryptBuffer(TCryptoContext& context, std::span<uint8_t> buffer) const {
  CryptoResetScope reset(*this, context);
  for (size_t at = 0; at + 8 <= buffer.size(); at += 8) EncryptBlock(context, buffer.data() + at);
}

// Must be given the same buffer boundaries as EncryptBuffer, because the chain restarts after each
// buffer.
void TDataEngine::DecryptBuffer(TCryptoContext& context, std::span<uint8_t> buffer) const {
  CryptoResetScope reset(*this, context);
  for (size_t at = 0; at + 8 <= buffer.size(); at += 8) DecryptBlock(context, buffer.data() + at);
}

// ---- compression ----

std::vector<uint8_t> TDataEngine::Compress(std::span<const uint8_t> input, int level) {
  const auto hook = Hook(&TEngineHooks::OnCompress);
  try {
    if (!hook) return CompressBuf(input, level);
    std::vector<uint8_t> output;
    hook.Call(hook.Owner, input, level, output);
    return output;
  } catch (...) {
  }
  // Reached only when the hook or the built-in code threw. The cause is swallowed and callers see
  // this one error code instead.
  RaiseError(TAVRIX_COMPRESS);
}

std::vector<uint8_t> TDataEngine::Decompress(std::span<const uint8_t> input) {
  const auto hook = Hook(&TEngineHooks::OnDecompress);
  try {
    if (!hook) return DecompressBuf(input);
    std::vector<uint8_t> output;
    hook.Call(hook.Owner, input, output);
    return output;
  } catch (...) {
  }
  RaiseError(TAVRIX_UNCOMPRESS);
}

// Returns false when the output would exceed max_output; data that cannot be decompressed raises
// an error instead. A size equal to max_output still fits.
bool TDataEngine::Decompress(std::span<const uint8_t> input, size_t max_output, std::vector<uint8_t>& output) {
  const auto hook = Hook(&TEngineHooks::OnDecompress);
  try {
    if (!hook) return DecompressBuf(input, max_output, output);
    output.clear();
    hook.Call(hook.Owner, input, output);
    // The limit cannot be passed to the hook, so its output is measured afterwards. Swapping with
    // an empty vector gives the memory back, which clear() need not do.
    if (output.size() <= max_output) return true;
    std::vector<uint8_t>().swap(output);
    return false;
  } catch (...) {
  }
  RaiseError(TAVRIX_UNCOMPRESS);
}

// ---- full text ----

void TDataEngine::GetTextIndexDefaults(TLocaleStringList& stop_words, TCharSet& space_chars,
                                       TCharSet& include_chars) {
  // The words are added to what the list already holds, whereas the two character sets are emptied
  // first.
  for (const char* word : kDefaultStopWords) stop_words.Add(word);
  space_chars.reset();
  include_chars.reset();
  // Starts at 1, so the zero character is in neither set. The two tests are independent of each
  // other. The set index is taken from c and not from ch, which can be negative for values above
  // 127.
  for (int c = 1; c < 256; ++c) {
    const char ch = char(c);
    if (c <= 32 || IsWordSeparatorChar(ch)) space_chars.set(size_t(c));
    if (IsIdentChar(ch)) include_chars.set(size_t(c));
  }
}

std::string TDataEngine::DoTextIndexFilter(const std::string& table_name, const std::string& field_name,
                                           std::string_view text) const {
  const auto hook = Hook(&TEngineHooks::OnTextIndexFilter);
  if (!hook) return std::string(text);
  std::string filtered(text);
  try {
    hook.Call(hook.Owner, table_name, field_name, filtered);
  } catch (...) {
    // Returns the original text and not filtered, which the hook may have half changed before it
    // threw.
    return std::string(text);
  }
  return filtered;
}

bool TDataEngine::DoTextIndexTokenFilter(const std::string& table_name, const std::string& field_name,
                                         const std::string& word) const {
  const auto hook = Hook(&TEngineHooks::OnTextIndexTokenFilter);
  if (!hook) return true;
  bool include = true;
  try {
    hook.Call(hook.Owner, table_name, field_name, word, include);
  } catch (...) {
    // A failing hook keeps the word, even if it had already set include to false.
    return true;
  }
  return include;
}

// Fills the list in one of two ways. When counting, a word is listed once and its data is the
// number of occurrences, so "red blue red" gives red 2 and blue 1. Otherwise each occurrence is
// added with its position as data. Only the token filter is applied here; the text filter must be
// run on the text beforehand.
void TDataEngine::GetTextIndexWords(const std::string& table_name, const std::string& field_name,
                                    std::string_view text, TLocaleStringList& words, const TCharSet& space_chars,
                                    const TCharSet& include_chars, bool count_occurrences,
                                    bool allow_wildcard) const {
  words.Clear();
  ForEachTextIndexWord(table_name, field_name, text, space_chars, include_chars, allow_wildcard,
                       [&](const std::string& word, int32_t position) {
                         if (count_occurrences)
                           CountWord(words, word);
                         else
                           words.Add(word, position);
                       });
}

// Splits the text and passes on the words that the token filter accepts. The string given to visit
// is reused for the next word, so a visitor that wants to keep it must copy it.
void TDataEngine::ForEachTextIndexWord(const std::string& table_name, const std::string& field_name,
                                       std::string_view text, const TCharSet& space_chars,
                                       const TCharSet& include_chars, bool allow_wildcard,
                                       const std::function<void(const std::string&, int32_t)>& visit) const {
  std::string word;
  TTextWordSplitter(space_chars, include_chars, allow_wildcard).Split(text, [&](std::string_view found, int32_t at) {
    word.assign(found);
    if (DoTextIndexTokenFilter(table_name, field_name, word)) visit(word, at);
  });
}

bool TDataEngine::HasTextIndexTokenFilter() const { return bool(Hook(&TEngineHooks::OnTextIndexTokenFilter)); }

bool TDataEngine::HasTextIndexFilter() const { return bool(Hook(&TEngineHooks::OnTextIndexFilter)); }

// ---- custom functions ----

void TDataEngine::LoadCustomFunctions() {
  const auto hook = Hook(&TEngineHooks::FunctionList);
  if (!hook) return;
  hook.Call(hook.Owner, custom_functions_, kMaxCustomFunctions);
  // The table is the application's input: keep it within the limits the parser relies on.
  std::erase(custom_functions_, nullptr);
  // Null entries are erased before this cut, so they do not use up places, and the loop below can
  // dereference every entry.
  if (custom_functions_.size() > kMaxCustomFunctions) custom_functions_.resize(kMaxCustomFunctions);
  for (auto& function : custom_functions_) {
    if (function->Name.size() > kMaxCustomFunctionNameLength) function->Name.resize(kMaxCustomFunctionNameLength);
    // The minimum is taken as size_t and narrowed only afterwards. FindCustomFunction and the
    // parser see the table with these cuts applied.
    function->ParamCount = uint8_t(std::min<size_t>(function->ParamCount, kMaxCustomFunctionParams));
  }
}

// The first match wins when two functions share a name apart from case. The result points into
// custom_functions_, so it must not be used after that entry is removed.
const TCustomFunction* TDataEngine::FindCustomFunction(std::string_view name) const {
  for (const auto& function : custom_functions_)
    if (CompareShortTextNoCase(function->Name, name) == 0) return function.get();
  return nullptr;
}

// An empty result means that no hook is set or that the hook supplied no value.
std::optional<std::vector<uint8_t>> TDataEngine::CallCustomFunction(const std::string& function_name,
                                                                    int argument_count, uint8_t result_type,
                                                                    void* data_buffer, void* arguments,
                                                                    int high_index) const {
  const auto hook = Hook(&TEngineHooks::OnCustomFunction);
  std::optional<std::vector<uint8_t>> result;
  if (hook)
    hook.Call(hook.Owner, function_name, argument_count, result, result_type,
                                 data_buffer, arguments, high_index);
  return result;
}

// ---- triggers ----

void TDataEngine::DoTrigger(const TTriggerCall& call) const {
  // With the flag clear, the hook is not even fetched. It is still tested afterwards, because flag
  // and hook are read separately and may change in between.
  if (!trigger_set_.load(std::memory_order_acquire)) return;
  const auto hook = Hook(&TEngineHooks::Trigger);
  if (!hook) return;
  // The mark is removed by the destructor, so a trigger that throws does not leave the session
  // marked.
  InEventHandlerScope inside(call.Session);
  hook.Call(hook.Owner, call);
}

// Without a hook, action keeps the value it came with, so the caller must set its default
// beforehand.
void TDataEngine::DoTriggerError(const TTriggerErrorCall& call, TTriggerErrorAction& action) const {
  const auto hook = Hook(&TEngineHooks::TriggerError);
  if (!hook) return;
  InEventHandlerScope inside(call.Session);
  hook.Call(hook.Owner, call, action);
}

// ---- server events ----

void TDataEngine::DoServerStart() const {
  const auto hook = Hook(&TEngineHooks::OnServerStart);
  if (ServerHooksLive() && hook) hook.Call(hook.Owner);
}

void TDataEngine::DoServerStop() const {
  const auto hook = Hook(&TEngineHooks::OnServerStop);
  if (ServerHooksLive() && hook) hook.Call(hook.Owner);
}

// The hook is handed a local copy of the record, not the caller's own.
void TDataEngine::DoServerLogEvent(const TServerLogRecord& record) const {
  const auto hook = Hook(&TEngineHooks::OnServerLogEvent);
  if (!ServerHooksLive() || !hook) return;
  const TServerLogRecord copy = record;
  hook.Call(hook.Owner, copy);
}

int32_t TDataEngine::DoServerLogCount() const {
  const auto hook = Hook(&TEngineHooks::OnServerLogCount);
  int32_t count = 0;
  if (ServerHooksLive() && hook) hook.Call(hook.Owner, count);
  return count;
}

void TDataEngine::DoServerLogRecord(int32_t number, TServerLogRecord& record) const {
  const auto hook = Hook(&TEngineHooks::OnServerLogRecord);
  // Cleared before the hook runs, so the caller gets zeros and no stale bytes when no hook fills
  // the record.
  record.fill(0);
  if (ServerHooksLive() && hook)
    hook.Call(hook.Owner, number, record);
}

// Returns the pointer the hook set, or null. The caller has to keep it, since the later connection
// events take user_data as an argument.
void* TDataEngine::DoServerConnect(bool encrypted, const std::string& address) const {
  const auto hook = Hook(&TEngineHooks::OnServerConnect);
  void* user_data = nullptr;
  if (ServerHooksLive() && hook)
    hook.Call(hook.Owner, encrypted, address, user_data);
  return user_data;
}

void TDataEngine::DoServerReconnect(bool encrypted, const std::string& address, void* user_data) const {
  const auto hook = Hook(&TEngineHooks::OnServerReconnect);
  if (ServerHooksLive() && hook)
    hook.Call(hook.Owner, encrypted, address, user_data);
}

void TDataEngine::DoServerLogin(const std::string& user_name, void* user_data) const {
  const auto hook = Hook(&TEngineHooks::OnServerLogin);
  if (ServerHooksLive() && hook)
    hook.Call(hook.Owner, user_name, user_data);
}

// Takes the pointer by reference, unlike the login event, so the hook can replace or clear it.
void TDataEngine::DoServerLogout(void*& user_data) const {
  const auto hook = Hook(&TEngineHooks::OnServerLogout);
  if (ServerHooksLive() && hook) hook.Call(hook.Owner, user_data);
}

void TDataEngine::DoServerDisconnect(void* user_data, const std::string& last_address) const {
  const auto hook = Hook(&TEngineHooks::OnServerDisconnect);
  if (ServerHooksLive() && hook)
    hook.Call(hook.Owner, user_data, last_address);
}

// Leaves completed untouched when no live hook answers, so the caller must initialise it.
void TDataEngine::DoServerScheduledEvent(const std::string& event_name, bool& completed) const {
  const auto hook = Hook(&TEngineHooks::OnServerScheduledEvent);
  if (ServerHooksLive() && hook)
    hook.Call(hook.Owner, event_name, completed);
}

void TDataEngine::DoServerProcedure(TEventHandlerFlag* session, const std::string& procedure_name,
                                    const TProcedureParams& input, TProcedureParams& output) const {
  const auto hook = Hook(&TEngineHooks::OnServerProcedure);
  // Emptied before the checks, so without a hook the caller gets no leftovers from an earlier
  // call.
  output = TProcedureParams{};
  if (!ServerHooksLive() || !hook) return;
  InEventHandlerScope inside(session, /*keep_outer_mark=*/false);
  hook.Call(hook.Owner, session, procedure_name, input, output);
}

}  // namespace tavrix
