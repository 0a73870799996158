/*
 * Checks an engine object's settings and its error reporting without opening a table. The tests
 * build their own TDataEngine on the stack and compare what it reports after its setters, its OS
 * error translation and its raises. An error travels from a raise through the engine's stored
 * context into the exception, so the raise tests look at both places. Catch() turns a raise into a
 * value, and TableContext() builds the smallest context a message needs.
 */
#include "engine/core/data_engine.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/lib/error_codes.h"
#include "engine/os/os_errors.h"

namespace tavrix {
namespace {

// Sets the table name and leaves the other texts and codes at their defaults, so whatever else
// shows up in a raised context was added by the engine.
TEngineErrorContext TableContext(std::string table) {
  TEngineErrorContext context;
  context.ErrorTableName = std::move(table);
  return context;
}

// Returns a copy of the caught error, so its context and message can be checked after the handler
// has ended. Another exception type passes through and fails the test in gtest. If nothing is
// raised, the failure is recorded and an error with code 0 comes back, which lets the caller's
// remaining checks run.
ETavrixEngineError Catch(const std::function<void()>& call) {
  try {
    call();
  } catch (const ETavrixEngineError& e) {
    return e;
  }
  ADD_FAILURE() << "no engine error raised";
  return ETavrixEngineError(0, {}, "");
}

TEST(DataEngineTest, FreshEngineHasEveryDefault) {
  TDataEngine engine;
  EXPECT_FALSE(engine.Active);
  EXPECT_FALSE(engine.IsServerEngine);
  EXPECT_EQ(engine.LockFileName, "tavrix.lck");
  // The rows are live, backup, upgrade and temporary files, with data, index and BLOB in each.
  // Temporary files share the live extensions, so the last three expected values equal the first
  // three.
  const std::vector<std::string> extensions = {
      engine.TableDataExtension,        engine.TableIndexExtension,        engine.TableBlobExtension,
      engine.TableDataBackupExtension,  engine.TableIndexBackupExtension,  engine.TableBlobBackupExtension,
      engine.TableDataUpgradeExtension, engine.TableIndexUpgradeExtension, engine.TableBlobUpgradeExtension,
      engine.TableDataTempExtension,    engine.TableIndexTempExtension,    engine.TableBlobTempExtension};
  const std::vector<std::string> expected = {".dat", ".idx", ".blb", ".dbk", ".ibk", ".bbk",
                                             ".dup", ".iup", ".bup", ".dat", ".idx", ".blb"};
  EXPECT_EQ(extensions, expected);
  EXPECT_EQ(engine.MaxTableDataBufferSize, 32768);
  EXPECT_EQ(engine.MaxTableDataBufferCount, 8192);
  EXPECT_EQ(engine.MaxTableIndexBufferSize, 65536);
  EXPECT_EQ(engine.MaxTableIndexBufferCount, 8192);
  EXPECT_EQ(engine.MaxTableBlobBufferSize, 32768);
  EXPECT_EQ(engine.MaxTableBlobBufferCount, 8192);
  EXPECT_EQ(engine.TableFilterIndexThreshhold, 1);
  for (uint16_t wait : {engine.TableReadLockWaitTime, engine.TableWriteLockWaitTime, engine.TableTransLockWaitTime})
    EXPECT_EQ(wait, 3);
  // 32768 fits uint16_t but is one above the int16_t maximum, so these counts must stay unsigned.
  for (uint16_t retries :
       {engine.TableReadLockRetryCount, engine.TableWriteLockRetryCount, engine.TableTransLockRetryCount})
    EXPECT_EQ(retries, 32768);
  EXPECT_EQ(engine.TableMaxReadLockCount, 100);
  EXPECT_FALSE(engine.LargeFileSupport);
  EXPECT_EQ(engine.MaxTableFileSize, 0);
  EXPECT_EQ(engine.MaxRecordCount, 0);
  EXPECT_FALSE(engine.CreateTempTablesInDatabase);
  EXPECT_EQ(engine.Hooks().OnCompress.Call, nullptr);
  EXPECT_TRUE(engine.CustomFunctions().empty());
  // No call has registered the engine here: constructing it is enough for GetDataEngine() to
  // return it.
  EXPECT_EQ(GetDataEngine(), &engine);
}

TEST(DataEngineTest, SignatureDigestIsItsMd5AndTheDefaultStaysAccepted) {
  TDataEngine engine;
  EXPECT_EQ(engine.EngineSignature().size(), 10u);
  EXPECT_TRUE(DigestsEqual(engine.SignatureDigest(), MD5Of(engine.EngineSignature())));
  // Kept as a copy, because SignatureDigest() follows the next SetSignature() while this value
  // must still stand for the default.
  const TMD5Digest default_digest = engine.SignatureDigest();

  engine.SetSignature("OTHERSIGN1");
  EXPECT_EQ(engine.EngineSignature(), "OTHERSIGN1");
  EXPECT_TRUE(DigestsEqual(engine.SignatureDigest(), MD5Of("OTHERSIGN1")));
  EXPECT_TRUE(engine.IsAcceptedSignatureDigest(default_digest));
  EXPECT_TRUE(engine.IsAcceptedSignatureDigest(MD5Of("OTHERSIGN1")));
  EXPECT_FALSE(engine.IsAcceptedSignatureDigest(MD5Of("THIRDSIGN1")));
  EXPECT_EQ(SafeObjectSignature(), "OTHERSIGN1");

  // SafeObjectSignature() is called without an engine object, yet it has to follow the change back
  // as well as the change away from the default.
  engine.SetSignature(kDefaultEngineSignature);
  EXPECT_EQ(SafeObjectSignature(), kDefaultEngineSignature);
}

TEST(DataEngineTest, PasswordsAreSettingsWithTheBuiltInDefault) {
  TDataEngine engine;
  EXPECT_EQ(engine.RemoteEncryptionPassword().Reveal(), "quarnbeltox");
  EXPECT_EQ(engine.ServerEncryptionPassword().Reveal(), "quarnbeltox");
  EXPECT_EQ(engine.ServerConfigPassword().Reveal(), "quarnbeltox");
  EXPECT_EQ(engine.ServerAdminPassword().Reveal(), "Qrxwell");

  engine.SetServerAdminPassword(TSecretText("ilk-sifre"));
  EXPECT_EQ(engine.ServerAdminPassword().Reveal(), "ilk-sifre");
  EXPECT_THROW(engine.SetServerAdminPassword(TSecretText()), std::invalid_argument);
  engine.SetServerConfigPassword(TSecretText("k3y-of-the-site"));
  engine.SetRemoteEncryptionPassword(TSecretText("another"));
  EXPECT_EQ(engine.ServerConfigPassword().Reveal(), "k3y-of-the-site");
  EXPECT_EQ(engine.RemoteEncryptionPassword().Reveal(), "another");
  EXPECT_EQ(engine.ServerEncryptionPassword().Reveal(), "quarnbeltox");

  // Setting the flag is enough to make the password setters refuse; no activation is run.
  engine.Active = true;
  try {
    engine.SetServerEncryptionPassword(TSecretText("while-active"));
    ADD_FAILURE() << "changed while active";
  } catch (const std::logic_error& e) {
    // std::invalid_argument derives from std::logic_error, so this handler would also catch the
    // refusal of an empty password. The text is what tells the two apart.
    EXPECT_STREQ(e.what(), "Cannot perform this operation when the engine is active");
    EXPECT_EQ(std::string(e.what()).find("while-active"), std::string::npos);
  }
  EXPECT_EQ(engine.ServerEncryptionPassword().Reveal(), "quarnbeltox");
  // The flag must be off again, so that the refusals below come from the empty text and not from
  // the active check.
  engine.Active = false;

  // The server's keys have one source, and it is never empty.
  EXPECT_THROW(engine.SetServerEncryptionPassword(TSecretText("")), std::invalid_argument);
  EXPECT_THROW(engine.SetServerConfigPassword(TSecretText()), std::invalid_argument);
  EXPECT_EQ(engine.ServerEncryptionPassword().Reveal(), "quarnbeltox");
  EXPECT_EQ(engine.ServerConfigPassword().Reveal(), "k3y-of-the-site");
}

TEST(DataEngineTest, RaiseErrorFillsTheContextAndTheExceptionMessage) {
  TDataEngine engine;
  const ETavrixEngineError e = Catch([&] {
    // In this overload the table is the fourth text and the index the sixth; swapping them would
    // still compile.
    engine.RaiseError(TAVRIX_KEYVIOL, "", "", "", "Customer", "", "ByName", "", "", "", 0, 0);
  });
  EXPECT_EQ(e.ErrorCode(), TAVRIX_KEYVIOL);
  EXPECT_EQ(e.Context().ErrorIndexName, "ByName");
  EXPECT_EQ(e.Context().ErrorTableName, "Customer");
  EXPECT_STREQ(e.what(), "Tavrix Engine Error # 9729 Duplicate key found in the index 'ByName' of the table 'Customer'");
  EXPECT_EQ(engine.ErrorCode(), TAVRIX_KEYVIOL);
  // Only the code is passed, so the names come from the context that the raise left in the engine.
  // The text is that of what() without the prefix and number.
  EXPECT_EQ(engine.GetErrorMessage(TAVRIX_KEYVIOL), "Duplicate key found in the index 'ByName' of the table 'Customer'");

  // A second raise clears what it does not set.
  TEngineErrorContext only_database;
  only_database.ErrorDatabaseName = "DATA";
  const ETavrixEngineError second = Catch([&] { engine.RaiseError(TAVRIX_TRANSLOCK, only_database); });
  EXPECT_EQ(second.Context().ErrorTableName, "");
  EXPECT_EQ(second.Context().ErrorIndexName, "");
  // The engine's stored context is replaced as a whole too, not merged with that of the first
  // raise.
  EXPECT_EQ(engine.ErrorContext().ErrorTableName, "");
  EXPECT_STREQ(second.what(), "Tavrix Engine Error # 10229 Transaction cannot lock the database 'DATA'");

  engine.ClearErrorContext();
  EXPECT_EQ(engine.ErrorCode(), 0);
  EXPECT_EQ(engine.ErrorContext().ErrorDatabaseName, "");
}

TEST(DataEngineTest, OsErrorsMapToEngineCodesAndTravelWithTheNextRaise) {
  TDataEngine engine;
  const struct {
    int os_error;
    uint16_t code;
  } cases[] = {{ENOENT, 11010}, {ENOTDIR, 11010}, {EMFILE, 11012}, {ENFILE, 11012}, {EACCES, 11013},
               {EEXIST, 11013}, {EPERM, 11013},   {EBADF, 11014},  {ENOMEM, 11016}, {ENODEV, 11023},
               {EXDEV, 11025},  {EIO, 11047},     {ENOSPC, 11047}};
  // Several OS errors share one engine code, for example ENOENT and ENOTDIR both give 11010.
  // Translating also stores the result in LastOsErrorCode, where the next raise picks it up.
  for (const auto& c : cases) {
    EXPECT_EQ(engine.TranslateOsError(c.os_error), c.code) << c.os_error;
    EXPECT_EQ(engine.LastOsErrorCode, c.code);
  }

  // The last error the OS layer recorded counts, not whatever errno became afterwards.
  SetOsLastError(EACCES);
  errno = 0;
  EXPECT_EQ(engine.TranslateOsError(), TAVRIX_OSEACCES);
  // Clears the recorded error, which lives outside the engine object and would otherwise outlast
  // this test.
  SetOsLastError(0);

  engine.TranslateOsError(EIO);
  engine.LastSocketErrorCode = 10054;
  const ETavrixEngineError e = Catch([&] { engine.RaiseError(TAVRIX_OSUNKNOWN, TableContext("stok.dat")); });
  // EIO was translated to 11047 and kept until this raise. The message therefore holds 11047
  // twice: first the raised code, then the OS code from the context.
  EXPECT_EQ(e.Context().ErrorOsCode, 11047u);
  EXPECT_EQ(e.Context().ErrorSocketCode, 10054u);
  EXPECT_STREQ(e.what(), "Tavrix Engine Error # 11047 An unknown operating system error 11047 occurred with the "
                         "table or backup file 'stok.dat'");
  // The raise hands both codes to the exception and zeroes them, so a later raise does not report
  // them again.
  EXPECT_EQ(engine.LastOsErrorCode, 0u);
  EXPECT_EQ(engine.LastSocketErrorCode, 0u);
}

TEST(DataEngineTest, ContextTextsAreCutAndCodesOfForeignErrorsAre11047) {
  TDataEngine engine;
  const ETavrixEngineError e =
      Catch([&] { engine.RaiseError(TAVRIX_TABLEEXISTS, TableContext(std::string(400, 'T'))); });
  EXPECT_EQ(e.Context().ErrorTableName.size(), 255u);
  // The prefix with its five-digit number has 28 characters and the message part at most 254, so
  // what() stays within 282 even though the table name alone keeps 255.
  EXPECT_LE(std::string(e.what()).size(), std::string("Tavrix Engine Error # 13060 ").size() + 254);

  EXPECT_EQ(TDataEngine::GetErrorCode(e), TAVRIX_TABLEEXISTS);
  EXPECT_EQ(TDataEngine::GetErrorCode(std::invalid_argument("'abc' is not a valid integer value")), 11047);
  EXPECT_EQ(TDataEngine::GetErrorCode(std::make_exception_ptr(e)), TAVRIX_TABLEEXISTS);
  // An int is not a std::exception, so the exception_ptr overload must cope with thrown values of
  // other types.
  EXPECT_EQ(TDataEngine::GetErrorCode(std::make_exception_ptr(42)), 11047);
  EXPECT_EQ(TDataEngine::GetReplyTraceName(0), "TAVRIX_NONE");
  EXPECT_EQ(TDataEngine::GetReplyTraceName(11300), "");
  EXPECT_EQ(TDataEngine::GetRequestTraceName(840), "");
  EXPECT_EQ(TDataEngine::TableVersionText(5), "3.00");
  EXPECT_TRUE(TDataEngine::IsOlderTableVersion(6));
}

// Threads raising at once never see each other's context in their exception.
TEST(DataEngineTest, ConcurrentRaisesKeepTheirOwnContext) {
  TDataEngine engine;
  std::vector<std::thread> threads;
  std::atomic<int> mixed{0};
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing t; the engine and
    // the counter are shared by reference.
    threads.emplace_back([&, t] {
      const std::string table = "T" + std::to_string(t);
      for (int i = 0; i < 500; ++i) {
        try {
          engine.RaiseError(TAVRIX_TABLEOPEN, TableContext(table));
        } catch (const ETavrixEngineError& e) {
          if (e.Context().ErrorTableName != table ||
              std::string(e.what()) != "Tavrix Engine Error # 10031 The table '" + table + "' is already in use")
            ++mixed;
        }
      }
    });
  }
  // The threads use locals of this test, so they must be joined before the count is read and
  // before the engine goes out of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
}  // namespace tavrix
