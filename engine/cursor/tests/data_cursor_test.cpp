// The cursor object over real databases: names, open and close with their flags, private
// field copies, change detection between cursors and sessions, read-only files, failed opens
// that leave nothing behind, full-text parameters, callbacks, create, delete and rename.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "test_support/child_process.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// ID autoinc, NAME varchar(40) required, NOTE memo; primary on ID, "ByName" non-unique on
// NAME, full text over NAME and NOTE.
TTableStructure Sample() {
  // Definitions are fetched by position while fields are numbered from 1, so Fields[1] is field 2,
  // NAME. Indexes[0] is the primary key, and SecondaryCount counts ByName alone, not the primary
  // or the full-text slot.
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER, SUB_AUTOINC));
  s.Fields.push_back(TFieldDefinition::Make(2, "NAME", FLD_STRING, 0, 40));
  s.Fields[1].SetRequired(true);
  s.Fields.push_back(TFieldDefinition::Make(3, "NOTE", FLD_BLOB, SUB_MEMO));
  s.Indexes[0].SetFieldNumber(0, 1);
  s.Indexes[1].SetName("ByName");
  s.Indexes[1].SetFieldNumber(0, 2);
  s.SecondaryCount = 1;
  s.Indexes[kFullTextIndexNumber].SetFieldNumber(0, 2);
  s.Indexes[kFullTextIndexNumber].SetFieldNumber(1, 3);
  // The last byte lies outside ASCII, so the description checks also show that such a byte comes
  // back from the header unaltered.
  s.Description = "Cari kartlar\xFD";
  return s;
}

// The set-up of a child process that opens `table` and keeps it open until the child ends
// (what it made is kept past the set-up on purpose).
std::function<int()> HoldOpen(const std::string& folder_path, const std::string& table) {
  // Both strings are captured by value because the returned function runs after this call's
  // references may have gone.
  return [folder_path, table] {
    auto* fresh = new TDataEngine;
    fresh->Activate(TEngineActivation{});
    TDataDirectory* d = fresh->CreateSession()->OpenDirectory("", folder_path + "/", false);
    auto* held = new TDataCursor(*d);
    held->SetTableName(table);
    held->Open();
    return held->IsOpen() ? 0 : 1;
  };
}

// Tests add cursors through NewCursor and the fixture owns them, so a test that stops at a failed
// ASSERT still has its cursors destroyed. The folder is the first member and therefore the last
// destroyed, after the engine that uses its files.
struct CursorFixture : ::testing::Test {
  CursorFixture() {
    engine.Activate(TEngineActivation{});
    engine.LoadLocales();
    session = engine.CreateSession();
    // Many tests here expect a refusal because of a lock; with no retries the refusal comes back
    // without a wait for the other side.
    session->SetLockRetryCount(0);
    directory = session->OpenDirectory("", folder.Path() + "/", false);
  }
  ~CursorFixture() override {
    // Each cursor was built on a directory that belongs to a session, so the cursors must go
    // before FreeSessions.
    cursors.clear();
    engine.FreeSessions();
  }
  // The vector holds pointers, so a returned reference stays valid while later calls add cursors.
  // The cursor comes back closed; `in` places it in another session's directory instead of the
  // fixture's.
  TDataCursor& NewCursor(const std::string& table, TDataDirectory* in = nullptr) {
    cursors.push_back(std::make_unique<TDataCursor>(in ? *in : *directory));
    cursors.back()->SetTableName(table);
    return *cursors.back();
  }
  // The structure is taken by value and handed back after CreateTable has completed it, so a
  // caller can compare an opened table with what was really stored. Exclusive must be set first,
  // or creation is refused with TAVRIX_NEEDEXCLACCESS.
  TTableStructure Create(const std::string& table, TTableStructure s = Sample()) {
    TDataCursor& cursor = NewCursor(table);
    cursor.Exclusive = true;
    cursor.CreateTable(s);
    return s;
  }
  std::string File(const std::string& name) { return folder.File(name); }

  testing::TempFolder folder;
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
  std::vector<std::unique_ptr<TDataCursor>> cursors;
};

TEST_F(CursorFixture, TableNamesDropThePathAndTheExtension) {
  TDataCursor& cursor = NewCursor("/var/data/2024/Customers.dat");
  EXPECT_EQ(cursor.GetTableName(), "Customers");
  // Names are cut at 60 characters: 70 go in and 60 come out. The display name follows the table
  // name until it is set by itself.
  cursor.SetTableName(std::string(70, 'T'));
  EXPECT_EQ(cursor.GetTableName(), std::string(60, 'T'));
  EXPECT_EQ(cursor.GetDisplayName(), std::string(60, 'T'));
  // Backslash paths are stripped as slash paths are, so this also holds for a Windows path on
  // another platform.
  cursor.SetDisplayName("C:\\veri\\Cari.dat");
  EXPECT_EQ(cursor.GetDisplayName(), "Cari");
  EXPECT_EQ(cursor.GetDatabaseDirectory(), folder.Path());
}

