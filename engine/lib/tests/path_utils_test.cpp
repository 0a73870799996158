/*
 * Checks the helpers that edit file names and paths as plain text, and the byte counting used on
 * keys. Both slash and backslash count as delimiters whatever the platform, and several helpers
 * trim outer blanks first.
 */
#include "engine/lib/path_utils.h"

#include <gtest/gtest.h>

#include "engine/lib/key_bytes.h"

namespace tavrix {
namespace {

// An empty extension removes whichever one is there; a given one is removed only if it matches,
// ignoring case.
TEST(PathUtils, FileExtensions) {
  struct Case {
    std::string name, extension, result;
  } removes[] = {
      {"table.dat", "", "table"},
      {"table.dat", ".DAT", "table"},
      {"table.dat", ".idx", "table.dat"},
      {"table", "", "table"},
      {"C:\\data.old\\table", "", "C:\\data.old\\table"},  // '.' before the last delimiter
      {"/data.old/table", "", "/data.old/table"},
      {"/data/a.b.c", "", "/data/a.b"},
      {"/data/.dat", ".dat", "/data/"},
  };
  for (const Case& c : removes) EXPECT_EQ(RemoveFileExtension(c.name, c.extension), c.result) << c.name;

  // The arguments are the name, the extension to drop and the one to add. An extension other than
  // the one to drop stays, so "cari.tmp" becomes "cari.tmp.idx".
  EXPECT_EQ(ForceFileExtension(" cari.dat ", ".DAT", ".idx"), "cari.idx");
  EXPECT_EQ(ForceFileExtension("cari.tmp", ".dat", ".idx"), "cari.tmp.idx");
  EXPECT_EQ(ForceFileExtension("cari", "", ".dat"), "cari.dat");
  EXPECT_EQ(ForceFileExtension("cari", ".dat", ".dat"), "cari.dat");
}

TEST(PathUtils, Delimiters) {
  EXPECT_EQ(NormalizePathDelimiters("DATA\\2024/x"), "DATA/2024/x");
  EXPECT_EQ(AppendPathDelimiter(" /data "), "/data/");
  EXPECT_EQ(AppendPathDelimiter("/data/"), "/data/");
  EXPECT_EQ(AppendPathDelimiter("DATA\\"), "DATA\\");
  // A blank path stays empty; adding a delimiter would turn it into the root directory.
  EXPECT_EQ(AppendPathDelimiter("  "), "");
  // The singular forms remove one delimiter, the plural forms the whole run, even when both kinds
  // are mixed.
  EXPECT_EQ(RemovePathDelimiter("/data// "), "/data/");
  EXPECT_EQ(RemovePathDelimiter("/data"), "/data");
  EXPECT_EQ(RemoveLeadingPathDelimiter(" //data"), "/data");
  EXPECT_EQ(RemoveLeadingPathDelimiters(" //data/"), "data/");
  EXPECT_EQ(RemoveTrailingPathDelimiters("/data/\\/ "), "/data");
  EXPECT_EQ(TrimPathDelimiters("//Memory\\"), "Memory");
  EXPECT_EQ(TrimPathDelimiters("///"), "");
  EXPECT_EQ(PathDelimiterStr, "/");
  EXPECT_EQ(ExtensionDelimiterStr, ".");
}

TEST(PathUtils, NamesAndPaths) {
  EXPECT_TRUE(HasPathComponents(".\\x"));
  EXPECT_TRUE(HasPathComponents("./x"));
  EXPECT_TRUE(HasPathComponents("C:x"));
  EXPECT_FALSE(HasPathComponents("a.b"));
  EXPECT_FALSE(HasPathComponents("CARI"));

  EXPECT_TRUE(IsMemoryDatabase("Memory"));
  EXPECT_TRUE(IsMemoryDatabase("/MEMORY/"));
  EXPECT_TRUE(IsMemoryDatabase("\\memory"));
  EXPECT_FALSE(IsMemoryDatabase("Memory2"));
  // Delimiters around the name are ignored, but a directory in front makes it an ordinary path.
  EXPECT_FALSE(IsMemoryDatabase("/data/Memory"));

  EXPECT_EQ(TableNameFromPath("/srv/DATA/2024/cari.dat", ".dat"), "cari");
  EXPECT_EQ(TableNameFromPath("C:\\DATA\\islem.DAT", ".dat"), "islem");
  EXPECT_EQ(TableNameFromPath("islem.idx", ".dat"), "islem.idx");
  // A path that ends in a delimiter has no table name.
  EXPECT_EQ(TableNameFromPath("/DATA/", ""), "");
}

// Both counts stop at the limit passed in and at 254, whichever is smaller; the prefix also ends
// with the shorter key.
TEST(KeyBytes, PrefixesAndZerosAreCapped) {
  const std::vector<uint8_t> a = {1, 2, 3, 4};
  const std::vector<uint8_t> b = {1, 2, 9};
  EXPECT_EQ(CommonPrefixLength(a, b, 10), 2);
  EXPECT_EQ(CommonPrefixLength(a, a, 3), 3);
  EXPECT_EQ(CommonPrefixLength(a, a, 10), 4);
  EXPECT_EQ(CommonPrefixLength(a, b, 0), 0);
  const std::vector<uint8_t> long_key(400, 7);
  EXPECT_EQ(CommonPrefixLength(long_key, long_key, 400), 254);

  const std::vector<uint8_t> zeros = {5, 0, 0, 0};
  EXPECT_EQ(TrailingZeroCount(zeros, 10), 3);
  EXPECT_EQ(TrailingZeroCount(zeros, 2), 2);
  EXPECT_EQ(TrailingZeroCount(a, 10), 0);
  const std::vector<uint8_t> all_zero(300, 0);
  EXPECT_EQ(TrailingZeroCount(all_zero, 300), 254);

  std::vector<uint8_t> buffer(255, 0xAB);
  ZeroFill(buffer);
  EXPECT_EQ(buffer, std::vector<uint8_t>(255, 0));
}

}  // namespace
}  // namespace tavrix
