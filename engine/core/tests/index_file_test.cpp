// The index file: adding and removing index definitions with their error codes, the header
// and descriptors as a python3 reader sees them, encryption, pages through the cache, and
// the open checks.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/index_page.h"
#include "engine/core/tests/engine_error_helpers.h"
#include "engine/core/tests/table_file_helpers.h"
#include "engine/lib/error_codes.h"
#include "engine/lib/field_types.h"
#include "engine/lib/little_endian.h"
#include "test_support/run_program.h"

namespace tavrix {
namespace {

// The key field lists in the tests refer to these fields by number, 1 to 4. Field 4 is the BLOB
// that no index may use.
std::vector<TFieldDefinition> StockFields() {
  return {TFieldDefinition::Make(1, "KOD", FLD_STRING, 0, 20), TFieldDefinition::Make(2, "ADI", FLD_STRING, 0, 40),
          TFieldDefinition::Make(3, "FIYAT", FLD_DECIMAL, 0, 0, 2), TFieldDefinition::Make(4, "NOT", FLD_BLOB, SUB_MEMO)};
}

void PatchFile(const std::string& path, std::streamoff at, std::vector<uint8_t> bytes) {
  // Opening for both reading and writing keeps the rest of the file; opening for output alone
  // would truncate it before the patch.
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(at);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Each test builds its table files as a local on this engine and folder, so the table is destroyed
// before either of them.
class IndexFileTest : public ::testing::Test {
 protected:
  void SetUp() override { engine_.Activate(TEngineActivation{}); }
  TDataEngine engine_;
  testing::TempFolder folder_;
};

TEST_F(IndexFileTest, AddingDefinitionsRefusesWithTheirCodes) {
  TTestTableFiles table(engine_, folder_.Path());
  table.Create(StockFields());
  TIndexFile& index = table.index;
  // This valid definition takes position 1, so the count must stay at 1 through all the refusals
  // below.
  index.AddSecondaryIndex(SecondaryDescriptor("ByName", {2}, 41 + 4, false));
  struct TCase {
    const char* what;
    std::function<void()> action;
    uint16_t code;
  };
  // The duplicate differs from ByName in letter case and surrounding blanks only, so names must be
  // compared with both set aside.
  const std::vector<TCase> cases = {
      {"no name", [&] { index.AddSecondaryIndex(SecondaryDescriptor("", {2}, 42)); }, TAVRIX_INDEXNAMEREQUIRED},
      {"digit first", [&] { index.AddSecondaryIndex(SecondaryDescriptor("1Ad", {2}, 42)); }, TAVRIX_INVALIDINDEXNAME},
      {"same name", [&] { index.AddSecondaryIndex(SecondaryDescriptor("  byNAME ", {1}, 22)); }, TAVRIX_INDEXEXISTS},
      {"BLOB field", [&] { index.AddSecondaryIndex(SecondaryDescriptor("ByNote", {4}, 9)); }, TAVRIX_SEARCHCOLREQD},
      {"BLOB primary", [&] { index.AddPrimaryIndex(SecondaryDescriptor("", {1, 4}, 31)); }, TAVRIX_SEARCHCOLREQD},
      {"129 fields",
       [&] {
         TIndexDescriptor wide = SecondaryDescriptor("Wide", {1}, 22);
         // Apart from the raised count the descriptor is like those accepted further down, so the
         // refusal can only come from the 129 fields.
         wide.SetKeyFieldCount(129);
         index.AddSecondaryIndex(wide);
       },
       TAVRIX_INDEXLIMIT},
  };
  // The checks after each refusal show that it happened before anything was changed: no index was
  // added and the primary index is still the default one.
  for (const TCase& c : cases) {
    EXPECT_EQ(EngineErrorCodeOf(c.action), c.code) << c.what;
    EXPECT_EQ(index.GetSecondaryIndexCount(), 1) << c.what;
    EXPECT_TRUE(index.IsDefaultPrimaryIndex()) << c.what;
  }
  // A primary index drops the name it is given. Once one is defined a second is refused, even on
  // another field.
  index.AddPrimaryIndex(SecondaryDescriptor("ignored", {1}, 22));
  EXPECT_EQ(index.GetDescriptor(0).Name(), "");
  EXPECT_TRUE(index.GetDescriptor(0).Unique());
  EXPECT_EQ(EngineErrorCodeOf([&] { index.AddPrimaryIndex(SecondaryDescriptor("", {2}, 42)); }),
            TAVRIX_PRIMARYKEYREDEFINE);
  EXPECT_TRUE(index.IndexNameExists("BYNAME"));
  // Starts at 2 because ByName already holds position 1. The loop fills the remaining positions,
  // and the next valid definition meets the limit.
  for (int i = 2; i <= kMaxSecondaryIndexCount; ++i)
    index.AddSecondaryIndex(SecondaryDescriptor("Ix" + std::to_string(i), {1}, 22));
  EXPECT_EQ(EngineErrorCodeOf([&] { index.AddSecondaryIndex(SecondaryDescriptor("One", {1}, 22)); }), TAVRIX_INDEXLIMIT);
}

TEST_F(IndexFileTest, DeletingMovesLaterIndexesDown) {
  TTestTableFiles table(engine_, folder_.Path());
  table.Create(StockFields());
  TIndexFile& index = table.index;
  for (int i = 1; i <= kMaxSecondaryIndexCount; ++i) {
    index.AddSecondaryIndex(SecondaryDescriptor("Ix" + std::to_string(i), {1}, 22));
    // Root and parameter pages get numbers tied to the position, so a page that failed to move
    // along with its descriptor would be noticed.
    index.SetRootPage(i, uint32_t(100 + i));
    index.SetParamsPage(i, uint32_t(200 + i));
  }
  // With true the definition is removed and the later ones close the gap: Ix4 with pages 104 and
  // 204 moves from position 4 to 3, and position 30 is left blank.
  index.DeleteDescriptor(3, true);
  EXPECT_EQ(index.GetSecondaryIndexCount(), 29);
  for (int i = 3; i <= 29; ++i) {
    EXPECT_EQ(index.GetDescriptor(i).Name(), "Ix" + std::to_string(i + 1));
    EXPECT_EQ(index.GetRootPage(i), uint32_t(100 + i + 1));
    EXPECT_EQ(index.GetParamsPage(i), uint32_t(200 + i + 1));
  }
  EXPECT_EQ(index.GetDescriptor(30).Name(), "");
  EXPECT_EQ(index.GetRootPage(30), 0u);
  // Emptying keeps the definition.
  index.DeleteDescriptor(5, false);
  // After the earlier shift position 5 holds Ix6 with root 106; with false only the root is reset
  // and the name stays.
  EXPECT_EQ(index.GetRootPage(5), 0u);
  EXPECT_EQ(index.GetDescriptor(5).Name(), "Ix6");
  // The default primary index: only the change marks.
  table.Flush();
  // The whole descriptor is captured, so a delete that altered any byte of it would fail the
  // comparison.
  const auto before = index.GetDescriptor(0).Bytes;
  index.DeleteDescriptor(0, false);
  EXPECT_EQ(index.GetDescriptor(0).Bytes, before);
  EXPECT_TRUE(index.HeaderChanged());
  EXPECT_TRUE(index.DescriptorsChanged());
  // A defined primary index goes back to the default one.
  index.AddPrimaryIndex(SecondaryDescriptor("", {1}, 22));
  // A nonzero root gives the delete something to reset.
  index.SetRootPage(0, 7);
  index.DeleteDescriptor(0, true);
  EXPECT_TRUE(index.IsDefaultPrimaryIndex());
  EXPECT_EQ(index.GetRootPage(0), 0u);
}

TEST_F(IndexFileTest, HeaderAndDescriptorsAsStored) {
  if (!testing::ProgramAvailable("python3")) GTEST_SKIP() << "python3 is not installed";
  {
    // The inner scope destroys the table before the python reader opens the file.
    TTestTableFiles table(engine_, folder_.Path());
    table.Create(StockFields());
    table.index.AddSecondaryIndex(SecondaryDescriptor("ByName", {2, 1}, 63 + 4, false));
    table.index.SetRootPage(1, 3);
    // Position 31 lies just past the 30 ordinary secondary indexes. The test never adds an index
    // there, yet the reader finds Sys Text in it.
    table.index.SetParamsPage(31, 2);
    table.Flush();
  }
  // The offsets follow from the sizes: 32 root pages of 4 bytes from 34 end at 162, where the
  // parameter pages start. Descriptors of 768 bytes begin at 512, each with a name led by its
  // length byte. The < in the formats means little-endian without padding.
  const std::string script = R"(
import struct, sys
d = open(sys.argv[1], 'rb').read()
assert d[8] == 6
first_free, next_page, count = struct.unpack_from('<IIB', d, 25)
roots = struct.unpack_from('<32I', d, 34)
params = struct.unpack_from('<32I', d, 162)
out = [str(count), str(roots[1]), str(params[31]), str(next_page)]
for i in (0, 1, 31):
    b = d[512 + 768 * i: 512 + 768 * (i + 1)]
    name = b[1:1 + b[0]].decode('cp1254')
    length, = struct.unpack_from('<h', b, 61)
    fields = struct.unpack_from('<%dh' % b[130], b, 259)
    out.append('%s/%d/u%d/c%d/t%d/%s' % (name, length, b[128], b[129], b[515], ','.join(map(str, fields))))
print(' '.join(out))
)";
  const auto result = testing::RunProgram({"python3", "-c", script, folder_.File("stok.idx")});
  // First come the index count, root 3, parameter page 2 and the next page number, then the three
  // descriptors. ByName has length 63 + 4 = 67 and keeps its fields in the order given, 2 before
  // 1; the default primary index has the single field -1.
  EXPECT_EQ(result.output, "1 3 2 1 /5/u1/c0/t0/-1 ByName/67/u0/c0/t0/2,1 Sys Text/68/u0/c3/t1/\n");
}

TEST_F(IndexFileTest, PagesAndDescriptorsSurviveReopenEnciphered) {
  const std::string path = folder_.File("stok.idx");
  {
    TTestTableFiles table(engine_, folder_.Path(), "gizli");
    table.Create(StockFields());
    table.index.AddSecondaryIndex(SecondaryDescriptor("ByCode", {1}, 22));
    TBuffer* raw = nullptr;
    ASSERT_TRUE(table.index.GetBuffer(nullptr, 1, 1, false, kReadNoDirection, raw));
    auto* page = static_cast<TPage*>(raw);
    EXPECT_EQ(page->KeyLength(), 22);
    page->SetPageType(pkRootLeaf);
    // Insertion goes after position q and moves q to the new entry, so the reference is set on
    // entry 1, where the reopened page is asked for it.
    int32_t q = 0;
    std::vector<uint8_t> key(22, 'K');
    page->InsertEntry(key.data(), q);
    page->SetEntryRef(q, 77);
    // GetBuffer hands the page over pinned, so it is released by hand here; the second read leaves
    // that to TBufferPin.
    page->Unpin();
    // The root must be recorded, since after reopening the page is found through GetRootPage.
    table.index.SetRootPage(1, 1);
    table.Flush();
  }
  const std::string stored = testing::ReadWholeFile(path);
  EXPECT_EQ(stored.find("ByCode"), std::string::npos);
  // An unenciphered file has the version number 6 at this byte, so the header is enciphered as
  // well as the descriptors.
  EXPECT_NE(stored[8], 6);
  TTestTableFiles table(engine_, folder_.Path(), "gizli");
  table.Open();
  EXPECT_EQ(table.index.GetDescriptor(1).Name(), "ByCode");
  TBuffer* raw = nullptr;
  ASSERT_TRUE(table.index.GetBuffer(nullptr, 1, table.index.GetRootPage(1), false, kReadNoDirection, raw));
  TBufferPin pin(raw);
  EXPECT_EQ(static_cast<TPage*>(raw)->GetEntryRef(1), 77u);
  // The header and 32 descriptors take 512 + 32 * 768 = 25088 bytes, followed by the one page of
  // 4096.
  EXPECT_EQ(table.index.CalcFileSize(), 25088u + 4096u);
}

TEST_F(IndexFileTest, OpenRefusesWrongVersionSignatureAndCounts) {
  {
    TTestTableFiles table(engine_, folder_.Path());
    table.Create(StockFields());
  }
  const std::string path = folder_.File("stok.idx");
  struct TCase {
    std::streamoff at;
    std::vector<uint8_t> bytes;
    uint16_t code;
  };
  // Version 5 is reported as old, but 7 as a bad signature. Byte 33 is the index count, after the
  // two 4-byte numbers at 25, and 31 is one more than the 30 allowed.
  for (const TCase& c : {TCase{8, {5}, TAVRIX_OLDVERSION}, TCase{8, {7}, TAVRIX_BADSIGNATURE},
                         TCase{9, {0xEE}, TAVRIX_BADSIGNATURE}, TCase{33, {31}, TAVRIX_HEADERCORRUPT}}) {
    // The sound file is kept and written back after each case, so that every case carries one
    // damage only.
    const std::string saved = testing::ReadWholeFile(path);
    PatchFile(path, c.at, c.bytes);
    TTestTableFiles table(engine_, folder_.Path());
    // The data file opens outside the checked call, so the code can only come from opening the
    // index, which depends on the page size in the data header.
    table.data.Open();
    EXPECT_EQ(EngineErrorCodeOf([&] { table.index.Open(); }), c.code) << c.at;
    std::ofstream(path, std::ios::binary) << saved;
  }
  // A page size the data header cannot mean.
  PatchFile(folder_.File("stok.dat"), 59, {0x10, 0, 0, 0});
  // The index file was restored by the last case, so the refusal below comes from the data header
  // alone, whose patched bytes read as 16.
  TTestTableFiles table(engine_, folder_.Path());
  table.data.Open();
  EXPECT_EQ(EngineErrorCodeOf([&] { table.index.Open(); }), TAVRIX_HEADERCORRUPT);
}

}  // namespace
}  // namespace tavrix
