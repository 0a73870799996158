// Sessions: settings, table passwords (checked against hashlib and openssl) and databases
// opened by name or folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_file.h"
#include "engine/core/data_session.h"
#include "engine/core/field_definition.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/os/system_info.h"
#include "test_support/hex_text.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// Exercises a session through a real engine: its settings, password list, password callback and
// shared database directories. The password tests turn on the check value a password makes: one
// compares it with an outside computation, another stores it in a table header and lets
// TSessionTable find the password again from it. That owner then lends the found password's cipher
// context to the file's encrypt and decrypt calls. Each test gets a fresh engine, session and
// temporary folder.
class DataSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_.Activate(TEngineActivation{});
    session_ = engine_.CreateSession();
  }

  TDataEngine engine_;
  // Borrowed from engine_: the test that frees it early does so through engine_.FreeSession and
  // then nulls the pointer.
  TDataSession* session_ = nullptr;
  testing::TempFolder folder_;
};

TEST_F(DataSessionTest, DefaultsAndTheProgressStep) {
  EXPECT_EQ(session_->LockRetryCount(), 15);
  EXPECT_EQ(session_->LockWaitTime(), 100);
  EXPECT_EQ(session_->LockProtocol(), lpPessimistic);
  EXPECT_FALSE(session_->ForceBufferFlush());
  EXPECT_FALSE(session_->StrictChangeDetection());
  EXPECT_EQ(session_->ProgressSteps(), 20);
  // The percentage is 100 divided by the steps with the fraction dropped: 3 gives 33, and 200
  // gives 0. Zero steps gives 100, as one step does, so zero never acts as a divisor.
  for (const auto& [steps, percent] : {std::pair{0, 100}, {20, 5}, {3, 33}, {1, 100}, {200, 0}}) {
    session_->SetProgressSteps(uint16_t(steps));
    EXPECT_EQ(session_->GetProgressStepPercent(), percent) << steps;
  }
}

TEST_F(DataSessionTest, ThePrivateFolderGetsItsDelimiterAndFallsBackToTheCurrentFolder) {
  EXPECT_EQ(session_->GetPrivateDir(), TempDirectory());
  // The blanks on both sides are trimmed before the delimiter is added.
  session_->SetPrivateDir("  /tmp/ozel  ");
  EXPECT_EQ(session_->GetPrivateDir(), "/tmp/ozel/");
  session_->SetPrivateDir("");
  EXPECT_EQ(session_->GetPrivateDir(), CurrentDirectory() + "/");
}

TEST_F(DataSessionTest, PasswordsAreKeptOnceCaseSensitivelyAndRevivedAsTheSameObject) {
  // An empty password is passed over without an error.
  session_->AddPassword("");
  EXPECT_EQ(session_->PasswordCount(), 0u);
  session_->AddPassword("Parola");
  session_->AddPassword("Parola");
  session_->AddPassword("parola");
  EXPECT_EQ(session_->PasswordCount(), 2u);
  TDataPassword* upper = session_->FindPassword("Parola");
  ASSERT_NE(upper, nullptr);
  EXPECT_NE(upper, session_->FindPassword("parola"));
  EXPECT_EQ(session_->FindPassword("PAROLA"), nullptr);

  // Removed, the object lives on (open tables still use its cipher) and comes back.
  const TMD5Digest check = upper->MakeCheckValue();
  session_->RemovePassword("Parola");
  EXPECT_FALSE(session_->HasPassword("Parola"));
  // The digest lookup sees current passwords only, although the removed object still matches the
  // same value.
  EXPECT_EQ(session_->FindPasswordDigest(check), nullptr);
  EXPECT_TRUE(upper->MatchesCheckValue(check));
  session_->AddPassword("Parola");
  // The same address must come back, not just an equal password, because others may still hold a
  // pointer to the object.
  EXPECT_EQ(session_->FindPassword("Parola"), upper);
  EXPECT_EQ(session_->FindPasswordDigest(check), upper);
  EXPECT_EQ(session_->RemovedPasswordCount(), 0u);

  session_->RemoveAllPasswords();
  EXPECT_EQ(session_->PasswordCount(), 0u);
  EXPECT_EQ(session_->RemovedPasswordCount(), 2u);

  // An assigned copy shares the cipher without owning it.
  TDataPassword copy(*session_);
  copy.Assign(*upper);
  // The copy has no context of its own, so it can be used only while upper lives.
  EXPECT_EQ(copy.OwnedContextSize(), 0u);
  EXPECT_GT(upper->OwnedContextSize(), 0u);
  EXPECT_TRUE(copy.MatchesCheckValue(check));
}

