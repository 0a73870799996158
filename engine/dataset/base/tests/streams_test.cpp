// Memory and file streams, the string list and its change event.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "engine/dataset/base/streams.h"
#include "engine/dataset/base/string_list.h"
#include "test_support/temp_folder.h"

namespace tavrix {
namespace {

TEST(Streams, MemoryStreamReadsWhatWasWrittenAndSeeksFreely) {
  TMemoryStream stream;
  stream.WriteText("0123456789");
  EXPECT_EQ(stream.Size(), 10);
  stream.SetPosition(0);
  char buffer[20] = {};
  EXPECT_EQ(stream.Read(buffer, 20), 10u);  // only what is there
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  EXPECT_EQ(stream.Seek(-3, TSeekOrigin::soEnd), 7);
  EXPECT_EQ(stream.ReadAll(), "789");
  stream.SetPosition(12);  // beyond the end: writing fills the gap with zeros
  stream.WriteText("x");
  EXPECT_EQ(stream.Size(), 13);
  EXPECT_EQ(stream.Memory()[10], 0);
  stream.SetSize(4);
  EXPECT_EQ(stream.Text(), "0123");
  stream.SetPosition(0);
  EXPECT_THROW(stream.ReadBuffer(buffer, 5), EStreamError);
}

TEST(Streams, FileStreamRoundTripsThroughAnIndependentReader) {
  testing::TempFolder dir;
  const std::string path = dir.Path() + "/blob.bin";
  {
    TFileStream file(path, TFileMode::fmCreate);
    TMemoryStream source("\x01\x02 hello");
    EXPECT_EQ(file.CopyFrom(source, 0), 8);
  }
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, std::string("\x01\x02 hello"));
  TMemoryStream loaded;
  loaded.LoadFromFile(path);
  EXPECT_EQ(loaded.Text(), text);
  EXPECT_THROW(TFileStream(dir.Path() + "/missing.bin", TFileMode::fmOpenRead), EStreamError);
}

TEST(StringList, TextSplitsAtEveryLineEndAndJoinsWithCrLf) {
  TStringList list;
  list.SetText("a\r\nb\nc\rd");
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[3], "d");
  EXPECT_EQ(list.Text(), "a\r\nb\r\nc\r\nd\r\n");
  list.SetText("");
  EXPECT_EQ(list.Count(), 0);
}

TEST(StringList, ChangeEventFiresOncePerChangeAndOncePerUpdate) {
  TStringList list;
  int changes = 0;
  list.OnChange = [&](TStringList&) { ++changes; };
  list.Add("x");
  list.Put(0, "y");
  list.Delete(0);
  EXPECT_EQ(changes, 3);
  list.BeginUpdate();
  list.Add("a");
  list.Add("b");
  list.SetValues("KEY", "1");
  EXPECT_EQ(changes, 3);
  list.EndUpdate();
  EXPECT_EQ(changes, 4);
  list.BeginUpdate();
  list.EndUpdate();  // nothing changed: no event
  EXPECT_EQ(changes, 4);
}

TEST(StringList, NamesAreFoundWithoutCaseButDotlessIStaysApart) {
  // Windows-1254 bytes: \xDD is İ, \xFD is ı.
  TStringList list{"KDV\xDD=18", "isim=Ali", "Unvan=Pirlev"};
  EXPECT_EQ(list.Values("UNVAN"), "Pirlev");
  EXPECT_EQ(list.Values("ISIM"), "Ali");  // ASCII I and i fold together
  EXPECT_EQ(list.Values("kdv\xDD"), "18");
  EXPECT_EQ(list.Values("KDVi"), "18");    // İ folds to i, as table file names do
  EXPECT_EQ(list.Values("\xFDsim"), "");   // dotless ı is not i
  EXPECT_EQ(list.Values("KDV\xFD"), "");   // nor İ
  list.SetValues("Unvan", "");
  EXPECT_EQ(list.IndexOfName("unvan"), -1);
  EXPECT_EQ(list.CommaText(), "KDV\xDD=18,isim=Ali");
}

}  // namespace
}  // namespace tavrix
