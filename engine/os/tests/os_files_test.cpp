#include "engine/os/os_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "engine/lib/error_codes.h"
#include "engine/lib/file_lists.h"
#include "engine/lib/os_error_codes.h"
#include "engine/os/os_errors.h"
#include "engine/os/os_file_names.h"
#include "engine/os/system_info.h"
#include "engine/os/win1254.h"
#include "test_support/run_program.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

using testing::ReadWholeFile;
using testing::TempFolder;
using testing::WriteWholeFile;

class OsFilesTest : public ::testing::Test {
 protected:
  TempFolder folder_;
};

TEST_F(OsFilesTest, UnnamedFileLeavesNoNameInItsFolder) {
  const TOsFileHandle handle = OsCreateUnnamedFile(folder_.Path() + "/");
  ASSERT_NE(handle, kInvalidFileHandle);
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Path()));
  // A program started meanwhile inherits no handle of it.
  EXPECT_NE(fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(testing::RunProgram({"sh", "-c", "test -e /proc/self/fd/" + std::to_string(handle)}).exitCode, 0);
  const std::string bytes = "spilled";
  EXPECT_EQ(OsWriteFile(handle, 4096, bytes.data(), bytes.size()), int64_t(bytes.size()));
  std::string back(bytes.size(), '\0');
  EXPECT_EQ(OsReadFile(handle, 4096, back.data(), back.size()), int64_t(back.size()));
  EXPECT_EQ(back, bytes);
  EXPECT_TRUE(OsCloseFile(handle));
  EXPECT_TRUE(std::filesystem::is_empty(folder_.Path()));
  // A folder that is not there is an error, not a file elsewhere.
  EXPECT_EQ(OsCreateUnnamedFile(folder_.File("none") + "/"), kInvalidFileHandle);
}

TEST_F(OsFilesTest, CreatedFileIsWrittenAndReadByPosition) {
  const std::string name = folder_.File("t.dat");
  const TOsFileHandle handle = OsCreateFile(name);
  ASSERT_NE(handle, kInvalidFileHandle);
  EXPECT_EQ(OsWriteFile(handle, 0, "abcdef", 6), 6);
  EXPECT_EQ(OsWriteFile(handle, 10, "XY", 2), 12 - 10);  // leaves a hole of zeros
  EXPECT_EQ(OsFileSize(handle), 12);

  char buffer[16] = {};
  EXPECT_EQ(OsReadFile(handle, 2, buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "cde");
  EXPECT_EQ(OsReadFile(handle, 5, buffer, 16), 7);  // crosses the end: only up to the end
  EXPECT_EQ(std::string(buffer, 7), std::string("f\0\0\0\0XY", 7));
  EXPECT_EQ(OsReadFile(handle, 12, buffer, 4), 0);  // starts at the end

  EXPECT_TRUE(OsTruncateFile(handle, 4));
  EXPECT_EQ(OsFileSize(handle), 4);
  EXPECT_TRUE(OsTruncateFile(handle, 8));
  EXPECT_EQ(OsReadFile(handle, 0, buffer, 16), 8);
  EXPECT_EQ(std::string(buffer, 8), std::string("abcd\0\0\0\0", 8));
  const uint64_t syncs = OsFlushFileCount();
  EXPECT_TRUE(OsFlushFile(handle));
  EXPECT_EQ(OsFlushFileCount(), syncs + 1);
  EXPECT_TRUE(OsCloseFile(handle));
  EXPECT_EQ(ReadWholeFile(name), std::string("abcd\0\0\0\0", 8));
}

TEST_F(OsFilesTest, CreateEmptiesAnExistingFile) {
  const std::string name = folder_.File("t.dat");
  WriteWholeFile(name, "old content");
  const TOsFileHandle handle = OsCreateFile(name);
  ASSERT_NE(handle, kInvalidFileHandle);
  EXPECT_EQ(OsFileSize(handle), 0);
  OsCloseFile(handle);
}

TEST_F(OsFilesTest, MissingFileFailsWithNotFound) {
  EXPECT_EQ(OsOpenFile(folder_.File("nothing.dat"), false, false), kInvalidFileHandle);
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSENOENT);
  EXPECT_EQ(OsOpenFile(folder_.File("no/such/folder.dat"), true, false), kInvalidFileHandle);
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSENOENT);
  EXPECT_FALSE(OsDeleteFile(folder_.File("nothing.dat")));
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSENOENT);
}

