// Old tables: their headers through GetDataHeader and their upgrade to the current version.
// The old files come from make_old_table.py, written from the old layouts; the upgraded files
// are read back by check_upgraded_table.py, which knows only the current layout.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/md5.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/cursor/data_cursor.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/format_settings.h"
#include "engine/lib/little_endian.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// Built from the compile-time source folder, so the scripts are found whatever the working
// directory; callers append a bare file name to the closing slash.
const std::string kScripts = std::string(TAVRIX_SOURCE_DIR) + "/engine/cursor/maintenance/tests/";

// A file that can't be opened gives an empty string, not an error, because the stream iterator is
// then at its end from the start.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One temp folder serves as the database directory, as the place the Python scripts write to and,
// in its "work" subfolder, as the session's private directory. All cursors made by NewCursor share
// one log.
struct UpgradeFixture : ::testing::Test {
  UpgradeFixture() {
    engine.Activate(TEngineActivation{});
    engine.LoadLocales();
    session = engine.CreateSession();
    session->SetLockRetryCount(0);
    ::mkdir(folder.File("work").c_str(), 0700);
    // A private directory of its own lets UpgradeAndCheck assert that the upgrade leaves no work
    // file there. The slash is added by hand here and for the database directory.
    session->SetPrivateDir(folder.File("work") + "/");
    directory = session->OpenDirectory("", folder.Path() + "/", false);
  }
  ~UpgradeFixture() override {
    // The cursors were built on the session's directory, so they go before the sessions are freed.
    // Left to member destruction, they would go only after this body had run.
    cursors.clear();
    engine.FreeSessions();
  }
  TDataCursor& NewCursor(const std::string& table) {
    // Holding each cursor by pointer keeps its address when the vector grows, so references
    // returned earlier stay valid after further calls.
    cursors.push_back(std::make_unique<TDataCursor>(*directory));
    cursors.back()->SetTableName(table);
    // UpgradeTable refuses a cursor that is not exclusive, as GuardsAndMissingTables checks by
    // switching this off again.
    cursors.back()->Exclusive = true;
    // The lambda captures nothing and gets the log through the owner pointer. Since all cursors
    // append to the same vector, a test that compares the whole log clears it first.
    cursors.back()->SetLogCallback(&log, [](void* owner, const std::string& text) {
      static_cast<std::vector<std::string>*>(owner)->push_back(text);
    });
    return *cursors.back();
  }
  // Has the script write the table files and a JSON account of their content, which the checker
  // and the BLOB comparison read later. It returns void because the ASSERT macros require that.
  void MakeOldTable(const std::string& table, int version) {
    const auto result = testing::RunProgram({"python3", kScripts + "make_old_table.py", folder.Path(), table,
                                             std::to_string(version), Expected(table)});
    ASSERT_EQ(result.exitCode, 0) << result.output;
  }
  std::string Expected(const std::string& table) { return folder.File(table + ".json"); }
  // Matches a whole line exactly; lines that end in a time are compared by their beginning
  // instead.
  bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
  // Upgrades the table "eski" made by MakeOldTable and checks the result.
  void UpgradeAndCheck(TDataCursor& cursor);
  // The skip stands in SetUp because GoogleTest then leaves out the test body; in a helper it
  // would only return from that helper.
  void SetUp() override {
    if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  }

  // Declared first and so destroyed last: the cursors and the engine are gone before the folder's
  // destructor runs.
  testing::TempFolder folder;
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
  std::vector<std::unique_ptr<TDataCursor>> cursors;
  std::vector<std::string> log;
};

// The parameter is the version number given to the script, and the same number is expected in the
// version byte of the header.
struct OldVersions : UpgradeFixture, ::testing::WithParamInterface<int> {};