TEST_F(DataSessionTest, TheCheckValueIsTheDigestEncipheredUnderItselfAsOpensslComputesIt) {
  // The MD5 digest is both the Blowfish key and the plaintext. Its 16 bytes fill two 8-byte blocks
  // exactly, so -nopad works and the result is 16 bytes too. Where openssl keeps Blowfish in its
  // legacy provider, the first run fails and the second loads that provider. If both fail, the
  // script exits with 1 and the test fails.
  const std::string python = R"(
import hashlib, subprocess, sys
password = sys.argv[1].encode('utf-8').decode('utf-8').encode('cp1254')
digest = hashlib.md5(password).digest()
base = ['openssl', 'enc', '-e', '-bf-cbc', '-nopad', '-K', digest.hex(), '-iv', '0' * 16]
for extra in ([], ['-provider', 'legacy', '-provider', 'default']):
    done = subprocess.run(base + extra, input=digest, capture_output=True)
    if done.returncode == 0:
        print(digest.hex() + ' ' + done.stdout.hex())
        sys.exit(0)
sys.exit(1)
)";
  // Each pair holds one password twice: UTF-8 for the script, which converts it itself, and the
  // cp1254 bytes the session is given. Ş, for example, is the single byte DE there.
  for (const auto& [text, cp1254] : {std::pair<std::string, std::string>{"gizli", "gizli"},
                                     {"Şifre-2024", "\xDE" "ifre-2024"},
                                     {"ığüşöç İĞÜŞÖÇ", "\xFD\xF0\xFC\xFE\xF6\xE7 \xDD\xD0\xDC\xDE\xD6\xC7"}}) {
    SCOPED_TRACE(text);
    const auto result = testing::RunProgram({"python3", "-c", python, text});
    ASSERT_EQ(result.exitCode, 0);
    session_->AddPassword(cp1254);
    TDataPassword* password = session_->FindPassword(cp1254);
    ASSERT_NE(password, nullptr);
    const TMD5Digest check = password->MakeCheckValue();
    // One comparison covers both the plain digest and the check value. The newline is the one
    // Python's print adds.
    EXPECT_EQ(result.output, testing::ToHex(password->Digest().data(), 16) + " " + testing::ToHex(check.data(), 16) + "\n");
    // Passwords of earlier rounds are still in the session, so the lookup has to pick the right
    // one among them.
    EXPECT_EQ(session_->FindPasswordDigest(check), password);
  }
}

// A table owner that opens encrypted tables with the session's passwords.
class TSessionTable : public TTableFileOwner {
 public:
  TSessionTable(TDataEngine& engine, TDataSession& session) : engine_(engine), session_(session) {}
  std::string GetDisplayName() const override { return "GIZLI"; }
  void EncryptBuffer(std::span<uint8_t> buffer) override { engine_.EncryptBuffer(*password->Context(), buffer); }
  void DecryptBuffer(std::span<uint8_t> buffer) override { engine_.DecryptBuffer(*password->Context(), buffer); }
  // The result is stored before it is tested, so a failed lookup also clears a password found
  // earlier. The refusal itself is left to the base class.
  void CheckPassword(const TMD5Digest& check_value) override {
    password = session_.FindPasswordDigest(check_value);
    if (password == nullptr) TTableFileOwner::CheckPassword(check_value);
  }

  // Must be set before any buffer is enciphered or deciphered, as both methods dereference it
  // unchecked. CheckPassword sets it on opening; whoever creates a table sets it by hand.
  TDataPassword* password = nullptr;

 private:
  TDataEngine& engine_;
  TDataSession& session_;
};