TEST_F(CursorFixture, CreateThenOpenCopiesTheCompletedDefinitions) {
  const TTableStructure s = Create("Cari");
  for (const char* name : {"cari.dat", "cari.idx", "cari.blb"}) EXPECT_TRUE(testing::ReadWholeFile(File(name)).size() > 0) << name;
  // File names are lower case whatever the spelling, so "CARI" opens the table made as "Cari". The
  // field origins below carry this cursor's spelling, not the creator's.
  TDataCursor& cursor = NewCursor("CARI");
  cursor.Open();
  cursor.Open();  // a second open does nothing
  ASSERT_TRUE(cursor.IsOpen());
  ASSERT_EQ(cursor.GetFieldCount(), 3);
  for (int i = 0; i < 3; ++i) {
    // A copy is taken because the values that opening filled in are blanked below; what is left
    // must match the created definition byte for byte.
    TFieldDefinition copy = cursor.FieldDefinitions()[size_t(i)];
    EXPECT_EQ(copy.Origin(), "CARI." + s.Fields[size_t(i)].Name());
    EXPECT_EQ(copy.OriginFieldNumber(), i + 1);
    EXPECT_EQ(copy.OriginDatabase(), folder.Path() + "/");
    copy.SetOrigin("");
    copy.SetOriginFieldNumber(0);
    copy.SetOriginDatabase("");
    copy.SetPosition(0);  // in-memory scratch
    // std::mismatch stops at the first differing byte, and its distance from the beginning gives
    // the failure message the byte offset to look at.
    const auto mismatch = std::mismatch(copy.Bytes.begin(), copy.Bytes.end(), s.Fields[size_t(i)].Bytes.begin());
    EXPECT_EQ(mismatch.first, copy.Bytes.end()) << "field " << i + 1 << " differs at byte "
                                                 << (mismatch.first - copy.Bytes.begin());
  }
  EXPECT_TRUE(cursor.HasAutoIncrement());
  EXPECT_TRUE(cursor.HasConstraints());
  EXPECT_FALSE(cursor.HasDefaults());
  EXPECT_EQ(cursor.GetCurrentIndex(), 0);
  EXPECT_EQ(cursor.GetDescription(), "Cari kartlar\xFD");
  EXPECT_EQ(cursor.GetIndexPageSize(), 4096u);
  EXPECT_EQ(cursor.Table()->GetIndexDefinition(1).KeyLength(), 42 + 4);
  cursor.Close();
  cursor.Close();  // nothing when closed
  EXPECT_FALSE(cursor.IsOpen());
  // Closing the only cursor on a table also drops the directory's shared table object, not just
  // the cursor's hold on it.
  EXPECT_EQ(directory->OpenTableCount(), 0u);

  // The first open stood on index 0, the primary; with CommitAllowed set the cursor opens in
  // natural order instead.
  cursor.CommitAllowed = true;
  cursor.Open();
  EXPECT_TRUE(cursor.IsNaturalOrder());
  // In a statement with leave to commit the copies stay as the table has them.
  cursor.Close();
  // CommitAllowed is still true from above. The two flags together keep Open from filling in the
  // origins, so the origin stays empty.
  cursor.InStatement = true;
  cursor.Open();
  EXPECT_EQ(cursor.FieldDefinitions()[0].Origin(), "");
  cursor.Close();
  // The lambda opens the cursor first, and the rename is what raises the error: a cursor can be
  // named only while closed.
  EXPECT_EQ(EngineErrorCodeOf([&] {
              cursor.Open();
              cursor.SetTableName("OTHER");
            }),
            TAVRIX_TABLEOPEN);
}

// The cursor is never opened here, so each getter has to fetch its value from the header in the
// file. The sizes are checked as rounded at creation, not as requested.
TEST_F(CursorFixture, ClosedCursorsReadTheHeader) {
  TTableStructure s = Sample();
  s.IndexPageSize = 1020;  // rounded up to 1024
  s.BlobBlockSize = 100;   // 104
  s.LastAutoInc = 77;
  s.UserMajorVersion = 3;
  s.UserMinorVersion = 9;
  s.LocaleID = 1055;
  Create("Stok", s);
  TDataCursor& cursor = NewCursor("Stok");
  EXPECT_EQ(cursor.GetIndexPageSize(), 1024u);
  // Each index page gives up 13 bytes of its own, which leaves 1024 - 13 = 1011 for data.
  EXPECT_EQ(cursor.GetIndexPageDataSize(), 1024u - 13u);
  EXPECT_EQ(cursor.GetBlobBlockSize(), 104u);
  EXPECT_EQ(cursor.GetLastAutoInc(), 77u);
  EXPECT_EQ(cursor.GetLocaleID(), 1055u);
  EXPECT_EQ(cursor.GetUserMajorVersion(), 3);
  EXPECT_EQ(cursor.GetUserMinorVersion(), 9);
  EXPECT_FALSE(cursor.IsEncrypted());
  EXPECT_EQ(cursor.GetDescription(), "Cari kartlar\xFD");
  // With no open table and no file to read, the getter raises the not-found error rather than
  // answering with a default.
  TDataCursor& missing = NewCursor("Yok");
  EXPECT_EQ(EngineErrorCodeOf([&] { missing.GetIndexPageSize(); }), TAVRIX_OSENOENT);
}