// The header of each old version through GetDataHeader and the closed cursor's getters, then
// the upgrade of the same table.
TEST_P(OldVersions, HeaderIsBuiltInTheCurrentFormAndTheUpgradeGivesTheRows) {
  const int version = GetParam();
  MakeOldTable("eski", version);
  TDataCursor& cursor = NewCursor("eski");
  std::array<uint8_t, kTableHeaderSize> header{};
  // Starts non-empty so that the later comparison with "" proves that GetDataHeader sets the
  // password of an unencrypted table.
  std::string password = "x";
  cursor.GetDataHeader(header, password);
  const uint8_t* h = header.data();
  EXPECT_EQ(h[data_header::kVersion], version);
  EXPECT_EQ(0, std::memcmp(h + data_header::kSignature, engine.SignatureDigest().data(), 16));
  EXPECT_EQ(LoadLE32(h + data_header::kRecordCount), 0u);
  EXPECT_EQ(LoadLE32(h + data_header::kIndexPageSize), 4096u);
  EXPECT_EQ(LoadLE32(h + data_header::kLastRecordID), 5u);
  EXPECT_EQ(LoadLE32(h + data_header::kLastAutoInc), 5u);
  // The next slot is 5 and the first free one is 2, so slots 1, 3 and 4 hold rows. That fits the 4
  // records converted, the 3 counted after the upgrade and the slots whose BLOBs are read.
  EXPECT_EQ(LoadLE32(h + data_header::kNextSlot), 5u);
  EXPECT_EQ(LoadLE32(h + data_header::kFirstFreeSlot), 2u);
  EXPECT_EQ(LoadLE32(h + data_header::kBlobBlockSize), 100u);  // rounded only by the upgrade
  EXPECT_EQ(LoadLE32(h + data_header::kLastBlobRevision), 9u);
  EXPECT_EQ(LoadLE16(h + data_header::kFieldCount), 8u);
  EXPECT_EQ(LoadLE16(h + data_header::kUserMajor), 3u);
  EXPECT_EQ(LoadLE16(h + data_header::kUserMinor), 11u);
  // The header keeps the time less a bias; adding it back must give 45000.5.
  EXPECT_DOUBLE_EQ(LoadLEDouble(h + data_header::kLastUpdate) + kLastUpdateBias, 45000.5);
  EXPECT_EQ(password, "");
  // The getters of a closed cursor read the same header.
  EXPECT_EQ(cursor.GetDescription(), "Eski tablo " + std::to_string(version));
  EXPECT_EQ(cursor.GetLastAutoInc(), 5u);
  EXPECT_EQ(cursor.GetBlobBlockSize(), 100u);
  EXPECT_EQ(cursor.GetIndexPageSize(), 4096u);
  EXPECT_EQ(cursor.GetUserMajorVersion(), 3u);
  EXPECT_FALSE(cursor.IsEncrypted());

  // Comes last because the upgrade rewrites the table, after which the old header values could no
  // longer be checked.
  UpgradeAndCheck(cursor);
}

