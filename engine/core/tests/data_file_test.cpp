// The data file: its header and definitions checked by a python3 reader written from the
// format, record sizes, counters, encryption checked with openssl and hashlib, version and
// signature checks, damaged headers, and a fuzz run over random header images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/data_file.h"
#include "engine/lib/dates.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "test_support/hex_text.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

// "Cari kartları" in Windows-1254.
constexpr std::string_view kDescription = "Cari kartlar\xFD";
// Built from the source directory, so the scripts are found whatever the working directory of the
// test run is.
const std::string kScripts = std::string(TAVRIX_SOURCE_DIR) + "/engine/core/tests/";

// A shared table with an optional password; its check value is the password's MD5 digest
// enciphered under the key made from that digest.
struct TTestTable : TTableFileOwner {
  // Without a password the context stays null, and that is how the methods below recognise a table
  // that has none.
  explicit TTestTable(TDataEngine& engine, std::string password = "") : engine(engine) {
    if (!password.empty()) {
      digest = MD5Of(password);
      context = engine.CryptoInit(digest);
    }
  }
  std::string GetDisplayName() const override { return "CARI"; }
  void EncryptBuffer(std::span<uint8_t> buffer) override {
    if (!context) TTableFileOwner::EncryptBuffer(buffer);
    engine.EncryptBuffer(*context, buffer);
  }
  void DecryptBuffer(std::span<uint8_t> buffer) override {
    if (!context) TTableFileOwner::DecryptBuffer(buffer);
    engine.DecryptBuffer(*context, buffer);
  }
  // A missing password and a wrong one both end in the base class, which the tests see as
  // TAVRIX_NOTSUFFTABLERIGHTS. The null test comes first because CheckValue() dereferences the
  // context.
  void CheckPassword(const TMD5Digest& check_value) override {
    if (!context || check_value != CheckValue()) TTableFileOwner::CheckPassword(check_value);
  }
  // Needs a context, so it may be called only on a table with a password. EncryptBuffer() works in
  // place, hence the copy: enciphering the member would change the digest for the next call. The
  // result must be the same at each call, also after slots were enciphered, since CheckPassword()
  // compares it with the value stored in the header.
  TMD5Digest CheckValue() {
    TMD5Digest check = digest;
    engine.EncryptBuffer(*context, check);
    return check;
  }
  TDataEngine& engine;
  TMD5Digest digest{};
  std::unique_ptr<TCryptoContext> context;
};

// Make() is given no offset, so the offsets are assigned here in list order. The first field
// starts at 25, right after the record's own header.
std::vector<TFieldDefinition> Fields(std::vector<TFieldDefinition> fields) {
  AssignFieldOffsets(fields);
  return fields;
}

class DataFileTest : public ::testing::Test {
 protected:
  // Runs before each test on a fresh fixture, so limits and signatures set on the engine object by
  // one test are not carried to the next.
  void SetUp() override { engine_.Activate(TEngineActivation{}); }