TEST_F(DataSessionTest, AnEncryptedTableOpensWithTheFittingPasswordOnlyAndNoTextLeaks) {
  const std::string path = folder_.File("gizli.dat");
  session_->AddPassword("Dogru-Parola");
  {
    TSessionTable owner(engine_, *session_);
    owner.password = session_->FindPassword("Dogru-Parola");
    TDataFile file(engine_, owner);
    file.FileName = path;
    file.CreateNew();
    // The header is given only the check value, not the password's text.
    file.InitHeader(1055, 0, 0, true, owner.password->MakeCheckValue(), "", 4096, 512, 0);
    std::vector<TFieldDefinition> fields{TFieldDefinition::Make(1, "ISNO", FLD_INTEGER)};
    // Offsets are filled in before the file receives the definitions.
    AssignFieldOffsets(fields);
    file.SetFieldDefinitions(fields);
    file.WriteHeader(true);
    file.WriteFieldDefinitions();
  }
  TDataSession* other = engine_.CreateSession();
  // One password differs from the right one only in case, the other in its first word.
  other->AddPassword("dogru-parola");
  other->AddPassword("Yanlis-Parola");
  TSessionTable owner(engine_, *other);
  std::string message;
  {
    TDataFile file(engine_, owner);
    file.FileName = path;
    try {
      file.Open();
    } catch (const std::exception& error) {
      message = error.what();
    }
  }
  // Without this, an Open that did not throw would leave the message empty and pass the leak check
  // below.
  ASSERT_FALSE(message.empty());
  // Leaving out the first letter makes the search fit all three passwords, whether they have
  // "Parola" or "parola".
  EXPECT_EQ(message.find("arola"), std::string::npos) << message;
  other->AddPassword("Dogru-Parola");
  TDataFile again(engine_, owner);
  again.FileName = path;
  EXPECT_EQ(EngineErrorCodeOf([&] { again.Open(); }), 0);
  // Each session has its own password objects, so the match must be the one belonging to other,
  // not to session_.
  EXPECT_EQ(owner.password, other->FindPassword("Dogru-Parola"));
  EXPECT_EQ(again.GetFieldDefinition(1)->Name(), "ISNO");
}

TEST_F(DataSessionTest, DatabasesAreSharedByFolderAndFreedWithTheirLastUse) {
  TDataDirectory* first = session_->OpenDirectory("Cari", folder_.Path(), true);
  // The trailing slash and blank do not matter, nor does the different name: the folder alone
  // decides. The false here does not switch off the KeepTablesOpen of the first open.
  TDataDirectory* second = session_->OpenDirectory("Başka", folder_.Path() + "/ ", false);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->UseCount, 2);
  EXPECT_TRUE(first->KeepTablesOpen);
  EXPECT_EQ(first->GetPath(), folder_.Path() + "/");
  EXPECT_EQ(first->GetNameOrPath(), folder_.Path());
  // Matching the name too makes a second database on the same folder.
  TDataDirectory* named = session_->OpenDirectory("Başka", folder_.Path(), false, false, true);
  EXPECT_NE(named, first);
  EXPECT_EQ(session_->DirectoryCount(), 2u);

  // Two opens need two closes: the first only lowers the count from 2 to 1, the second takes the
  // directory off the list.
  session_->CloseDirectory(first);
  EXPECT_EQ(session_->DirectoryCount(), 2u);
  EXPECT_EQ(first->UseCount, 1);
  session_->CloseDirectory(first);
  EXPECT_EQ(session_->DirectoryCount(), 1u);
  session_->CloseDirectory(first);  // no longer open: nothing
  EXPECT_EQ(session_->DirectoryCount(), 1u);

  // No folder: the current one, except for the in-memory database.
  const std::string was = CurrentDirectory();
  ASSERT_EQ(chdir(folder_.Path().c_str()), 0);
  TDataDirectory* current = session_->OpenDirectory("Genel", "", false);
  // Restored at once, since the working directory belongs to the whole process. The path checked
  // next must therefore have been fixed when the directory was opened.
  ASSERT_EQ(chdir(was.c_str()), 0);
  EXPECT_EQ(current->GetPath(), folder_.Path() + "/");
  EXPECT_EQ(session_->DirectoryCount(), 1u);  // the folder already open under another name
  TDataDirectory* memory = session_->OpenDirectory("memory", "", false);
  EXPECT_TRUE(memory->IsInMemory());
  EXPECT_EQ(memory->GetPath(), "");
  engine_.FreeSession(session_);  // frees what is still open
  session_ = nullptr;
}

// The owner pointer is the caller's int, used to count the calls; the returned true becomes the
// result of AskPassword.
bool AnswerYes(void* owner) {
  ++*static_cast<int*>(owner);
  return true;
}

TEST_F(DataSessionTest, ThePasswordCallbackIsSetAsideInsideAnEventHandler) {
  EXPECT_FALSE(session_->AskPassword());
  int asked = 0;
  session_->SetPasswordCallback(&asked, AnswerYes);
  EXPECT_TRUE(session_->AskPassword());
  session_->SetInEventHandler(true);
  // Replaces the callback only until the handler ends; leaving it brings back AnswerYes together
  // with its counter.
  session_->SetPasswordCallback(nullptr, nullptr);  // a handler's own choice
  EXPECT_FALSE(session_->AskPassword());
  session_->SetInEventHandler(false);
  EXPECT_TRUE(session_->AskPassword());
  // One call before the handler and one after it; the call inside found no callback and counted
  // nothing.
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(session_->UsesDatabaseNames());
}

}  // namespace
}  // namespace tavrix