void UpgradeFixture::UpgradeAndCheck(TDataCursor& cursor) {
  // The old bytes are taken before the upgrade, since afterwards they are expected only under the
  // extensions dup, iup and bup.
  const std::string old_data = FileBytes(folder.File("eski.dat"));
  const std::string old_index = FileBytes(folder.File("eski.idx"));
  const std::string old_blob = FileBytes(folder.File("eski.blb"));
  std::vector<std::string> steps;
  // Keeping only the reports of 100 percent gives one entry for each finished step, in order,
  // whatever percents were reported in between.
  cursor.SetStepProgressCallback(&steps, [](void* owner, const std::string& step, int32_t percent) {
    if (percent == 100) static_cast<std::vector<std::string>*>(owner)->push_back(step);
  });
  cursor.UpgradeTable(false, false);

  EXPECT_EQ(FileBytes(folder.File("eski.dup")), old_data);
  EXPECT_EQ(FileBytes(folder.File("eski.iup")), old_index);
  EXPECT_EQ(FileBytes(folder.File("eski.bup")), old_blob);
  const auto checked = testing::RunProgram(
      {"python3", kScripts + "check_upgraded_table.py", folder.Path(), "eski", Expected("eski"), "--repaired"});
  // Both the exit code and the exact output are checked, so an extra line printed by the script
  // fails the test too.
  EXPECT_EQ(checked.exitCode, 0);
  EXPECT_EQ(checked.output, "ok\n");

  // Must be an ASSERT: front() and back() on an empty log would be undefined behaviour.
  ASSERT_GE(log.size(), 2u);
  // rfind with position 0 is a test for a prefix; the time that follows can't be known in advance.
  EXPECT_EQ(log.front().rfind("Upgrade of table eski to version 4.00 started at ", 0), 0u) << log.front();
  EXPECT_EQ(log.back().rfind("Upgrade of table eski to version 4.00 completed at ", 0), 0u) << log.back();
  EXPECT_TRUE(Logged("Field name 'RecordHash' is a reserved field name and has been changed to '_RecordHash'"));
  EXPECT_TRUE(Logged("Field definitions of eski upgraded to latest table version 4.00"));
  // Four slots were in use or freed before next slot 5, so the free slot 2 is converted along with
  // the three rows.
  EXPECT_TRUE(Logged("4 records of eski upgraded to latest table version 4.00"));
  EXPECT_TRUE(Logged("Index definitions of eski upgraded to latest table version 4.00"));
  EXPECT_TRUE(Logged("BLOB header of eski upgraded to latest table version 4.00"));
  EXPECT_TRUE(Logged("4 BLOB blocks of eski upgraded to latest table version 4.00"));
  // The vector comparison fixes the order as well: the conversion steps come first, then the
  // repair steps, with the index rebuild at the end.
  EXPECT_EQ(steps, (std::vector<std::string>{"Upgrading field definitions for eski", "Upgrading records for eski",
                                              "Upgrading index definitions for eski", "Upgrading BLOB blocks for eski",
                                              "Repairing headers", "Repairing record, index, and BLOB data",
                                              "Rebuilding indexes"}));
  // The repair step counts the records, which the converted header does not know.
  EXPECT_TRUE(Logged("Invalid total record count of 0, error fixed"));
  // No work file is left behind.
  EXPECT_TRUE(std::filesystem::is_empty(folder.File("work")));

  // The engine opens the upgraded table and finds its records.
  TDataCursor& reader = NewCursor("eski");
  reader.Open();
  EXPECT_EQ(reader.GetTableRecordCount(), 3u);
  EXPECT_EQ(reader.GetFieldCount(), 8u);
  // Position 5, counted from zero, is the sixth field, the one whose reserved name the log
  // reported as changed.
  EXPECT_EQ(reader.FieldDefinitions()[5].Name(), "_RecordHash");
  // NewCursor makes its cursors exclusive, so each one is closed before another opens the same
  // table.
  reader.Close();

  // Every BLOB reads back whole: the chains were packed into the new block size.
  const auto notes = testing::RunProgram(
      {"python3", "-c",
       "import json, sys\n"
       "for row in json.load(open(sys.argv[1]))['rows']:\n"
       "    if row['status'] == 3: print(row['id'], row['values']['NOTE'] or '')",
       Expected("eski")});
  // The script prints the id and the hex text of NOTE for rows of status 3. A null NOTE is printed
  // as an empty text, which leaves the id and one blank.
  ASSERT_EQ(notes.exitCode, 0) << notes.output;
  TDataCursor& blobs = NewCursor("eski");
  blobs.Open();
  const int32_t note = blobs.GetFieldNumber("NOTE");
  std::vector<std::string> read;
  // Slot 2 is the free one. Going up through the others has to match the order of the rows in the
  // JSON file, because the joined texts are compared as a whole.
  for (uint32_t slot : {1u, 3u, 4u}) {
    blobs.ReadRecordBySlot(slot);
    std::vector<uint8_t> record(blobs.GetRecordBuffer().begin(), blobs.GetRecordBuffer().end());
    // The size returned here sets the buffer, and GetBlob must then deliver exactly that many
    // bytes. The BLOB is freed before the next slot is read.
    const int32_t size = blobs.OpenBlob(note, record, false, false, false, kBlobRead);
    std::vector<uint8_t> bytes(size_t(size), 0);
    EXPECT_EQ(blobs.GetBlob(note, record, false, uint32_t(size), bytes.data(), 0), uint32_t(size));
    blobs.FreeBlob(note, record, false, false);
    std::string hex;
    // High half first, in lower case like the JSON text: byte 0x4F gives 4 and 15, hence "4f".
    for (uint8_t b : bytes) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    // The RecordID starts at byte 5 of a record, after the status byte and the four bytes of the
    // slot link.
    read.push_back(std::to_string(LoadLE32(record.data() + 5)) + " " + hex);
  }
  blobs.Close();
  std::string joined;
  for (const std::string& line : read) joined += line + "\n";
  EXPECT_EQ(joined, notes.output);

  // Every index was built and every BLOB chain stamped: the upgraded table verifies sound.
  log.clear();
  TDataCursor& verifier = NewCursor("eski");
  EXPECT_TRUE(verifier.RepairTable(true, false, false, false, false));
  // The log was emptied just before, so any finding logged beyond the two expected lines changes
  // the count; the lines are printed on failure.
  EXPECT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
}