TEST_F(OsFilesTest, ReadOnlyStateFollowsTheWriteBits) {
  const std::string name = folder_.File("ro.dat");
  WriteWholeFile(name, "data");
  EXPECT_EQ(GetFileReadOnlyState(name), 0);
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  EXPECT_EQ(GetFileReadOnlyState(name), 1);

  // Even for root: writing, creating over and deleting a read-only file are refused.
  EXPECT_EQ(OsOpenFile(name, false, false), kInvalidFileHandle);
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEACCES);
  EXPECT_EQ(OsCreateFile(name), kInvalidFileHandle);
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEACCES);
  EXPECT_FALSE(OsDeleteFile(name));
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEACCES);
  EXPECT_EQ(ReadWholeFile(name), "data");

  const TOsFileHandle handle = OsOpenFile(name, true, false);
  ASSERT_NE(handle, kInvalidFileHandle);
  char buffer[4];
  EXPECT_EQ(OsReadFile(handle, 0, buffer, 4), 4);
  EXPECT_EQ(OsWriteFile(handle, 0, "x", 1), -1);
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEACCES);
  OsCloseFile(handle);

  SetOsLastError(0);
  EXPECT_EQ(GetFileReadOnlyState(folder_.File("missing.dat")), 255);
  EXPECT_EQ(OsLastError(), ENOENT);
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSENOENT);
}

TEST_F(OsFilesTest, ExclusiveOpenKeepsOutOtherHandlesOfThisProcess) {
  const std::string name = folder_.File("x.dat");
  WriteWholeFile(name, "x");
  const TOsFileHandle exclusive = OsOpenFile(name, false, true);
  ASSERT_NE(exclusive, kInvalidFileHandle);
  EXPECT_EQ(OsOpenFile(name, true, false), kInvalidFileHandle);
  EXPECT_EQ(OsLastError(), EBUSY);
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEACCES);
  EXPECT_FALSE(OsDeleteFile(name));
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEACCES);
  EXPECT_TRUE(OsCloseFile(exclusive));

  const TOsFileHandle shared = OsOpenFile(name, true, false);
  ASSERT_NE(shared, kInvalidFileHandle);
  const TOsFileHandle second = OsOpenFile(name, false, false);
  EXPECT_NE(second, kInvalidFileHandle);
  EXPECT_EQ(OsOpenFile(name, false, true), kInvalidFileHandle);
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEACCES);
  EXPECT_EQ(OsCreateFile(name), kInvalidFileHandle);
  EXPECT_EQ(ReadWholeFile(name), "x");
  OsCloseFile(second);
  OsCloseFile(shared);
  EXPECT_TRUE(OsDeleteFile(name));
  EXPECT_FALSE(OsFileExists(name));
}

TEST_F(OsFilesTest, SideFileMadeAndDeletedAsSpelled) {
  namespace fs = std::filesystem;
  const std::string desktop = folder_.File("Masaüstü");
  ASSERT_TRUE(fs::create_directory(desktop));
  const std::string folder = Utf8ToWin1254(desktop);
  // Another letter case of the name is a different file here: it is neither taken nor emptied.
  WriteWholeFile(desktop + "/ŞUBE.JNL", "other");
  const std::string name = folder + Utf8ToWin1254("/şube.jnl");

  const TOsFileHandle handle = OsCreateFileAsSpelled(name);
  ASSERT_NE(handle, kInvalidFileHandle);
  EXPECT_EQ(OsWriteFile(handle, 0, "journal", 7), 7);
  EXPECT_EQ(ReadWholeFile(desktop + "/şube.jnl"), "journal");
  EXPECT_EQ(ReadWholeFile(desktop + "/ŞUBE.JNL"), "other");
  // Held exclusively, like any created file.
  EXPECT_EQ(OsOpenFile(name, true, false), kInvalidFileHandle);
  EXPECT_EQ(OsLastError(), EBUSY);
  EXPECT_TRUE(OsCloseAndDeleteFile(handle, name));
  EXPECT_FALSE(fs::exists(desktop + "/şube.jnl"));
  EXPECT_EQ(ReadWholeFile(desktop + "/ŞUBE.JNL"), "other");

  // A file already there as spelled is emptied and held, as OsCreateFile does.
  WriteWholeFile(desktop + "/şube.jnl", "left over");
  const TOsFileHandle again = OsCreateFileAsSpelled(name);
  ASSERT_NE(again, kInvalidFileHandle);
  EXPECT_EQ(OsFileSize(again), 0);
  EXPECT_EQ(OsOpenFile(name, true, false), kInvalidFileHandle);
  // The name gone meanwhile: the handle is closed all the same and the failure reported.
  ASSERT_TRUE(fs::remove(desktop + "/şube.jnl"));
  EXPECT_FALSE(OsCloseAndDeleteFile(again, name));
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSENOENT);
  EXPECT_FALSE(OsCloseFile(again));

  // A folder that is not there: the create fails with the reason.
  EXPECT_EQ(OsCreateFileAsSpelled(folder + "/no/such.jnl"), kInvalidFileHandle);
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSENOENT);
}