// The header values and the password agree between the open table and its closed header;
// the password comes from the session's list, whichever order it holds them in.
TEST_F(CursorFixture, HeaderValuesAndThePasswordOpenAndClosed) {
  TTableStructure secret = Sample();
  secret.Encrypted = true;
  secret.Password = "gizli";
  Create("Gizli", secret);
  Create("Acik");
  // The list is emptied so that only the two passwords added next count. The wrong one goes in
  // first, so the right one is found only if the search goes on past a failure.
  session->RemoveAllPasswords();
  session->AddPassword("baska");
  session->AddPassword("gizli");
  // Days since 1899-12-30, local time may differ from UTC by less than a day.
  const double now = double(std::time(nullptr)) / 86400.0 + 25569.0;

  TDataCursor& closed = NewCursor("Gizli");
  EXPECT_TRUE(closed.IsEncrypted());
  EXPECT_EQ(closed.GetTablePassword(), "gizli");
  EXPECT_EQ(closed.GetDescription(), "Cari kartlar\xFD");
  const double closed_update = closed.GetLastUpdated();
  EXPECT_NEAR(closed_update, now, 1.0);

  TDataCursor& open = NewCursor("Gizli");
  open.Open();
  EXPECT_TRUE(open.IsEncrypted());
  EXPECT_EQ(open.GetTablePassword(), "gizli");
  EXPECT_EQ(open.GetDescription(), "Cari kartlar\xFD");
  // The values must be the same, which also shows that opening a table does not count as an
  // update.
  EXPECT_DOUBLE_EQ(open.GetLastUpdated(), closed_update);
  open.Close();

  // The session still holds two passwords, yet a plain table must report none of them, whether its
  // header is read closed or through the open table.
  for (const bool opened : {false, true}) {
    TDataCursor& plain = NewCursor("Acik");
    if (opened) plain.Open();
    EXPECT_FALSE(plain.IsEncrypted());
    EXPECT_EQ(plain.GetTablePassword(), "");
  }

  // Without the password the closed table cannot be read at all.
  session->RemoveAllPasswords();
  // This same cursor answered earlier in the test, so the password is looked up in the session's
  // list at each call and not remembered by a closed cursor.
  EXPECT_EQ(EngineErrorCodeOf([&] { closed.GetTablePassword(); }), TAVRIX_NOTSUFFTABLERIGHTS);
}

TEST_F(CursorFixture, CallbacksAreClearedAtClose) {
  Create("Cari");
  TDataCursor& cursor = NewCursor("Cari");
  std::vector<std::string> seen;
  // The callbacks capture nothing and reach the vector through `owner`. Both append to the same
  // vector, so the final comparison checks the order of the calls as well as their content.
  auto log = [](void* owner, const std::string& text) { static_cast<std::vector<std::string>*>(owner)->push_back(text); };
  auto progress = [](void* owner, int32_t percent) {
    static_cast<std::vector<std::string>*>(owner)->push_back(std::to_string(percent));
  };
  cursor.SetLogCallback(&seen, log);
  cursor.SetProgressCallback(&seen, progress);
  cursor.Open();
  cursor.DoLog("a");
  cursor.DoProgress(50);
  cursor.Close();
  // Close has dropped both callbacks, so these two calls must do nothing; a callback left in place
  // would add "b" and "100" to the vector.
  cursor.DoLog("b");
  cursor.DoProgress(100);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "50"}));
  // go_on starts as true so that the false checked below can only have come from DoDataLost.
  bool go_on = true, stop_asking = false;
  EXPECT_FALSE(cursor.DoDataLost(dlKeyViolation, "x", go_on, stop_asking));
  EXPECT_FALSE(go_on);  // no callback: nothing may be lost, the work stops
  EXPECT_FALSE(stop_asking);
  // A non-zero start value shows that the call itself resets the action to 0 when no callback is
  // set.
  uint8_t action = 2;
  cursor.DoServerCallback(1, nullptr, action, 0, 0, nullptr, nullptr);
  EXPECT_EQ(action, 0);

  session->SetProgressSteps(0);
  // The step is 100 divided by the number of steps, so 20 steps give 5. Zero steps cannot be
  // divided by and give one step of 100.
  EXPECT_EQ(cursor.GetProgressStep(), 100);
  session->SetProgressSteps(20);
  EXPECT_EQ(cursor.GetProgressStep(), 5);
}

