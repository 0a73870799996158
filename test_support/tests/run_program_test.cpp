/*
 * Runs small programs (sh, printf, cat, python3) through RunProgram and compares exit code, output
 * and error output with exact values, so those programs must be in PATH. The last test covers
 * TempFolder and its file functions instead. No test depends on another.
 */
#include "test_support/run_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "test_support/temp_folder.h"

namespace tavrix::testing {
namespace {

TEST(RunProgramTest, ArgumentsReachTheProgramUnchangedAndStdoutIsCaptured) {
  // printf repeats its format for each remaining argument, so every argument shows up in its own
  // brackets and the empty one as []. A shell in between would strip the quotes and expand $HOME.
  const ProgramResult r = RunProgram({"printf", "[%s]", "a b", "'q'", "$HOME", ""});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "[a b]['q'][$HOME][]");
}

TEST(RunProgramTest, ExitCodesAndProgramsThatCannotStart) {
  EXPECT_EQ(RunProgram({"sh", "-c", "exit 7"}).exitCode, 7);
  // $$ is the shell's own process id, so it dies by a signal and has no exit code; -1 stands for
  // that as well as for a program that cannot start.
  EXPECT_EQ(RunProgram({"sh", "-c", "kill -9 $$"}).exitCode, -1);
  EXPECT_EQ(RunProgram({"no-such-program-anywhere"}).exitCode, -1);
  EXPECT_EQ(RunProgram({}).exitCode, -1);
  EXPECT_TRUE(ProgramAvailable("sh"));
  EXPECT_FALSE(ProgramAvailable("no-such-program-anywhere"));
}

TEST(RunProgramTest, ErrorOutputIsDiscardedCapturedOrMerged) {
  const std::vector<std::string> both = {"sh", "-c", "echo out; echo err >&2"};
  EXPECT_EQ(RunProgram(both).output, "out\n");
  RunOptions options;
  options.errors = ErrorOutput::Capture;
  const ProgramResult captured = RunProgram(both, options);
  EXPECT_EQ(captured.output, "out\n");
  EXPECT_EQ(captured.errors, "err\n");
  // Both streams land in `output` in the order written, and `errors` stays empty.
  options.errors = ErrorOutput::Merge;
  const ProgramResult merged = RunProgram(both, options);
  EXPECT_EQ(merged.output, "out\nerr\n");
  EXPECT_EQ(merged.errors, "");
}

TEST(RunProgramTest, LargeOutputOnBothStreamsDoesNotBlock) {
  RunOptions options;
  options.errors = ErrorOutput::Capture;
  // Far beyond a pipe's buffer, written to stderr first so that a reader of stdout alone would wait forever.
  const ProgramResult r = RunProgram(
      {"python3", "-c", "import sys\nsys.stderr.write('e' * 1000000)\nsys.stdout.write('o' * 1000000)"}, options);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, std::string(1000000, 'o'));
  EXPECT_EQ(r.errors, std::string(1000000, 'e'));
}

TEST(RunProgramTest, EnvironmentIsAddedToAndStdinComesFromAFile) {
  TempFolder folder;
  WriteWholeFile(folder.File("in.txt"), "from the file\n");
  RunOptions options;
  options.environment = {"TAVRIX_TEST_VALUE=a b", "HOME=/elsewhere"};
  options.input = folder.File("in.txt");
  // HOME must show the new value, while ${PATH:+path} prints "path" only if PATH is still set,
  // which proves the rest of the environment was kept.
  const ProgramResult r = RunProgram({"sh", "-c", "echo \"$TAVRIX_TEST_VALUE|$HOME|${PATH:+path}\"; cat"}, options);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "a b|/elsewhere|path\nfrom the file\n");
  EXPECT_EQ(RunProgram({"cat"}).output, "");  // stdin is /dev/null by default
  options.input = folder.File("missing.txt");
  EXPECT_EQ(RunProgram({"cat"}, options).exitCode, -1);
}

TEST(TempFolderTest, RemovesReadOnlyContents) {
  std::string path;
  {
    // The inner scope runs the destructor before the checks below; `path` is a copy that outlives
    // the folder.
    TempFolder folder;
    path = folder.Path();
    std::filesystem::create_directories(folder.File("a/b"));
    WriteWholeFile(folder.File("a/b/file"), "x");
    EXPECT_EQ(ReadWholeFile(folder.File("a/b/file")), "x");
    // 0 would cut a C string short and 255 is negative as a signed char, so both must survive the
    // round trip.
    WriteFileBytes(folder.File("bytes"), {0, 1, 255});
    EXPECT_EQ(ReadFileBytes(folder.File("bytes")), (std::vector<uint8_t>{0, 1, 255}));
    // 0500 allows reading and entering but not writing, so an ordinary user cannot delete entries
    // until the write bit returns.
    chmod(folder.File("a/b").c_str(), 0500);
    chmod(folder.File("a").c_str(), 0500);
    chmod(folder.Path().c_str(), 0500);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_THROW(ReadFileBytes(path + "/none"), std::runtime_error);
  EXPECT_EQ(ReadWholeFile(path + "/none"), "");
}

}  // namespace
}  // namespace tavrix::testing