  // A new table file with the given fields, header and definitions written.
  void Create(TDataFile& file, const std::string& path, const std::vector<TFieldDefinition>& fields,
              TTestTable* cipher = nullptr) {
    file.FileName = path;
    file.CreateNew();
    // After the locale 1055 and the user version 2.3 come the encryption flag and the check value,
    // which is all zero without a cipher. The last numbers are the index page size 4096, the BLOB
    // block size 512 and the last autoinc value 7; the python reader's expected values repeat
    // them.
    file.InitHeader(1055, 2, 3, cipher != nullptr, cipher ? cipher->CheckValue() : TMD5Digest{},
                    kDescription, 4096, 512, 7);
    // Must come before WriteHeader(), because it works out the record size and field count that
    // the header stores.
    file.SetFieldDefinitions(fields);
    file.WriteHeader(true);
    file.WriteFieldDefinitions();
  }
  // Appends a record in use whose INTEGER field 1 (offset 25) holds `value`.
  void Append(TDataFile& file, int32_t value) {
    // Asks for the slot just past the last one, which makes the file grow by one record. The
    // ASSERT returns from this helper only, so a failed append is reported but the calling test
    // goes on.
    TBuffer* buffer = nullptr;
    ASSERT_TRUE(file.GetBuffer(nullptr, 0, file.GetLastSlot() + 1, false, 0, buffer));
    auto* record = static_cast<TRecord*>(buffer);
    record->SetStatus(kSlotInUse);
    record->SetRecordID(file.NewRecordID());
    // Offset 25 is the field's has-value byte and the four value bytes follow at 26, so the
    // INTEGER ends at 30.
    record->Data()[25] = 1;
    StoreLE32(record->Data().data() + 26, uint32_t(value));
    // Computed after the value is in place; a hash taken earlier would not match the one computed
    // when the record is read back.
    record->SetRecordHash(record->ComputeRecordHash());
    // GetBuffer() hands the buffer out pinned. The record pointer must not be used after this
    // call.
    UnpinBuffer(record);
    file.IncRecordCount();
  }
  // Writes the cached records first and then the header that counts them. Until this has run, the
  // appended records are not to be expected in the file image.
  void Save(TDataFile& file) {
    file.WriteDirtyBuffers(false);
    file.WriteHeader(false);
  }
  // Returns the script's name=value lines as a map. A failed run is recorded but does not stop the
  // test; the missing names then show up at the lookups.
  std::map<std::string, std::string> ReadWithPython(const std::string& path) {
    const auto result = testing::RunProgram({"python3", kScripts + "read_data_header.py", path});
    EXPECT_EQ(result.exitCode, 0);
    std::map<std::string, std::string> values;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
      // Splits at the first equals sign, so a value may contain further ones. Lines without one
      // are skipped.
      const size_t eq = line.find('=');
      if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
  }
  // Writes a file image through the engine's registry (disk or in-memory).
  void PutImage(const std::string& name, bool in_memory, const std::vector<uint8_t>& image) {
    TBaseFile* file = nullptr;
    // The tests put image after image under one name and rely on each starting from an empty file;
    // otherwise a shortened image would keep the tail of the one before. An empty image is valid
    // here and writes 0 bytes.
    const int32_t handle = engine_.CreateFile(name, in_memory, false, false, file);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(file->Write(uint32_t(handle), image.data(), uint32_t(image.size())), int32_t(image.size()));
    engine_.CloseFile(file, in_memory, uint32_t(handle));
  }
  // Gives 0 when the open succeeds. The file object is local, so it is gone again before the
  // caller writes the next image under the same name.
  uint16_t OpenCode(const std::string& name, bool in_memory) {
    TDataFile file(engine_, plain_);
    file.FileName = name;
    file.InMemory = in_memory;
    return EngineErrorCodeOf([&] { file.Open(); });
  }

  // Must be declared before plain_, which holds a reference to it: members are built in this order
  // and destroyed in reverse.
  TDataEngine engine_;
  TTestTable plain_{engine_};
  testing::TempFolder folder_;
};