INSTANTIATE_TEST_SUITE_P(Versions, OldVersions, ::testing::Values(0, 1, 2, 3, 4, 5));

TEST_F(UpgradeFixture, CurrentTableOnlyLogsThatItIsAtTheHighestVersion) {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER));
  NewCursor("yeni").CreateTable(s);
  // Taken once the table exists, so that the comparison below covers the upgrade call alone.
  const std::string before = FileBytes(folder.File("yeni.dat"));
  log.clear();
  // Unlike the encrypted table further down, a current one raises no error: the call returns after
  // its log line.
  NewCursor("yeni").UpgradeTable(false, false);
  EXPECT_EQ(log, std::vector<std::string>{"yeni is already at the highest table version of 4.00, upgrade aborted"});
  EXPECT_EQ(FileBytes(folder.File("yeni.dat")), before);
  // No dup file means that the version check came before any backup was made.
  EXPECT_FALSE(std::filesystem::exists(folder.File("yeni.dup")));
}

TEST_F(UpgradeFixture, EncryptedOldTableIsRefusedAndLeftAsItWas) {
  MakeOldTable("gizli", 3);
  {
    // Opening for both input and output keeps the existing content, and the block closes the
    // stream so the changed byte is on file before the table is read.
    std::fstream data(folder.File("gizli.dat"), std::ios::in | std::ios::out | std::ios::binary);
    // Setting byte 86 of this old header to 1 is what makes the engine take the table for
    // encrypted.
    data.seekp(86);
    data.put(char(1));
  }
  const std::string before = FileBytes(folder.File("gizli.dat"));
  TDataCursor& cursor = NewCursor("gizli");
  std::array<uint8_t, kTableHeaderSize> header{};
  std::string password;
  // Reading the header fails with the same code as the upgrade, though only the upgrade is checked
  // for a log line.
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.GetDataHeader(header, password); }), TAVRIX_OLDVERSION);
  EXPECT_EQ(EngineErrorCodeOf([&] { cursor.UpgradeTable(false, false); }), TAVRIX_OLDVERSION);
  EXPECT_TRUE(Logged("gizli is an encrypted table of table version 1.08, which cannot be upgraded, upgrade aborted"));
  EXPECT_EQ(FileBytes(folder.File("gizli.dat")), before);
  EXPECT_FALSE(std::filesystem::exists(folder.File("gizli.dup")));
}

TEST_F(UpgradeFixture, GuardsAndMissingTables) {
  MakeOldTable("eski", 2);
  // Each case breaks one precondition: exclusive access, write access, and a table that exists.
  // None may get as far as a backup file.
  TDataCursor& shared = NewCursor("eski");
  shared.Exclusive = false;
  EXPECT_EQ(EngineErrorCodeOf([&] { shared.UpgradeTable(false, false); }), TAVRIX_NEEDEXCLACCESS);
  TDataCursor& read_only = NewCursor("eski");
  read_only.ReadOnly = true;
  EXPECT_EQ(EngineErrorCodeOf([&] { read_only.UpgradeTable(false, false); }), TAVRIX_OSEACCES);
  EXPECT_EQ(EngineErrorCodeOf([&] { NewCursor("yok").UpgradeTable(false, false); }), TAVRIX_OSENOENT);
  EXPECT_FALSE(std::filesystem::exists(folder.File("eski.dup")));
}