// There are two routes for a change to be seen. Cursors of one session share a table object and
// notice each other through it; a cursor of another session has its own object, and its change
// arrives when the reader takes the read lock.
TEST_F(CursorFixture, ChangesOfAnotherCursorAreNoticed) {
  Create("Cari");
  TDataCursor& reader = NewCursor("Cari");
  TDataCursor& writer = NewCursor("Cari");
  reader.Open();
  writer.Open();
  EXPECT_EQ(reader.Table(), writer.Table()) << "one shared table per database";
  EXPECT_FALSE(reader.TableChanged());
  TLocaleStringList words;
  words.Add("ve");
  // The parameters only wait in the writer at this point. The reader has nothing to notice until
  // Close writes them.
  writer.SetTextIndexParams(&words, {}, {});
  writer.Close();  // writes the parameters under the write lock
  EXPECT_TRUE(reader.TableChanged());
  reader.ResyncIfChanged();
  EXPECT_FALSE(reader.TableChanged());

  // Another session has its own shared table: the read lock re-reads the headers.
  TDataSession* other = engine.CreateSession();
  TDataDirectory* elsewhere = other->OpenDirectory("", folder.Path() + "/", false);
  TDataCursor& remote = NewCursor("Cari", elsewhere);
  remote.Open();
  remote.SetTextIndexParams(&words, StringToCharSet(" "), {});
  remote.Close();
  // ReadLockTable answers true when it takes the lock; exclusive and read-only cursors, tested
  // below, get false. Once it has been taken, the remote change has been absorbed and TableChanged
  // is false again.
  EXPECT_TRUE(reader.ReadLockTable());
  reader.ReadUnlockTable();
  EXPECT_FALSE(reader.TableChanged());
  session->SetStrictChangeDetection(true);
  // With strict detection on, PrepareRead returns with the read lock still held, so the caller has
  // to release it.
  reader.PrepareRead();
  EXPECT_TRUE(reader.ReadLocked());
  reader.ReadUnlockTable();
  EXPECT_FALSE(reader.ReadLocked());
}

// While the table is open exclusively nobody else can open it, so there is no change to look for
// and no read lock to take; ReadLockTable answers false without locking.
TEST_F(CursorFixture, AnExclusiveCursorNeverSeesChanges) {
  Create("Cari");
  TDataCursor& cursor = NewCursor("Cari");
  cursor.Exclusive = true;
  cursor.Open();
  EXPECT_FALSE(cursor.TableChanged());
  EXPECT_FALSE(cursor.ReadLockTable());
  EXPECT_FALSE(cursor.ReadLocked());
  TDataCursor& second = NewCursor("Cari");
  EXPECT_EQ(EngineErrorCodeOf([&] { second.Open(); }), TAVRIX_OSEACCES);
  EXPECT_FALSE(second.IsOpen());
}

// Whether a mode without write bits keeps this process from writing (root ignores modes).
bool WriteBitsBind(const std::string& path) {
  // "r+" asks for write access but neither creates nor truncates the file, so the probe leaves the
  // content alone. A missing file would also give true.
  FILE* probe = std::fopen(path.c_str(), "r+");
  if (probe) std::fclose(probe);
  return probe == nullptr;
}

TEST_F(CursorFixture, FilesWithoutWriteBitsMakeTheCursorReadOnly) {
  Create("Cari");
  for (const char* name : {"cari.dat", "cari.idx", "cari.blb"}) ASSERT_EQ(chmod(File(name).c_str(), 0444), 0);
  // The engine judges the mode bits themselves, so this holds for root too.
  TDataCursor& cursor = NewCursor("Cari");
  cursor.Open();
  // The test never sets ReadOnly; Open turned it on after looking at the files.
  EXPECT_TRUE(cursor.ReadOnly);
  EXPECT_TRUE(cursor.ReadOnlyFiles());
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.CheckWritable(); }), TAVRIX_OSEACCES);
  EXPECT_EQ(cursor.Table()->LockEntry(), nullptr) << "read-only files take no locks";
  EXPECT_FALSE(cursor.ReadLockTable());
  // Another process moves the data header's change counter: a cursor on read-only files
  // never reports it. Root can still write the file; others restore the bits for the child.
  const bool bound = WriteBitsBind(File("cari.dat"));
  const int child = testing::RunInChild([&] {
    if (bound && chmod(File("cari.dat").c_str(), 0644) != 0) return 1;
    std::vector<uint8_t> bytes = testing::ReadFileBytes(File("cari.dat"));
    // The counter is the first four bytes of the file, little endian. Any other value would do, as
    // the check only needs it to differ from what the cursor read at open.
    StoreLE32(bytes.data(), LoadLE32(bytes.data()) + 5);
    testing::WriteFileBytes(File("cari.dat"), bytes);
    return 0;
  });
  ASSERT_EQ(child, 0);
  cursor.Refresh();
  EXPECT_FALSE(cursor.TableChanged());
  cursor.Close();
  for (const char* name : {"cari.dat", "cari.idx", "cari.blb"}) chmod(File(name).c_str(), 0644);
}