// A new file only: a name already taken is refused and its file left as it was.
TEST_F(OsFilesTest, NewFileOnlyWhereNoneIs) {
  const std::string name = folder_.File("memos~1.ibk");
  const TOsFileHandle handle = OsCreateNewFile(name);
  ASSERT_NE(handle, kInvalidFileHandle);
  EXPECT_EQ(OsWriteFile(handle, 0, "copy", 4), 4);
  EXPECT_EQ(OsCreateNewFile(name), kInvalidFileHandle);
  EXPECT_EQ(OsLastError(), EEXIST);
  EXPECT_TRUE(OsCloseFile(handle));
  EXPECT_EQ(OsCreateNewFile(name), kInvalidFileHandle);
  EXPECT_EQ(OsLastError(), EEXIST);
  EXPECT_EQ(ReadWholeFile(name), "copy");
}

TEST_F(OsFilesTest, MadeFileFoundAsSpelledOrFolded) {
  namespace fs = std::filesystem;
  const std::string desktop = folder_.File("Masaüstü");
  ASSERT_TRUE(fs::create_directory(desktop));
  const std::string folder = Utf8ToWin1254(desktop);
  EXPECT_FALSE(OsMadeFileExists(folder + "/1234.dat"));
  WriteWholeFile(desktop + "/1234.dat", "x");
  EXPECT_TRUE(OsMadeFileExists(folder + "/1234.dat"));
  // Asked in capitals, found folded: the engine makes these names folded.
  EXPECT_TRUE(OsMadeFileExists(folder + "/1234.DAT"));
  // Another letter case, made by another program: found too, by trying each spelling of a
  // short name, by listing the folder for a long one.
  WriteWholeFile(desktop + "/5678.DaT", "y");
  EXPECT_TRUE(OsMadeFileExists(folder + "/5678.dat"));
  EXPECT_TRUE(OsMadeFileExists(folder + "/5678.DAT"));
  WriteWholeFile(desktop + "/\xC4\xB0ST.DAT", "y");  // İST.DAT
  EXPECT_TRUE(OsMadeFileExists(folder + "/ist.dat"));
  EXPECT_FALSE(OsMadeFileExists(folder + "/\xFDst.dat"));  // ıst.dat
  WriteWholeFile(desktop + "/Sonu\xC3\xA7Tablosu.DAT", "z");
  EXPECT_TRUE(OsMadeFileExists(folder + "/sonu\xE7tablosu.dat"));
  EXPECT_FALSE(OsMadeFileExists(folder + "/sonu\xE7tablosu2.dat"));
  EXPECT_FALSE(OsMadeFileExists(folder + "/9999.dat"));
  // A folder spelled in other letters: the general search, which finds both.
  const std::string upper = Utf8ToWin1254(folder_.File("MASAÜSTÜ"));
  EXPECT_TRUE(OsMadeFileExists(upper + "/1234.dat"));
  EXPECT_TRUE(OsMadeFileExists(upper + "/5678.dat"));
  EXPECT_FALSE(OsMadeFileExists(upper + "/9999.dat"));
}

TEST_F(OsFilesTest, ClosingAnUnknownHandleFails) {
  EXPECT_FALSE(OsCloseFile(kInvalidFileHandle));
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEBADF);
  const TOsFileHandle handle = OsCreateFile(folder_.File("c.dat"));
  EXPECT_TRUE(OsCloseFile(handle));
  EXPECT_FALSE(OsCloseFile(handle));  // never closes a descriptor it does not own
}