TEST_F(DataFileTest, OneIntegerFieldTableLaysOutAsThePythonReaderExpects) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  const std::string path = folder_.File("cari.dat");
  {
    // Lives in its own block, so the file is closed before python and the second TDataFile read
    // it.
    TDataFile file(engine_, plain_);
    Create(file, path, Fields({TFieldDefinition::Make(1, "ISNO", FLD_INTEGER)}));
    // 25 bytes of record header, 1 has-value byte and 4 value bytes make 30, rounded up to 32. The
    // slots begin after the 512-byte header and one 768-byte definition, at 1280.
    EXPECT_EQ(file.GetRecordSize(), 32);
    EXPECT_EQ(file.GetDataStartOffset(), 1280u);
    // The cache is bounded in bytes: 32,768 over (32 + one record object) buffers; as many
    // records are read ahead (they stay in a block of their own, not in buffers).
    EXPECT_EQ(file.BufferRoom(), int32_t(32768 / (32 + sizeof(TRecord))));
    EXPECT_EQ(file.ReadAheadCount(), file.BufferRoom());
    for (int32_t v : {10, 20, 30}) Append(file, v);
    file.SetFirstFreeSlot(0);
    file.NewBlobRevision();
    Save(file);
  }
  const auto values = ReadWithPython(path);
  TDataFile file(engine_, plain_);
  file.FileName = path;
  file.Open();
  // The values are text because the reader prints text. Three records give next slot 4, one past
  // the last, and 3 x 32 = 96 slot bytes. The password check is 32 hex zeros because Create() had
  // no cipher, and the field's line ends with its offset 25 and storage size 4.
  const std::map<std::string, std::string> expected = {
      {"change_counter", std::to_string(file.GetChangeCount())},
      {"reserved4", "00000000"},
      {"version", "6"},
      {"signature", testing::ToHex(engine_.SignatureDigest().data(), 16)},
      {"first_free_slot", "0"},
      {"next_slot", "4"},
      {"last_record_id", "3"},
      {"last_autoinc", "7"},
      {"record_count", "3"},
      {"record_size", "32"},
      {"field_count", "1"},
      {"blob_field_count", "0"},
      {"blob_block_size", "512"},
      {"last_blob_revision", "1"},
      {"index_page_size", "4096"},
      {"description", "Cari kartları"},
      {"encrypted", "0"},
      {"password_check", std::string(32, '0')},
      {"locale", "1055"},
      {"user_major", "2"},
      {"user_minor", "3"},
      {"changed_mark", "1"},
      {"reserved_tail_zero", "1"},
      {"first_slot_offset", "1280"},
      {"slot_bytes", "96"},
      {"field1", "1,ISNO,6,0,25,4"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(values.at(name), value) << name;
  // The stored last update is a local date-time less 693,594 days: near now.
  EXPECT_NEAR(std::stod(values.at("last_update")), file.GetLastUpdate(), 1e-5);
  // The unit is days: 0.01 allows 14.4 minutes between the save and this check, while the
  // comparison above allows less than a second.
  EXPECT_NEAR(file.GetLastUpdate() - kLastUpdateBias, Now() - kLastUpdateBias, 0.01);
  EXPECT_EQ(file.GetChangeCount(), 2u);  // the creating write and the one that saved the records
}

TEST_F(DataFileTest, RecordSizesAddAHasValueBytePerFieldAndRoundUpToEight) {
  struct Case {
    TFieldDefinition field;
    uint16_t record_size;
  };
  // In the sums, 25 is the record header and the second number is the has-value byte plus the
  // storage size: 1 + 21 for the string of 20, 1 + 41 for the wide one, 1 + 34 for the decimal, 1
  // + 8 for the BLOB and 1 + 7 for the bytes.
  const Case cases[] = {
      {TFieldDefinition::Make(1, "A", FLD_INTEGER), 32},
      {TFieldDefinition::Make(1, "A", FLD_STRING, 0, 20), 48},         // 25 + 22 = 47
      {TFieldDefinition::Make(1, "A", FLD_STRING, SUB_WIDE, 20), 72},  // 25 + 42 = 67
      {TFieldDefinition::Make(1, "A", FLD_DECIMAL, 0, 0, 2), 64},      // 25 + 35 = 60
      {TFieldDefinition::Make(1, "A", FLD_BLOB, SUB_MEMO), 40},        // 25 + 9 = 34
      {TFieldDefinition::Make(1, "A", FLD_BYTES, 0, 7), 40},           // 25 + 8 = 33
  };
  for (const Case& c : cases) {
    TDataFile file(engine_, plain_);
    file.InMemory = true;
    file.FileName = "Work/sizes.dat";
    file.CreateNew();
    EXPECT_EQ(file.SetFieldDefinitions(Fields({c.field})), c.record_size) << int(c.field.Type());
  }
}

TEST_F(DataFileTest, DefinitionsBeyondTheLimitsAreRefused) {
  TDataFile file(engine_, plain_);
  file.InMemory = true;
  file.FileName = "Work/limits.dat";
  file.CreateNew();
  std::vector<TFieldDefinition> blobs;
  // 129 is one more than the limit. Removing the last one below leaves 128, which must be accepted
  // and becomes the set that the later refusals may not disturb.
  for (int i = 1; i <= 129; ++i) blobs.push_back(TFieldDefinition::Make(int16_t(i), "B" + std::to_string(i), FLD_BLOB));
  EXPECT_EQ(EngineErrorCodeOf([&] { file.SetFieldDefinitions(Fields(blobs)); }), TAVRIX_BLOBLIMIT);
  blobs.pop_back();
  EXPECT_EQ(EngineErrorCodeOf([&] { file.SetFieldDefinitions(Fields(blobs)); }), 0);
  // 128 x 514 + 25 is 65,817, more than the 16-bit record size in the header can hold, although
  // 128 fields are well within the field limit.
  std::vector<TFieldDefinition> wide;
  for (int i = 1; i <= 128; ++i) wide.push_back(TFieldDefinition::Make(int16_t(i), "S" + std::to_string(i), FLD_STRING, 0, 512));
  EXPECT_EQ(EngineErrorCodeOf([&] { file.SetFieldDefinitions(Fields(wide)); }), TAVRIX_RECTOOBIG);  // 25 + 128 x 514
  // These records would take only 25 + 1025 x 5 = 5,150 bytes before rounding, so it is the number
  // of fields that gets them refused.
  std::vector<TFieldDefinition> many;
  for (int i = 1; i <= 1025; ++i) many.push_back(TFieldDefinition::Make(int16_t(i), "I" + std::to_string(i), FLD_INTEGER));
  EXPECT_EQ(EngineErrorCodeOf([&] { file.SetFieldDefinitions(Fields(many)); }), TAVRIX_FLDLIMIT);
  EXPECT_EQ(file.GetFieldCount(), 128);  // the refused sets left the last good one
}

TEST_F(DataFileTest, CountersWrapToOneAndUnchangedValuesLeaveTheHeaderClean) {
  TDataFile file(engine_, plain_);
  Create(file, folder_.File("t.dat"), Fields({TFieldDefinition::Make(1, "A", FLD_INTEGER)}));
  EXPECT_FALSE(file.HeaderChanged());
  // One below the maximum: the first new ID is 2^31 - 1 and the second wraps to 1, skipping 0.
  file.SetLastRecordID(2147483646);
  EXPECT_EQ(file.NewRecordID(), 2147483647u);
  EXPECT_EQ(file.NewRecordID(), 1u);
  file.SetLastRecordID(0xFFFFFFF0u);  // damaged: still never 0 nor above 2^31 - 1
  EXPECT_EQ(file.NewRecordID(), 1u);
  for (int i = 0; i < 3; ++i) file.NewBlobRevision();
  EXPECT_EQ(file.GetLastBlobRevision(), 3u);
  EXPECT_EQ(NextCounterValue(2147483647u), 1u);

  // Starts from a clean header, so that a change flag found below can come only from the setters
  // called in between.
  file.WriteHeader(false);
  file.SetRecordCount(file.GetRecordCount());
  // 7 is the value Create() gave the header, so nothing changes. A setter that marked the header
  // regardless would cause a needless write and fail here.
  file.SetLastAutoIncValue(7);
  file.SetFirstFreeSlot(0);
  EXPECT_FALSE(file.HeaderChanged());
  EXPECT_FALSE(file.WriteHeader(false));

  for (int v = 0; v < 10; ++v) Append(file, v);
  // With no freed slot recorded, the first free slot is the one after the last: 11 after ten
  // appended records. A recorded slot, such as 4 below, takes precedence.
  EXPECT_EQ(file.GetFirstFreeSlot(), 11u);
  file.SetFirstFreeSlot(4);
  EXPECT_EQ(file.GetFirstFreeSlot(), 4u);
}

TEST_F(DataFileTest, FieldLookupsByNameAndNumberIncludeThePseudoFields) {
  TDataFile file(engine_, plain_);
  Create(file, folder_.File("t.dat"),
         Fields({TFieldDefinition::Make(1, "ISNO", FLD_INTEGER), TFieldDefinition::Make(2, "Unvan", FLD_STRING, 0, 40)}));
  // The record ID and record hash are reachable like fields, at positions -1 and -2. Name lookups
  // ignore case, and both ways lead to the same definition object.
  EXPECT_EQ(file.FindFieldByName("recordid"), file.GetFieldDefinition(-1));
  EXPECT_EQ(file.FindFieldByName("RECORDHASH")->Number(), -2);
  EXPECT_EQ(file.GetFieldDefinition(-1)->Offset(), 5);
  EXPECT_EQ(file.GetFieldDefinition(-2)->StorageSize(), 16);
  EXPECT_EQ(file.GetFieldNumberByName("unvan"), 2);
  // An unknown name gives number 0, while the lookups that return a definition give null; callers
  // must test for the one that applies.
  EXPECT_EQ(file.GetFieldNumberByName("Yok"), 0);
  EXPECT_EQ(file.FindFieldByName("Yok"), nullptr);
  EXPECT_EQ(file.FindFieldDefinition(2)->Position(), 2);
  EXPECT_EQ(file.GetFieldDefinition(3), nullptr);

  // Asks for INTEGER in place of STRING. The update takes over the name but not the type, since
  // another type would change the layout of the records.
  TFieldDefinition changed = TFieldDefinition::Make(2, "Unvani", FLD_INTEGER);
  changed.SetRequired(true);
  changed.SetDefault("x");
  file.UpdateFieldDefinition(2, changed);
  EXPECT_TRUE(file.DefinitionsChanged());
  EXPECT_EQ(file.GetFieldDefinition(2)->Name(), "Unvani");
  EXPECT_EQ(file.GetFieldDefinition(2)->Type(), FLD_STRING);  // the type stays
  // The first write saves the definitions and clears the change flag, so the second has nothing to
  // do and returns false.
  EXPECT_TRUE(file.WriteFieldDefinitions());
  EXPECT_FALSE(file.WriteFieldDefinitions());
}

TEST_F(DataFileTest, VersionsAndSignaturesAreCheckedOnOpen) {
  const std::string path = folder_.File("t.dat");
  {
    TDataFile file(engine_, plain_);
    Create(file, path, Fields({TFieldDefinition::Make(1, "A", FLD_INTEGER)}));
  }
  // Read after the block has closed the file, so the image holds the complete header and
  // definition.
  const std::vector<uint8_t> good = testing::ReadFileBytes(path);
  struct Case {
    std::function<void(std::vector<uint8_t>&)> damage;
    uint16_t code;
  };
  const TMD5Digest foreign = MD5Of("OtherSign!");
  // Byte 8 of the header is the version and the 16 bytes from 9 are the signature digest. The
  // untouched image comes first, showing that the rewriting itself does no harm. Version 5 is
  // reported as old, but 7 is reported as a bad signature.
  const Case cases[] = {
      {[](auto&) {}, 0},
      {[](auto& image) { image[8] = 5; }, TAVRIX_OLDVERSION},
      {[](auto& image) { image[8] = 7; }, TAVRIX_BADSIGNATURE},
      {[&](auto& image) { std::memcpy(image.data() + 9, foreign.data(), 16); }, TAVRIX_BADSIGNATURE},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = good;
    c.damage(image);
    PutImage(path, false, image);
    EXPECT_EQ(OpenCode(path, false), c.code);
  }
  // A file made under another signature opens only while that is the engine's signature, or
  // when it was made under the default one.
  std::vector<uint8_t> image = good;
  std::memcpy(image.data() + 9, foreign.data(), 16);
  PutImage(path, false, image);
  // The same image was refused in the last case above; now its digest is that of the engine's own
  // signature.
  engine_.SetSignature("OtherSign!");
  EXPECT_EQ(OpenCode(path, false), 0);
  // The engine still carries the other signature here, so this open depends on the default digest
  // being accepted beside the current one.
  PutImage(path, false, good);
  EXPECT_EQ(OpenCode(path, false), 0);
}

TEST_F(DataFileTest, DamagedHeadersAreRefusedAsCorrupt) {
  const std::string name = "Work/damaged.dat";
  std::vector<uint8_t> good;
  {
    TDataFile file(engine_, plain_);
    file.InMemory = true;
    Create(file, name,
           Fields({TFieldDefinition::Make(1, "A", FLD_INTEGER), TFieldDefinition::Make(2, "B", FLD_STRING, 0, 10)}));
    Append(file, 1);
    Save(file);
    // The position is moved back to the start, so that the whole file, from header to slot, is
    // read as one image.
    file.Seek(kSeekFromStart, 0);
    good.resize(file.GetFileSize());
    file.Read(good.data(), uint32_t(good.size()), false);
  }
  // The header, two definitions and one record: 25 + 5 for the INTEGER + 12 for the string make
  // 42, rounded up to 48.
  ASSERT_EQ(good.size(), 512u + 2 * 768 + 48);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // The header has the record size at 45 and the field count at 47; a definition has its storage
  // size at 169 and its offset at 172. Three fields would need 512 + 3 x 768 = 2,816 bytes of a
  // 2,096-byte file. Record size 40 is a multiple of eight but below the 42 bytes the fields need.
  // A string moved to 40 would end at 40 + 1 + 11 = 52, past the 48-byte record.
  const Case cases[] = {
      {"short file", [](auto& image) { image.resize(300); }},
      {"empty file", [](auto& image) { image.clear(); }},
      {"definitions cut", [](auto& image) { image.resize(512 + 768 + 100); }},
      {"1025 fields", [](auto& image) { StoreLE16(image.data() + 47, 1025); }},
      {"fields past the file", [](auto& image) { StoreLE16(image.data() + 47, 3); }},
      {"record size 0", [](auto& image) { StoreLE16(image.data() + 45, 0); }},
      {"record size 41", [](auto& image) { StoreLE16(image.data() + 45, 41); }},
      {"record size 65535", [](auto& image) { StoreLE16(image.data() + 45, 65535); }},
      {"record size below the fields", [](auto& image) { StoreLE16(image.data() + 45, 40); }},
      {"field offset in the record header", [](auto& image) { StoreLE16(image.data() + 512 + 172, 3); }},
      {"field past the record", [](auto& image) { StoreLE16(image.data() + 512 + 768 + 172, 40); }},
      {"storage size past the record", [](auto& image) { StoreLE16(image.data() + 512 + 768 + 169, 600); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> image = good;
    c.damage(image);
    PutImage(name, true, image);
    EXPECT_EQ(OpenCode(name, true), TAVRIX_HEADERCORRUPT) << c.what;
  }
  // The undamaged image must still open under the same name, which shows that the refusals came
  // from the edits.
  PutImage(name, true, good);
  EXPECT_EQ(OpenCode(name, true), 0);

  // Counts that no read is sized by open; the header repair mends them.
  const Case opening[] = {
      {"129 BLOB fields", [](auto& image) { StoreLE16(image.data() + 49, 129); }},
      {"next slot 0", [](auto& image) { StoreLE32(image.data() + 29, 0); }},
      {"more records than slots", [](auto& image) { StoreLE32(image.data() + 41, 2); }},
      {"description length", [](auto& image) { image[71] = 200; }},
  };
  for (const Case& c : opening) {
    std::vector<uint8_t> image = good;
    c.damage(image);
    PutImage(name, true, image);
    EXPECT_EQ(OpenCode(name, true), 0) << c.what;
  }

  // The repair opens a damaged layout with the layout checks off.
  std::vector<uint8_t> image = good;
  StoreLE16(image.data() + 45, 41);
  StoreLE16(image.data() + 512 + 768 + 172, 40);
  PutImage(name, true, image);
  TDataFile file(engine_, plain_);
  file.InMemory = true;
  file.FileName = name;
  // Must be set before Open(), which does the checking. The values refused above, record size 41
  // and field offset 40, are then kept as they were read.
  file.CheckLayoutOnOpen = false;
  EXPECT_EQ(EngineErrorCodeOf([&] { file.Open(); }), 0);
  EXPECT_EQ(file.GetRecordSize(), 41);
  EXPECT_EQ(file.GetFieldDefinition(2)->Offset(), 40);
}

// Another writer cannot change an open table's layout in place: a refreshed header whose
// record size or field count moved is corrupt, and the old header stays.
TEST_F(DataFileTest, ARefreshedHeaderWithAnotherLayoutIsCorrupt) {
  const std::string name = "Work/refresh.dat";
  TDataFile file(engine_, plain_);
  file.InMemory = true;
  Create(file, name, Fields({TFieldDefinition::Make(1, "A", FLD_INTEGER)}));
  Append(file, 1);
  Save(file);
  // A copy of the header as saved; the cases start from it, so their edits do not add up.
  std::vector<uint8_t> header(512);
  file.CopyHeader(header.data());
  struct Case {
    uint32_t at;
    uint16_t value;
    uint16_t code;
  };
  // Offset 41 is the record count, which is 1 already, so the first case leaves the layout alone
  // and is accepted. Record size 8 is a multiple of eight and still refused, because it differs
  // from the open table's 32.
  for (const Case& c : {Case{41, 1, 0}, Case{45, 8, TAVRIX_HEADERCORRUPT}, Case{47, 2, TAVRIX_HEADERCORRUPT}}) {
    std::vector<uint8_t> changed = header;
    // The first four bytes are the change counter, raised here as a save by another writer would
    // raise it.
    StoreLE32(changed.data(), LoadLE32(changed.data()) + 1);
    StoreLE16(changed.data() + c.at, c.value);
    {
      // The block ends the file access before RefreshHeader() is called. The raw write changes the
      // stored header while the file object still holds its old copy.
      TFileAccess access(file);
      file.Seek(kSeekFromStart, 0);
      file.Write(changed.data(), 512);
    }
    bool moved = false;
    EXPECT_EQ(EngineErrorCodeOf([&] { moved = file.RefreshHeader(); }), c.code) << c.at;
    // A refresh that raises leaves moved at false, so the flag is checked in the failing cases
    // too.
    EXPECT_EQ(moved, c.code == 0) << c.at;
    EXPECT_EQ(file.GetRecordSize(), 32);
    EXPECT_EQ(file.GetFieldCount(), 1);
  }
}

// Random header and definition images: each either opens, and then its slots read within the
// file or fail with an engine error, or is refused with an engine error. Never anything else
// (the sanitizer build watches the memory).
TEST_F(DataFileTest, FuzzedHeaderImagesOpenOrFailCleanly) {
  const std::string name = "Work/fuzz.dat";
  std::vector<uint8_t> good;
  {
    TDataFile file(engine_, plain_);
    file.InMemory = true;
    Create(file, name,
           Fields({TFieldDefinition::Make(1, "A", FLD_INTEGER), TFieldDefinition::Make(2, "B", FLD_STRING, 0, 30),
                   TFieldDefinition::Make(3, "C", FLD_BLOB)}));
    for (int v = 0; v < 5; ++v) Append(file, v);
    Save(file);
    file.Seek(kSeekFromStart, 0);
    good.resize(file.GetFileSize());
    file.Read(good.data(), uint32_t(good.size()), false);
  }
  // A fixed seed gives the same images in each run, so a failing round can be repeated.
  std::mt19937 random(20240613);
  int opened = 0;
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> image = good;
    const int edits = 1 + int(random() % 6);
    for (int e = 0; e < edits; ++e) {
      // Mostly the counted fields of the header and the definitions' sizes and offsets.
      static const uint32_t hot[] = {8, 25, 29, 33, 41, 45, 46, 47, 48, 49, 71, 172, 512 + 169, 512 + 172, 512 + 173,
                                     1280 + 169, 1280 + 172, 2048 + 169, 2048 + 172};
      // About half of the edits go to the listed offsets. The three definitions start at 512, 1280
      // and 2048, and evenly spread edits would seldom hit their sizes and offsets.
      const uint32_t at = random() % 2 ? hot[random() % std::size(hot)] : uint32_t(random() % image.size());
      image[at] = uint8_t(random());
    }
    // About one image in eight is also cut to a random shorter length, which may be 0.
    if (random() % 8 == 0) image.resize(random() % image.size());
    PutImage(name, true, image);
    TDataFile file(engine_, plain_);
    file.InMemory = true;
    file.FileName = name;
    try {
      file.Open();
      ++opened;
      for (int32_t slot : {1, 2, file.GetLastSlot(), file.GetLastSlot() + 1}) {
        // A damaged next-slot value can make the last slot less than 1, and slots are numbered
        // from 1.
        if (slot < 1) continue;
        TBuffer* buffer = nullptr;
        try {
          // The buffer is pinned only when this returns true, so the unpin belongs inside the
          // branch. The inner try lets the remaining slots be read after one of them fails.
          if (file.GetBuffer(nullptr, 0, slot, true, kReadForward, buffer)) {
            EXPECT_EQ(buffer->Size(), file.GetRecordSize());
            UnpinBuffer(buffer);
          }
        } catch (const ETavrixEngineError&) {
        }
      }
      // An image that opened has passed the layout checks, so a field's has-value byte and storage
      // must lie within the record whatever bytes were edited.
      for (int32_t position = 1; position <= file.GetFieldCount(); ++position) {
        const TFieldDefinition* field = file.GetFieldDefinition(position);
        ASSERT_NE(field, nullptr);
        EXPECT_LE(field->Offset() + 1 + field->StorageSize(), file.GetRecordSize());
      }
    } catch (const ETavrixEngineError&) {
    }
  }
  // If no image opened, the slot and field checks above would not have run and the test would
  // prove nothing about them.
  EXPECT_GT(opened, 0);
}

TEST_F(DataFileTest, EncryptedSlotsDecipherWithOpensslAndCarryTheirMD5) {
  if (!testing::ProgramAvailable("python3") || !testing::ProgramAvailable("openssl"))
    GTEST_SKIP() << "python3 or openssl is not installed";
  const std::string path = folder_.File("gizli.dat");
  TTestTable cipher(engine_, "\xDE" "ifre-2024");  // Windows-1254 bytes
  std::vector<uint8_t> plain_slots;
  {
    TDataFile file(engine_, cipher);
    Create(file, path,
           Fields({TFieldDefinition::Make(1, "ISNO", FLD_INTEGER), TFieldDefinition::Make(2, "AD", FLD_STRING, 0, 21)}),
           &cipher);
    for (int32_t v : {101, 202, 303, 404}) Append(file, v);
    for (int32_t slot = 1; slot <= 4; ++slot) {
      TBufferPin pin(file.FindCachedBuffer(slot));
      // Taken from the cache before the save, where the bytes are still plain, and in slot order
      // so that they line up with the file.
      plain_slots.insert(plain_slots.end(), pin->Data().begin(), pin->Data().end());
      pin->Pin();
    }
    Save(file);
    // The slots on disk are not the plain ones.
    const std::vector<uint8_t> disk = testing::ReadFileBytes(path);
    // The slots begin at 512 + 2 x 768 = 2,048; what lies before them is header and definitions.
    EXPECT_NE(std::vector<uint8_t>(disk.begin() + 512 + 2 * 768, disk.end()), plain_slots);
  }
  const std::string out = folder_.File("plain.bin");
  testing::RunOptions options;
  // Puts the script's error output into result.output, which the assertion below prints when the
  // script fails.
  options.errors = testing::ErrorOutput::Merge;
  // The script gets the password as readable text and the engine got Windows-1254 bytes. Both must
  // reach the same key, or the deciphered slots would differ from plain_slots.
  const auto result =
      testing::RunProgram({"python3", kScripts + "check_encrypted_slots.py", path, "Şifre-2024", out}, options);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(testing::ReadFileBytes(out), plain_slots);

  // The engine reads them back with the password.
  TDataFile file(engine_, cipher);
  file.FileName = path;
  file.Open();
  EXPECT_EQ(file.GetFieldDefinition(2)->Name(), "AD");
  TBuffer* buffer = nullptr;
  ASSERT_TRUE(file.GetBuffer(nullptr, 0, 3, true, kReadForward, buffer));
  // Slot 3 holds the third appended value, 303, at 26 behind the has-value byte. The stored hash
  // must also match one computed over the deciphered record.
  EXPECT_EQ(LoadLE32(buffer->Data().data() + 26), 303u);
  EXPECT_EQ(static_cast<TRecord*>(buffer)->GetRecordHash(), static_cast<TRecord*>(buffer)->ComputeRecordHash());
  UnpinBuffer(buffer);
}

TEST_F(DataFileTest, AnEncryptedHeaderIsReadableWithoutThePassword) {
  const std::string path = folder_.File("gizli.dat");
  TTestTable cipher(engine_, "parola");
  {
    TDataFile file(engine_, cipher);
    Create(file, path, Fields({TFieldDefinition::Make(1, "ISNO", FLD_INTEGER)}), &cipher);
  }
  TDataFile file(engine_, plain_);
  file.FileName = path;
  // The open is refused, yet the header and definitions are loaded by then, so the description and
  // field count can be read below. The password check therefore has to come after that reading.
  EXPECT_EQ(EngineErrorCodeOf([&] { file.Open(); }), TAVRIX_NOTSUFFTABLERIGHTS);
  EXPECT_TRUE(file.IsEncrypted());
  EXPECT_EQ(file.GetDescription(), kDescription);
  EXPECT_EQ(file.GetFieldCount(), 1);
  file.Close();
  // Differs from the right password in the case of one letter, which gives another digest and so
  // another check value.
  TTestTable wrong(engine_, "Parola");
  TDataFile other(engine_, wrong);
  other.FileName = path;
  EXPECT_EQ(EngineErrorCodeOf([&] { other.Open(); }), TAVRIX_NOTSUFFTABLERIGHTS);
}

TEST_F(DataFileTest, ResetToEmptyCutsTheSlotsAndKeepsBlobRevisionAndDefinitions) {
  const std::string path = folder_.File("t.dat");
  TDataFile file(engine_, plain_);
  Create(file, path, Fields({TFieldDefinition::Make(1, "A", FLD_INTEGER)}));
  for (int v = 0; v < 6; ++v) Append(file, v);
  file.NewBlobRevision();
  Save(file);
  // Six records of 32 bytes follow the 1,280 bytes of header and definition, 1,472 in total. The
  // reset cuts the file back to 1,280.
  EXPECT_EQ(file.GetFileSize(), 1280u + 6 * 32);
  file.ResetToEmpty();
  EXPECT_EQ(file.GetFileSize(), 1280u);
  // The cached buffers go as well, since they stand for slots that are no longer in the file.
  EXPECT_EQ(file.BufferCount(), 0u);
  EXPECT_EQ(file.GetChangeCount(), 0u);
  EXPECT_EQ(file.GetRecordCount(), 0u);
  EXPECT_EQ(file.GetLastRecordID(), 0u);
  EXPECT_EQ(file.GetLastSlot(), 0);
  // The BLOB revision is not restarted, so the next one is 2 and does not repeat 1.
  EXPECT_EQ(file.GetLastBlobRevision(), 1u);
  EXPECT_EQ(file.GetFieldCount(), 1);
  // The reset counters are still to be written: the caller has to call WriteHeader() to get them
  // into the file.
  EXPECT_TRUE(file.HeaderChanged());
}

TEST_F(DataFileTest, GrowthStopsAtTheEnginesRecordLimit) {
  TDataFile file(engine_, plain_);
  file.InMemory = true;
  Create(file, "Work/full.dat", Fields({TFieldDefinition::Make(1, "A", FLD_INTEGER)}));
  // Set after the file was created, so the limit in force is the one read when the file grows.
  engine_.MaxRecordCount = 2;
  Append(file, 1);
  Append(file, 2);
  TBuffer* buffer = nullptr;
  EXPECT_EQ(EngineErrorCodeOf([&] { file.GetBuffer(nullptr, 0, 3, false, 0, buffer); }), TAVRIX_TABLEFULL);
  // The refused growth must not move the end of the file: slot 3 does not count as allocated.
  EXPECT_EQ(file.GetLastSlot(), 2);
}

TEST_F(DataFileTest, RecordAndSemaphoreLocksAreSingleBytesAboveTheData) {
  const std::string path = folder_.File("t.dat");
  TDataFile first(engine_, plain_);
  Create(first, path, Fields({TFieldDefinition::Make(1, "A", FLD_INTEGER)}));
  // Gives up the handle from creation, so that both file objects hold the path through Open().
  first.Close();
  first.Open();
  // The second file gets its own table object and handle, standing for another user of the same
  // table.
  TTestTable other_table(engine_);
  TDataFile second(engine_, other_table);
  second.FileName = path;
  second.Open();
  EXPECT_TRUE(first.LockRecord(5));
  EXPECT_FALSE(second.LockRecord(5));
  EXPECT_TRUE(second.LockRecord(6));
  // Record 5 is held by the other file, and locking all records needs the whole range free.
  EXPECT_FALSE(second.LockAllRecords());
  EXPECT_TRUE(first.LockSemaphore(1));
  // Records and semaphores are numbered from 1, so 0 is refused, as is a semaphore above the
  // layout's limit.
  EXPECT_FALSE(first.LockRecord(0));
  EXPECT_FALSE(first.LockSemaphore(0));
  EXPECT_FALSE(first.LockSemaphore(engine_.LockLayout.SemaphoreLimit + 1));
  EXPECT_TRUE(first.UnlockRecord(5));
  EXPECT_TRUE(second.UnlockRecord(6));
  EXPECT_TRUE(second.LockAllRecords());
  // Both ends of the range are tried, record 1 and the engine's highest record number, to show
  // that the lock covers the whole span.
  EXPECT_FALSE(first.LockRecord(1));
  EXPECT_FALSE(first.LockRecord(engine_.MaxRecordCount));
  EXPECT_TRUE(first.LockSemaphore(2));  // semaphores lie below the record locks
  EXPECT_TRUE(second.UnlockAllRecords());
  EXPECT_TRUE(first.UnlockSemaphore(1));
  EXPECT_TRUE(first.UnlockSemaphore(2));
}

}  // namespace
}  // namespace tavrix