TEST_F(CursorFixture, AFailedOpenLeavesNothingOpen) {
  Create("Cari");
  // A damaged header: the open fails and leaves no table, handle or lock behind.
  std::vector<uint8_t> bytes = testing::ReadFileBytes(File("cari.dat"));
  const std::vector<uint8_t> sound = bytes;
  // One altered header byte is enough to make the open fail; the test asks only for some error,
  // not for a certain code.
  bytes[8] = 99;
  testing::WriteFileBytes(File("cari.dat"), bytes);
  TDataCursor& cursor = NewCursor("Cari");
  EXPECT_NE(EngineErrorCodeOf([&] { cursor.Open(); }), 0);
  EXPECT_FALSE(cursor.IsOpen());
  EXPECT_EQ(cursor.Table(), nullptr);
  EXPECT_EQ(directory->OpenTableCount(), 0u);
  // The sound header goes back so that the child's DeleteTable further down meets a valid table,
  // and could fail only because of something still held here.
  testing::WriteFileBytes(File("cari.dat"), sound);

  // An encrypted table without its password.
  TTableStructure secret = Sample();
  secret.Encrypted = true;
  secret.Password = "gizli";
  Create("Gizli", secret);
  // The password must be off the session's list, or the open would find it there and succeed.
  session->RemoveAllPasswords();
  TDataCursor& locked = NewCursor("Gizli");
  EXPECT_EQ(EngineErrorCodeOf([&] { locked.Open(); }), TAVRIX_NOTSUFFTABLERIGHTS);
  EXPECT_EQ(directory->OpenTableCount(), 0u);

  // Nothing of this process holds the files: another process may delete them.
  const int child = testing::RunInChild([&] {
    TDataEngine fresh;
    fresh.Activate(TEngineActivation{});
    TDataSession* s = fresh.CreateSession();
    TDataDirectory* d = s->OpenDirectory("", folder.Path() + "/", false);
    // The cursor is declared after the engine and so is destroyed before it, while the directory
    // it refers to still exists.
    TDataCursor other(*d);
    other.SetTableName("Cari");
    try {
      other.DeleteTable();
    } catch (...) {
      // An exception must not leave the child's function; it becomes result 1, which the parent's
      // check reports.
      return 1;
    }
    return 0;
  });
  EXPECT_EQ(child, 0);
  EXPECT_TRUE(testing::ReadWholeFile(File("cari.dat")).empty());
  // The same cursor that failed is used again: a refused open leaves it fit for another try once
  // the password is known.
  session->AddPassword("gizli");
  locked.Open();
  EXPECT_TRUE(locked.IsEncrypted());
}