TEST_F(OsFilesTest, RenameNeverOverwrites) {
  const std::string source = folder_.File("a.dat");
  const std::string target = folder_.File("b.dat");
  WriteWholeFile(source, "source");
  WriteWholeFile(target, "target");
  EXPECT_FALSE(OsRenameFile(source, target));
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEACCES);
  EXPECT_EQ(ReadWholeFile(source), "source");
  EXPECT_EQ(ReadWholeFile(target), "target");

  // Another spelling of an existing name is the existing file.
  EXPECT_FALSE(OsRenameFile(source, folder_.File("B.DAT")));
  EXPECT_EQ(ReadWholeFile(target), "target");

  EXPECT_TRUE(OsRenameFile(source, folder_.File("c.dat")));
  EXPECT_FALSE(OsFileExists(source));
  EXPECT_EQ(ReadWholeFile(folder_.File("c.dat")), "source");

  EXPECT_FALSE(OsRenameFile(folder_.File("missing.dat"), folder_.File("d.dat")));
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSENOENT);
}

TEST_F(OsFilesTest, RenameMayChangeOnlyTheLetterCase) {
  WriteWholeFile(folder_.File("cari.dat"), "c");
  EXPECT_TRUE(OsRenameFile(folder_.File("cari.dat"), folder_.File("Cari.Dat")));
  EXPECT_EQ(ReadWholeFile(folder_.File("Cari.Dat")), "c");
  struct stat info;
  EXPECT_NE(stat(folder_.File("cari.dat").c_str(), &info), 0);
}

TEST_F(OsFilesTest, RenameRefusesAFileThatIsOpen) {
  const std::string source = folder_.File("a.dat");
  WriteWholeFile(source, "a");
  const TOsFileHandle handle = OsOpenFile(source, true, false);
  EXPECT_FALSE(OsRenameFile(source, folder_.File("b.dat")));
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEACCES);
  OsCloseFile(handle);
  EXPECT_TRUE(OsRenameFile(source, folder_.File("b.dat")));
}

TEST_F(OsFilesTest, NamesAreFoundWithoutRegardToCase) {
  ASSERT_EQ(mkdir(folder_.File("DATA").c_str(), 0777), 0);
  WriteWholeFile(folder_.File("DATA/cari.dat"), "cari");
  const std::string shouted = folder_.File("data/CARI.DAT");
  EXPECT_EQ(ResolveFileNameCase(shouted), folder_.File("DATA/cari.dat"));
  EXPECT_TRUE(OsFileExists(shouted));
  EXPECT_EQ(GetFileReadOnlyState(shouted), 0);
  EXPECT_NE(GetFileDosTime(shouted), -1);

  const TOsFileHandle handle = OsOpenFile(shouted, false, false);
  ASSERT_NE(handle, kInvalidFileHandle);
  char buffer[4];
  EXPECT_EQ(OsReadFile(handle, 0, buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), "cari");
  OsCloseFile(handle);

  // Create-always reaches the same file instead of making a second spelling beside it.
  const TOsFileHandle created = OsCreateFile(folder_.File("Data/Cari.Dat"));
  ASSERT_NE(created, kInvalidFileHandle);
  OsCloseFile(created);
  EXPECT_EQ(ReadWholeFile(folder_.File("DATA/cari.dat")), "");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.File("DATA")),
                          std::filesystem::directory_iterator()),
            1);

  // A new file keeps its folder's real spelling.
  EXPECT_EQ(ResolveFileNameCase(folder_.File("data/new.dat")), folder_.File("DATA/new.dat"));
  EXPECT_EQ(FoldedFileName(folder_.File("DATA/ISLEM.DAT")), folder_.File("DATA/islem.dat"));

  EXPECT_TRUE(OsDeleteFile(shouted));
  EXPECT_FALSE(OsFileExists(folder_.File("DATA/cari.dat")));
}

TEST_F(OsFilesTest, LowerCaseSpellingWinsAmongSeveral) {
  WriteWholeFile(folder_.File("STOK.DAT"), "upper");
  WriteWholeFile(folder_.File("stok.dat"), "lower");
  EXPECT_EQ(ResolveFileNameCase(folder_.File("Stok.Dat")), folder_.File("stok.dat"));
}

