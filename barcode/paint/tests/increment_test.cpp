#include <gtest/gtest.h>

#include "barcode/paint/barcode_increment.h"

namespace morvanix {
namespace {

TEST(IncrementBarCodeTest, CountsUpInTheKindsCharacterSet) {
  struct Case {
    TTypBarCode kind;
    const char* code;
    int from, to;
    const char* next;  // nullptr: the code stays
  } cases[] = {
      {bcEan13, "9771210107001", 0, 0, "977121010701"},
      {bcEan8, "12345694", 0, 0, "1234570"},
      {bcCode39Standard, "AZ", 0, 2, "A-"},
      {bcCode39Standard, "A%", 0, 0, "B0"},        // carry out of the last character
      {bcCode39Standard, "%%", 0, 0, "00"},        // the series wraps
      {bcEan13, "9771210107001", 10, 12, "977121010701"},
      {bcCode128, "AB", 5, 0, nullptr},            // range beyond the text
      {bcCode128, "AB", 2, 1, nullptr},            // from above to
      {bcPDF417, "abc", 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    const auto next = IncrementBarCode(c.kind, c.code, c.from, c.to);
    if (c.next) {
      ASSERT_TRUE(next.has_value()) << c.code;
      EXPECT_EQ(*next, c.next) << c.code;
    } else {
      EXPECT_FALSE(next.has_value()) << c.code;
    }
  }
}

}  // namespace
}  // namespace morvanix