TEST_F(CursorFixture, FullTextParametersDefaultAndRoundTrip) {
  TTableStructure s = Sample();
  // Small pages make the 300 words set below run over several pages, so the round trip covers a
  // chain of parameter pages and not just one.
  s.IndexPageSize = 1024;
  Create("Cari", s);
  // A table made without stop words carries the engine's defaults.
  TDataCursor& first = NewCursor("Cari");
  first.Open();
  TLocaleStringList defaults;
  TCharSet default_space, default_include;
  TDataEngine::GetTextIndexDefaults(defaults, default_space, default_include);
  ASSERT_EQ(first.GetStopWords().Count(), 22);
  ASSERT_EQ(defaults.Count(), 22);
  EXPECT_EQ(first.GetSpaceChars(), default_space);
  EXPECT_EQ(first.GetIncludeChars(), default_include);

  TLocaleStringList words(1055);
  words.SetSorted(true);
  for (int i = 0; i < 300; ++i) words.Add("kelime" + std::to_string(i));
  first.SetTextIndexParams(&words, StringToCharSet(" -"), StringToCharSet("\xFD"));
  EXPECT_EQ(first.GetStopWords().Count(), 300) << "what was set is answered before it is written";
  first.Close();

  TDataCursor& second = NewCursor("Cari");
  second.Open();
  const TLocaleStringList& back = second.GetStopWords();
  ASSERT_EQ(back.Count(), 300);
  // The list is sorted, so each word is compared with the same position in `words` rather than
  // with a name rebuilt from i.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(back.Strings(i), words.Strings(i));
  EXPECT_EQ(second.GetSpaceChars(), StringToCharSet(" -"));
  EXPECT_EQ(second.GetIncludeChars(), StringToCharSet("\xFD"));
  // The words alone come to 10 * 7 + 90 * 8 + 200 * 9 = 2590 characters, more than the 2 * 1011
  // data bytes of two pages.
  EXPECT_GT(second.Table()->GetIndexPageCount(), 3);

  // A first parameter page of another kind.
  TPage* page = nullptr;
  ASSERT_TRUE(second.ReadTextIndexPage(second.GetTextParamsPage(), page));
  // The type is changed in the page held in memory, and the load below meets that same page. Each
  // ReadTextIndexPage is paired with a ReleaseIndexPage before anything else uses the page.
  page->SetPageType(pkLeaf);
  TCursorStorage::ReleaseIndexPage(page);
  EXPECT_EQ(EngineErrorCodeOf([&] { second.LoadTextIndexParams(); }), TAVRIX_INDEXCORRUPT);
  // The load took the read lock itself, so it must also give it back when it ends with an error.
  EXPECT_FALSE(second.ReadLocked());
  page = nullptr;
  ASSERT_TRUE(second.ReadTextIndexPage(second.GetTextParamsPage(), page));
  // The right type is put back because `third` shares this table and its pages with `second`,
  // which is still open; its loads would fail on the altered page.
  page->SetPageType(pkTextParams);
  TCursorStorage::ReleaseIndexPage(page);

  // Loading takes the read lock for itself only: a lock the caller holds stays held.
  TDataCursor& third = NewCursor("Cari");
  third.Open();
  EXPECT_FALSE(third.ReadLocked());
  third.GetStopWords();
  EXPECT_FALSE(third.ReadLocked());
  third.LoadTextIndexParams();
  // The lock is now the caller's. If the load released it on its way out, the caller would go on
  // reading without protection.
  third.ReadLockTable();
  third.LoadTextIndexParams();
  EXPECT_TRUE(third.ReadLocked());
  EXPECT_EQ(third.GetStopWords().Count(), 300);
  third.ReadUnlockTable();
}

TEST_F(CursorFixture, FullTextParametersOfAClosedCursorAreAnEngineErrorUntilLoaded) {
  Create("Cari");
  TDataCursor& cursor = NewCursor("Cari");
  // The getters load the parameters on first use, which needs an open table. Each read is kept
  // with its name so that a failure tells which one it was.
  const std::vector<std::pair<const char*, std::function<void()>>> reads = {
      {"GetStopWords", [&] { cursor.GetStopWords(); }},
      {"GetSpaceChars", [&] { cursor.GetSpaceChars(); }},
      {"GetIncludeChars", [&] { cursor.GetIncludeChars(); }},
      {"LoadTextIndexParams", [&] { cursor.LoadTextIndexParams(); }}};
  for (const auto& [name, read] : reads) {
    try {
      read();
      ADD_FAILURE() << name << " answered on a closed cursor";
    } catch (const ETavrixEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), TAVRIX_READERR) << name;
      EXPECT_EQ(error.Context().ErrorTableName, "Cari") << name;
      EXPECT_EQ(error.Context().ErrorDatabaseName, directory->GetNameOrPath()) << name;
    }
  }
  // Loaded while open, they stay with the cursor after it closes.
  cursor.Open();
  EXPECT_EQ(cursor.GetStopWords().Count(), 22);
  cursor.Close();
  // The getter answers from what is already loaded, while LoadTextIndexParams goes back to the
  // table and so fails on the closed cursor.
  EXPECT_EQ(cursor.GetStopWords().Count(), 22);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.LoadTextIndexParams(); }), TAVRIX_READERR);
  EXPECT_EQ(cursor.GetStopWords().Count(), 22) << "a refused load keeps what was loaded";
}

TEST_F(CursorFixture, ACursorNamedAgainReadsTheOtherTablesParameters) {
  TTableStructure s = Sample();
  s.StopWords = std::vector<std::string>{"ve", "ile"};
  Create("Cari", s);
  s = Sample();
  s.StopWords = std::vector<std::string>{"veya"};
  Create("Banka", s);

  TDataCursor& cursor = NewCursor("Cari");
  cursor.Open();
  EXPECT_EQ(cursor.GetStopWords().Count(), 2);
  cursor.Close();
  // Naming the cursor again must discard the two words loaded from the first table; if they
  // stayed, the count after this open would be 2 instead of 1.
  cursor.SetTableName("Banka");
  cursor.Open();
  ASSERT_EQ(cursor.GetStopWords().Count(), 1);
  EXPECT_EQ(cursor.GetStopWords().Strings(0), "veya");
  cursor.Close();

  // Parameters set and not yet written stay with the cursor until it writes them.
  TLocaleStringList words;
  words.Add("ama");
  // These are set while the cursor is closed and not yet written, so unlike loaded ones they
  // outlast the new name: the cursor answers "ama" and not the "ve" and "ile" stored in Cari.
  cursor.SetTextIndexParams(&words, StringToCharSet(" "), StringToCharSet(""));
  cursor.SetTableName("Cari");
  cursor.Open();
  ASSERT_EQ(cursor.GetStopWords().Count(), 1);
  EXPECT_EQ(cursor.GetStopWords().Strings(0), "ama");
  cursor.Close();
}