TEST_F(UpgradeFixture, OpenCursorGivesTheTableHeaderAndTheFittingPassword) {
  TTableStructure s;
  s.Fields.push_back(TFieldDefinition::Make(1, "ID", FLD_INTEGER));
  s.Encrypted = true;
  s.Password = "Gizli1";
  s.Description = "Şifreli";
  // The session must know the password beforehand; GetDataHeader hands back the one that fits,
  // even while the cursor is closed.
  session->AddPassword("Gizli1");
  NewCursor("sifreli").CreateTable(s);
  TDataCursor& cursor = NewCursor("sifreli");
  std::array<uint8_t, kTableHeaderSize> closed{}, open{};
  std::string closed_password, open_password;
  cursor.GetDataHeader(closed, closed_password);
  cursor.Open();
  cursor.GetDataHeader(open, open_password);
  EXPECT_EQ(closed_password, "Gizli1");
  EXPECT_EQ(open_password, "Gizli1");
  EXPECT_EQ(open[data_header::kEncrypted], 1);
  // The length is the offset of the changed mark, so just the bytes before it must agree between
  // the closed and the open header.
  EXPECT_EQ(std::memcmp(closed.data(), open.data(), data_header::kChangedMark), 0);
  cursor.Close();
}

TEST(ConvertDefaultValue, OldTextsTakeTheirCurrentForm) {
  // Comma decimals and day-first dates differ from the converted form, so a conversion that
  // ignored the locale would fail the cases below.
  TLocaleFormats formats;
  formats.DecimalSeparator = ',';
  formats.DateSeparator = '.';
  formats.ShortDateFormat = "dd.mm.yyyy";
  formats.TimeSeparator = ':';
  formats.ShortTimeFormat = "hh:mm";
  formats.LongTimeFormat = "hh:mm:ss";
  TFormatSettingsScope scope(formats);
  // The outcome depends on the type: "NOW" is converted for a TIMESTAMP but kept for a DATE. Text
  // that is no valid date, such as 31.02.2024, stays as it is, while "2,50" becomes "2.5" for a
  // FLOAT.
  const struct {
    const char* text;
    uint8_t type;
    const char* expected;
  } cases[] = {
      {"NOW", FLD_TIMESTAMP, "CURRENT_TIMESTAMP"},
      {"now", FLD_TIMESTAMP, "CURRENT_TIMESTAMP"},
      {"Date", FLD_TIMESTAMP, "CURRENT_DATE"},
      {"TIME", FLD_TIMESTAMP, "CURRENT_TIME"},
      {"date", FLD_DATE, "CURRENT_DATE"},
      {"time", FLD_TIME, "CURRENT_TIME"},
      {"NOW", FLD_DATE, "NOW"},
      {"05.03.2024", FLD_DATE, "2024-03-05"},
      {"31.02.2024", FLD_DATE, "31.02.2024"},
      {"13:07", FLD_TIME, "13:07"},
      {"13:07:09", FLD_TIME, "13:07:09"},
      {"05.03.2024 13:07:09", FLD_TIMESTAMP, "2024-03-05 13:07:09"},
      {"05.03.2024", FLD_TIMESTAMP, "2024-03-05"},
      {"08:30", FLD_TIMESTAMP, "08:30"},
      {"2,50", FLD_FLOAT, "2.5"},
      {"-1234,125", FLD_DECIMAL, "-1234.125"},
      {"1,5", FLD_STRING, "1,5"},
      {"12", FLD_INTEGER, "12"},
      {"", FLD_FLOAT, ""},
  };
  // The type is cast to int because a uint8_t would be printed as a character.
  for (const auto& c : cases)
    EXPECT_EQ(TDataCursor::ConvertDefaultValue(c.text, c.type), c.expected) << c.text << " type " << int(c.type);
  // Numbers are stricter than dates: text that can't be read raises an error. "1.5" fails because
  // the decimal separator is a comma here.
  EXPECT_ANY_THROW(TDataCursor::ConvertDefaultValue("iki", FLD_FLOAT));
  EXPECT_ANY_THROW(TDataCursor::ConvertDefaultValue("1.5", FLD_DECIMAL));
}

}  // namespace
}  // namespace tavrix