// A file named with İ before İ folded to i, beside one named with I or i: the fold takes both
// names for one, and each finds the other as its sibling. Case variants and ı are no siblings.
TEST_F(OsFilesTest, DottedISiblingsAreFoundFromEitherSpelling) {
  auto engine = [](std::string_view utf8) { return Utf8ToWin1254(utf8); };
  WriteWholeFile(folder_.File("müşterİ.dat"), "old");
  WriteWholeFile(folder_.File("müşterİ.idx"), "old");
  WriteWholeFile(folder_.File("MÜŞTERI.DAT"), "upper");
  WriteWholeFile(folder_.File("müşterı.dat"), "dotless");
  EXPECT_EQ(DottedISibling(engine(folder_.File("müşterİ.dat"))), engine("MÜŞTERI.DAT"));
  EXPECT_EQ(DottedISibling(engine(folder_.File("MÜŞTERİ.DAT"))), engine("müşterİ.dat"));
  EXPECT_EQ(DottedISibling(engine(folder_.File("Müşteri.dat"))), engine("müşterİ.dat"));
  EXPECT_EQ(DottedISibling(engine(folder_.File("müşterı.dat"))), "");
  EXPECT_EQ(DottedISibling(engine(folder_.File("yok.dat"))), "");

  TempFolder alone;
  WriteWholeFile(alone.File("carİ.dat"), "old");
  WriteWholeFile(alone.File("CARİ.dat"), "old, shouted");
  EXPECT_EQ(DottedISibling(engine(alone.File("cari.dat"))), "");
}

TEST_F(OsFilesTest, DosTimeOfAFileFolderAndMissingName) {
  const std::string name = folder_.File("t.dat");
  WriteWholeFile(name, "t");
  struct tm local = {};
  local.tm_year = 2024 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 15;
  local.tm_hour = 13;
  local.tm_min = 45;
  local.tm_sec = 31;
  local.tm_isdst = -1;
  const time_t when = mktime(&local);
  const struct timeval times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimes(name.c_str(), times), 0);
  const uint32_t date = (44u << 9) | (3u << 5) | 15u;
  const uint32_t time = (13u << 11) | (45u << 5) | 15u;  // seconds in steps of two
  EXPECT_EQ(static_cast<uint32_t>(GetFileDosTime(name)), (date << 16) | time);

  EXPECT_EQ(GetFileDosTime(folder_.Path()), -1);
  EXPECT_EQ(GetFileDosTime(folder_.File("missing")), -1);
  EXPECT_FALSE(OsFileExists(folder_.Path()));
  EXPECT_TRUE(OsFileExists(name));

  // A file dated before 1980 has no DOS time but exists all the same.
  const struct timeval old_times[2] = {{0, 0}, {0, 0}};
  ASSERT_EQ(utimes(name.c_str(), old_times), 0);
  EXPECT_EQ(GetFileDosTime(name), -1);
  EXPECT_TRUE(OsFileExists(name));
}

TEST_F(OsFilesTest, ListsMatchingFilesWithOrWithoutExtension) {
  ASSERT_EQ(mkdir(folder_.File("2024").c_str(), 0777), 0);
  for (const char* name : {"cari.dat", "CARI.IDX", "islem.dat", ".gizli.dat", "notes.txt"}) {
    WriteWholeFile(folder_.File(std::string("2024/") + name), "x");
  }
  ASSERT_EQ(chmod(folder_.File("2024/islem.dat").c_str(), 0444), 0);
  ASSERT_EQ(mkdir(folder_.File("2024/sub.dat").c_str(), 0777), 0);  // a folder is never listed

  std::vector<std::string> names = {"stale"};
  ListFileNames(names, folder_.File("2024/*.DAT"), true);
  EXPECT_EQ(names, (std::vector<std::string>{".gizli.dat", "cari.dat", "islem.dat"}));
  ListFileNames(names, folder_.File("2024/*.dat"), false);
  EXPECT_EQ(names, (std::vector<std::string>{".gizli", "cari", "islem"}));
  ListFileNames(names, folder_.File("2024/cari*"), true);
  EXPECT_EQ(names, (std::vector<std::string>{"CARI.IDX", "cari.dat"}));
  ListFileNames(names, folder_.File("2024/*"), true);
  EXPECT_EQ(names.size(), 5u);
  ListFileNames(names, folder_.File("missing/*.dat"), true);
  EXPECT_TRUE(names.empty());
}