TEST_F(CursorFixture, CreateRefusesAnExistingTableUnlessOverwriting) {
  Create("Cari");
  TDataCursor& cursor = NewCursor("CARI");
  cursor.Exclusive = true;
  TTableStructure s = Sample();
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.CreateTable(s); }), TAVRIX_TABLEEXISTS);
  // CreateTable works on the structure it is given, so each attempt starts from a new sample
  // rather than from what an earlier call left.
  s = Sample();
  s.Overwrite = true;
  // The extra field is what shows the table was really replaced: the old one has three fields, the
  // new one four.
  s.Fields.push_back(TFieldDefinition::Make(4, "EXTRA", FLD_DATE));
  cursor.CreateTable(s);
  cursor.Open();
  EXPECT_EQ(cursor.GetFieldCount(), 4);
  cursor.Close();

  TDataCursor& shared = NewCursor("Yeni");
  s = Sample();
  EXPECT_EQ(EngineErrorCodeOf([&] { shared.CreateTable(s); }), TAVRIX_NEEDEXCLACCESS);
  shared.Exclusive = true;
  shared.ReadOnly = true;
  EXPECT_EQ(EngineErrorCodeOf([&] { shared.CreateTable(s); }), TAVRIX_OSEACCES);
  // The refusals are cleared one at a time, so each check meets only the next one: first no
  // exclusive access, then read-only, then a field name that is not allowed.
  shared.ReadOnly = false;
  s.Fields[1].SetName("RecordID");
  EXPECT_EQ(EngineErrorCodeOf([&] { shared.CreateTable(s); }), TAVRIX_INVALIDFIELDNAME);
  EXPECT_TRUE(testing::ReadWholeFile(File("yeni.dat")).empty()) << "nothing is written before the checks pass";

  // A table needs a name: no nameless files are made.
  for (const char* blank : {"", "   ", "/veri/"}) {
    // Dropping the path from "/veri/" leaves nothing, so it must be refused like the empty and the
    // blank name.
    TDataCursor& nameless = NewCursor(blank);
    nameless.Exclusive = true;
    s = Sample();
    EXPECT_EQ(EngineErrorCodeOf([&] { nameless.CreateTable(s); }), TAVRIX_OSEACCES) << "'" << blank << "'";
  }
  EXPECT_FALSE(std::filesystem::exists(File(".dat")));
  EXPECT_FALSE(std::filesystem::exists(File("   .dat")));
}

TEST_F(CursorFixture, OverwritingATableInUseElsewhereIsRefused) {
  Create("Cari");
  TTableStructure s = Sample();
  s.Overwrite = true;
  s.Fields.push_back(TFieldDefinition::Make(4, "EXTRA", FLD_DATE));
  // The bytes are kept so that a refused overwrite can be shown to have left the data file
  // untouched, not merely to have raised an error.
  const std::vector<uint8_t> before = testing::ReadFileBytes(File("cari.dat"));

  // Another session of this process holds it.
  TDataDirectory* elsewhere = engine.CreateSession()->OpenDirectory("", folder.Path() + "/", false);
  TDataCursor& holder = NewCursor("Cari", elsewhere);
  holder.Open();
  TDataCursor& creator = NewCursor("Cari");
  creator.Exclusive = true;
  EXPECT_NE(EngineErrorCodeOf([&] { creator.CreateTable(s); }), 0);
  holder.Close();
  EXPECT_EQ(testing::ReadFileBytes(File("cari.dat")), before);
  {
    // The child keeps the table open only while this object lives, so the refusal has to be
    // checked inside the block.
    testing::TChildHolder child(HoldOpen(folder.Path(), "Cari"));
    ASSERT_EQ(child.SetupResult(), 0);
    s = Sample();
    s.Overwrite = true;
    EXPECT_NE(EngineErrorCodeOf([&] { creator.CreateTable(s); }), 0);
  }
  EXPECT_EQ(testing::ReadFileBytes(File("cari.dat")), before);
}