// Names are engine text (Windows-1254); the file system holds them in UTF-8, as every other
// program on the machine writes and shows them.
TEST_F(OsFilesTest, TurkishNamesReachTheirUtf8SpellingOnDisk) {
  namespace fs = std::filesystem;
  auto engine = [](std::string_view utf8) { return Utf8ToWin1254(utf8); };
  const std::string desktop = folder_.File("Masaüstü");  // as the desktop names it
  ASSERT_TRUE(fs::create_directory(desktop));
  WriteWholeFile(desktop + "/Çek Listesi.dat", "çek");
  WriteWholeFile(desktop + "/Дата.dat", "x");  // no Windows-1254 form

  const std::string folder = engine(folder_.File("Masaüstü"));
  EXPECT_TRUE(OsFileExists(folder + engine("/Çek Listesi.dat")));
  EXPECT_EQ(GetFileReadOnlyState(folder + engine("/Çek Listesi.dat")), 0);
  EXPECT_NE(GetFileDosTime(folder + engine("/Çek Listesi.dat")), -1);
  // Letter case of the folder and of the file, Turkish letters included, is not asked.
  const std::string shouted = engine(folder_.File("MASAÜSTÜ/ÇEK LISTESI.DAT"));
  EXPECT_EQ(ResolveFileNameCase(shouted), folder + engine("/Çek Listesi.dat"));
  EXPECT_EQ(SystemFileName(shouted), desktop + "/Çek Listesi.dat");
  const TOsFileHandle handle = OsOpenFile(shouted, true, false);
  ASSERT_NE(handle, kInvalidFileHandle);
  char buffer[8];
  EXPECT_EQ(OsReadFile(handle, 0, buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "çek");
  OsCloseFile(handle);

  const TOsFileHandle created = OsCreateFile(folder + engine("/şube.dat"));
  ASSERT_NE(created, kInvalidFileHandle);
  OsCloseFile(created);
  EXPECT_TRUE(fs::exists(desktop + "/şube.dat"));

  EXPECT_TRUE(OsRenameFile(folder + engine("/şube.dat"), folder + engine("/Müşteri.dat")));
  EXPECT_TRUE(fs::exists(desktop + "/Müşteri.dat"));
  EXPECT_FALSE(OsRenameFile(folder + engine("/müşteri.dat"), folder + engine("/ÇEK LISTESI.DAT")));
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEACCES);

  std::vector<std::string> names;
  ListFileNames(names, folder + "/*.DAT", true);
  EXPECT_EQ(names, (std::vector<std::string>{engine("Müşteri.dat"), engine("Çek Listesi.dat")}));

  EXPECT_TRUE(OsDeleteFile(folder + engine("/MÜŞTERI.DAT")));
  EXPECT_FALSE(fs::exists(desktop + "/Müşteri.dat"));

  // The working folder comes back as engine text too.
  const fs::path before = fs::current_path();
  ASSERT_EQ(chdir(desktop.c_str()), 0);
  const std::string current = CurrentDirectory();
  ASSERT_EQ(chdir(before.c_str()), 0);
  EXPECT_EQ(current, folder);
}

TEST_F(OsFilesTest, OpeningAFolderIsRefused) {
  EXPECT_EQ(OsOpenFile(folder_.Path(), true, false), kInvalidFileHandle);
  EXPECT_EQ(OsErrorToEngineError(), TAVRIX_OSEACCES);
  EXPECT_FALSE(OsDeleteFile(folder_.Path()));
}

TEST_F(OsFilesTest, ReplacingFilesMovesAllOrNothingWhileAnotherHandleHoldsOne) {
  WriteWholeFile(folder_.File("a.new"), "A2");
  WriteWholeFile(folder_.File("b.new"), "B2");
  WriteWholeFile(folder_.File("A.DAT"), "A1");
  WriteWholeFile(folder_.File("b.dat"), "B1");
  const std::vector<std::pair<std::string, std::string>> moves = {{folder_.File("a.new"), folder_.File("a.dat")},
                                                                   {folder_.File("b.new"), folder_.File("b.dat")}};
  // A reader of the second target: nothing moves, the first target included.
  const TOsFileHandle reader = OsOpenFile(folder_.File("b.dat"), true, false);
  ASSERT_NE(reader, kInvalidFileHandle);
  size_t failed = 99;
  EXPECT_FALSE(OsReplaceFiles(moves, &failed));
  EXPECT_EQ(OsLastError(), EBUSY);
  EXPECT_EQ(failed, 1u);
  EXPECT_EQ(ReadWholeFile(folder_.File("A.DAT")), "A1");
  EXPECT_EQ(ReadWholeFile(folder_.File("a.new")), "A2");
  ASSERT_TRUE(OsCloseFile(reader));

  ASSERT_TRUE(OsReplaceFiles(moves));
  // An existing target keeps its spelling; a new one is made as given.
  EXPECT_EQ(ReadWholeFile(folder_.File("A.DAT")), "A2");
  EXPECT_EQ(ReadWholeFile(folder_.File("b.dat")), "B2");
  EXPECT_FALSE(std::filesystem::exists(folder_.File("a.new")));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("a.dat")));
  WriteWholeFile(folder_.File("c.new"), "C");
  ASSERT_TRUE(OsReplaceFiles({{folder_.File("c.new"), folder_.File("c.dat")}}));
  EXPECT_EQ(ReadWholeFile(folder_.File("c.dat")), "C");
}

TEST_F(OsFilesTest, AMoveRefusedAfterTheChecksTakesTheEarlierMovesBack) {
  const auto names = [&] {
    std::vector<std::string> listed;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
      listed.push_back(entry.path().filename().string());
    std::sort(listed.begin(), listed.end());
    return listed;
  };
  WriteWholeFile(folder_.File("a.new"), "A2");
  WriteWholeFile(folder_.File("a.dat"), "A1");
  WriteWholeFile(folder_.File("b.new"), "B2");
  WriteWholeFile(folder_.File("c.new"), "C2");
  // The last target lies in a folder that does not exist: only its own move finds out, after
  // one target was replaced and one made.
  std::vector<std::pair<std::string, std::string>> moves = {{folder_.File("a.new"), folder_.File("a.dat")},
                                                            {folder_.File("b.new"), folder_.File("b.dat")},
                                                            {folder_.File("c.new"), folder_.File("yok/c.dat")}};
  size_t failed = 99;
  EXPECT_FALSE(OsReplaceFiles(moves, &failed));
  EXPECT_EQ(failed, 2u);
  EXPECT_EQ(OsLastError(), ENOENT);
  EXPECT_EQ(ReadWholeFile(folder_.File("a.dat")), "A1");
  EXPECT_EQ(ReadWholeFile(folder_.File("a.new")), "A2");
  EXPECT_EQ(ReadWholeFile(folder_.File("b.new")), "B2");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.dat", "a.new", "b.new", "c.new"}));

  // Once all can move, the replaced files leave nothing behind.
  moves.pop_back();
  ASSERT_TRUE(OsReplaceFiles(moves));
  EXPECT_EQ(ReadWholeFile(folder_.File("a.dat")), "A2");
  EXPECT_EQ(ReadWholeFile(folder_.File("b.dat")), "B2");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.dat", "b.dat", "c.new"}));
}

}  // namespace
}  // namespace tavrix