TEST_F(CursorFixture, DeleteAndRenameRefuseOpenTables) {
  Create("Cari");
  TDataCursor& cursor = NewCursor("Cari");
  cursor.Open();
  // The error depends on who has the table open: the cursor itself gives TAVRIX_TABLEOPEN, while
  // another cursor of the same session gives TAVRIX_OSEACCES.
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.DeleteTable(); }), TAVRIX_TABLEOPEN);
  TDataCursor& other = NewCursor("Cari");
  EXPECT_EQ(EngineErrorCodeOf([&] { other.DeleteTable(); }), TAVRIX_OSEACCES);
  EXPECT_EQ(EngineErrorCodeOf([&] { other.RenameTable("Musteri"); }), TAVRIX_OSEACCES);
  cursor.Close();

  // Another session of this process, and another process.
  TDataSession* second = engine.CreateSession();
  TDataDirectory* elsewhere = second->OpenDirectory("", folder.Path() + "/", false);
  TDataCursor& holder = NewCursor("Cari", elsewhere);
  holder.Open();
  EXPECT_NE(EngineErrorCodeOf([&] { other.DeleteTable(); }), 0);
  EXPECT_NE(EngineErrorCodeOf([&] { other.RenameTable("Musteri"); }), 0);
  holder.Close();
  {
    testing::TChildHolder child(HoldOpen(folder.Path(), "Cari"));
    ASSERT_EQ(child.SetupResult(), 0);
    EXPECT_NE(EngineErrorCodeOf([&] { other.DeleteTable(); }), 0);
    EXPECT_NE(EngineErrorCodeOf([&] { other.RenameTable("Musteri"); }), 0);
  }
  EXPECT_FALSE(testing::ReadWholeFile(File("cari.dat")).empty()) << "nothing lost";

  Create("Banka");
  // The target is looked for by its lower-case file name, so "BANKA" collides with the table made
  // as "Banka".
  EXPECT_EQ(EngineErrorCodeOf([&] { other.RenameTable("BANKA"); }), TAVRIX_TABLEEXISTS);
  // The earlier refusals left `other` usable, and with all holders gone the same call now
  // succeeds. All three files must move, as a table missing one of them would be incomplete.
  other.RenameTable("Musteri");
  EXPECT_TRUE(testing::ReadWholeFile(File("cari.dat")).empty());
  EXPECT_FALSE(testing::ReadWholeFile(File("musteri.dat")).empty());
  EXPECT_FALSE(testing::ReadWholeFile(File("musteri.idx")).empty());
  EXPECT_FALSE(testing::ReadWholeFile(File("musteri.blb")).empty());
  TDataCursor& renamed = NewCursor("Musteri");
  renamed.Open();
  EXPECT_EQ(renamed.GetFieldCount(), 3);
  renamed.Close();
  renamed.DeleteTable();
  EXPECT_TRUE(testing::ReadWholeFile(File("musteri.dat")).empty());
  EXPECT_TRUE(testing::ReadWholeFile(File("musteri.idx")).empty());
  EXPECT_TRUE(testing::ReadWholeFile(File("musteri.blb")).empty());
  EXPECT_EQ(EngineErrorCodeOf([&] { renamed.DeleteTable(); }), TAVRIX_OSENOENT);
}

TEST_F(CursorFixture, InstalledDefinitionsPlaceComputedFieldsAfterTheRecord) {
  Create("Cari");
  TDataCursor& cursor = NewCursor("Cari");
  cursor.Open();
  const uint16_t record_size = cursor.GetRecordSize();
  // The definitions are copied out first because InstallFieldDefinitions replaces the cursor's own
  // list, and the test adds to the copy.
  std::vector<TFieldDefinition> fields(cursor.FieldDefinitions().begin(), cursor.FieldDefinitions().end());
  TFieldDefinition total = TFieldDefinition::Make(9, "TOTAL", FLD_FLOAT);
  total.SetComputed(true);
  fields.push_back(total);
  cursor.InstallFieldDefinitions(fields);
  EXPECT_TRUE(cursor.HasComputedFields());
  // Computed fields are not stored, so they are placed after the stored record and the offsets of
  // the stored fields stay valid. The FLOAT adds 9 bytes to the record in memory.
  EXPECT_EQ(cursor.FieldDefinitions()[3].Offset(), record_size);
  EXPECT_EQ(cursor.GetRecordSize(), record_size + 9);
  cursor.SetFieldOrigins();
  EXPECT_EQ(cursor.FieldDefinitions()[3].Origin(), "Cari.TOTAL");

  // Computed fields that would carry the record past what 16-bit offsets reach are refused,
  // and the definitions installed before stay.
  std::vector<TFieldDefinition> wide = fields;
  // 128 fields of 512 characters come to 65536 bytes even before the stored fields are counted,
  // one more than the largest 16-bit value, 65535.
  for (int16_t i = 0; i < 128; ++i) {
    TFieldDefinition text = TFieldDefinition::Make(int16_t(10 + i), "T" + std::to_string(i), FLD_STRING, 0, 512);
    text.SetComputed(true);
    wide.push_back(text);
  }
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.InstallFieldDefinitions(wide); }), TAVRIX_RECTOOBIG);
  // The count and the size are still those with TOTAL, so the limit is checked before the
  // installed list is replaced.
  EXPECT_EQ(cursor.GetFieldCount(), fields.size());
  EXPECT_EQ(cursor.GetRecordSize(), record_size + 9);
}

}  // namespace
}  // namespace tavrix