namespace tavrix {
namespace {

// A folder under /dev/shm, on another file system than the test's temporary folder, removed
// afterwards; empty when the machine has no such second file system.
class OtherFileSystemFolder {
 public:
  explicit OtherFileSystemFolder(const std::string& near) {
    char pattern[] = "/dev/shm/tavrix-xdev-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    struct stat here, there;
    if (stat(near.c_str(), &here) != 0 || stat(pattern, &there) != 0 || here.st_dev == there.st_dev) {
      std::filesystem::remove_all(pattern);
      return;
    }
    path_ = pattern;
  }
  ~OtherFileSystemFolder() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

TEST(OsRenameAcrossFileSystems, CopiesSyncsAndDeletesTheSource) {
  testing::TempFolder folder;
  OtherFileSystemFolder other(folder.Path());
  if (other.Path().empty()) GTEST_SKIP() << "no second file system under /dev/shm";
  // Larger than one copy buffer, so the copy loops.
  std::string content;
  for (int i = 0; i < 200000; ++i) content += char('a' + i % 26);
  const std::string source = folder.File("moved.dat");
  testing::WriteWholeFile(source, content);
  chmod(source.c_str(), 0640);

  const std::string target = other.Path() + "/moved.dat";
  ASSERT_TRUE(OsRenameFile(source, target)) << OsLastError();
  EXPECT_FALSE(std::filesystem::exists(source));
  EXPECT_EQ(testing::ReadWholeFile(target), content);
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  // Back again, and never over a file that exists: both stay as they were.
  const std::string blocker = folder.File("blocker.dat");
  testing::WriteWholeFile(blocker, "keep");
  EXPECT_FALSE(OsRenameFile(target, blocker));
  EXPECT_EQ(OsLastError(), EEXIST);
  EXPECT_EQ(testing::ReadWholeFile(blocker), "keep");
  EXPECT_EQ(testing::ReadWholeFile(target), content);
  ASSERT_TRUE(OsRenameFile(target, source));
  EXPECT_EQ(testing::ReadWholeFile(source), content);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(OsRenameAcrossFileSystems, AFileHeldOpenIsNotMoved) {
  testing::TempFolder folder;
  OtherFileSystemFolder other(folder.Path());
  if (other.Path().empty()) GTEST_SKIP() << "no second file system under /dev/shm";
  const std::string source = folder.File("held.dat");
  testing::WriteWholeFile(source, "held");
  const TOsFileHandle handle = OsOpenFile(source, false, false, false, false);
  ASSERT_NE(handle, kInvalidFileHandle);
  EXPECT_FALSE(OsRenameFile(source, other.Path() + "/held.dat"));
  EXPECT_EQ(OsLastError(), EBUSY);
  EXPECT_EQ(testing::ReadWholeFile(source), "held");
  EXPECT_FALSE(std::filesystem::exists(other.Path() + "/held.dat"));
  OsCloseFile(handle);
}

// A claimed name, an empty file made for it, takes the moved file, on one file system by a
// rename over it, on another by the copy going into the empty file itself, so that the name
// is never free for another process to take. Anything else at the name, or the empty file
// open elsewhere, refuses the move and leaves both files as they were.
TEST(OsRenameOverAClaim, OnlyTheEmptyFileIsReplacedAndItsNameIsNeverFree) {
  testing::TempFolder folder;
  OtherFileSystemFolder other(folder.Path());
  for (const std::string& where : {folder.Path(), other.Path()}) {
    if (where.empty()) continue;
    SCOPED_TRACE(where);
    const std::string source = folder.File("kaynak.dat");
    const std::string claim = where + "/12345_1.dat";
    testing::WriteWholeFile(source, std::string(100000, 'k'));
    chmod(source.c_str(), 0640);

    testing::WriteWholeFile(claim, "x");
    EXPECT_FALSE(OsRenameFile(source, claim, true));
    EXPECT_EQ(OsLastError(), EEXIST);
    EXPECT_EQ(testing::ReadWholeFile(claim), "x");
    testing::WriteWholeFile(claim, "");
    EXPECT_FALSE(OsRenameFile(source, claim));
    EXPECT_EQ(OsLastError(), EEXIST);
    const TOsFileHandle holder = OsOpenFile(claim, true, false);
    ASSERT_NE(holder, kInvalidFileHandle);
    EXPECT_FALSE(OsRenameFile(source, claim, true));
    EXPECT_EQ(OsLastError(), EBUSY);
    OsCloseFile(holder);
    EXPECT_EQ(testing::ReadWholeFile(claim), "");
    EXPECT_EQ(testing::ReadWholeFile(source), std::string(100000, 'k'));

    struct stat claimed, moved;
    ASSERT_EQ(stat(claim.c_str(), &claimed), 0);
    ASSERT_TRUE(OsRenameFile(source, claim, true)) << OsLastError();
    EXPECT_FALSE(std::filesystem::exists(source));
    EXPECT_EQ(testing::ReadWholeFile(claim), std::string(100000, 'k'));
    ASSERT_EQ(stat(claim.c_str(), &moved), 0);
    EXPECT_EQ(moved.st_mode & 0777, 0640u);
    if (where == other.Path()) {
      EXPECT_EQ(moved.st_ino, claimed.st_ino);
    }
    std::filesystem::remove(claim);
  }
}

}  // namespace
}  // namespace tavrix
