#include "engine/sql/select_value_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tavrix {
namespace {

std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(seed + i * 7);
  return bytes;
}

std::vector<uint8_t> Held(const TValueBytes& value) { return {value.begin(), value.end()}; }

// Each way of filling a value, checked against std::vector doing the same, at lengths on both
// sides of the inline room, and the value copied and moved into one of each other length.
TEST(ValueBytes, EveryLengthReadsBackThroughCopiesAndMoves) {
  const std::vector<size_t> lengths = {0, 1, 4, 8, 15, 16, 17, 31, 32, 33, 300};
  for (const size_t length : lengths) {
    SCOPED_TRACE("length " + std::to_string(length));
    const std::vector<uint8_t> expected = Pattern(length, uint8_t(length));

    TValueBytes assigned;
    assigned.assign(expected.begin(), expected.end());
    EXPECT_EQ(Held(assigned), expected);
    EXPECT_EQ(assigned.size(), length);
    EXPECT_EQ(assigned.empty(), length == 0);

    // A text made as the evaluator makes it: its characters, then the closing zero pushed.
    TValueBytes text;
    text.assign(expected.data(), expected.data() + length);
    text.push_back(0);
    std::vector<uint8_t> text_expected = expected;
    text_expected.push_back(0);
    EXPECT_EQ(Held(text), text_expected);

    // Grown by resize: the bytes kept, the new ones zero (after a longer value was cleared).
    const std::vector<uint8_t> longer = Pattern(40, 9);
    TValueBytes grown;
    grown.assign(longer.begin(), longer.end());
    grown.clear();
    grown.assign(expected.begin(), expected.end());
    grown.resize(length + 20);
    std::vector<uint8_t> grown_expected = expected;
    grown_expected.resize(length + 20);
    EXPECT_EQ(Held(grown), grown_expected);
    // The same from a value that never held a heap block, and shrunk then grown again.
    TValueBytes fresh;
    fresh.assign(expected.begin(), expected.end());
    fresh.resize(length + 20);
    EXPECT_EQ(Held(fresh), grown_expected);
    fresh.resize(length / 2);
    fresh.resize(length + 20);
    std::vector<uint8_t> regrown_expected(expected.begin(), expected.begin() + length / 2);
    regrown_expected.resize(length + 20);
    EXPECT_EQ(Held(fresh), regrown_expected);

    for (const size_t other_length : lengths) {
      SCOPED_TRACE("into length " + std::to_string(other_length));
      const std::vector<uint8_t> other = Pattern(other_length, 3);
      TValueBytes copy;
      copy.assign(other.begin(), other.end());
      copy = assigned;
      EXPECT_EQ(Held(copy), expected);
      EXPECT_EQ(Held(assigned), expected);

      TValueBytes source(copy);
      TValueBytes moved;
      moved.assign(other.begin(), other.end());
      moved = std::move(source);
      EXPECT_EQ(Held(moved), expected);
      EXPECT_TRUE(source.empty());
      source.assign(other.begin(), other.end());  // the moved-from value is usable again
      EXPECT_EQ(Held(source), other);
      EXPECT_EQ(Held(moved), expected);

      TValueBytes constructed(std::move(moved));
      EXPECT_EQ(Held(constructed), expected);
      std::swap(constructed, source);
      EXPECT_EQ(Held(constructed), other);
      EXPECT_EQ(Held(source), expected);
    }
    TValueBytes self = assigned;
    const TValueBytes& alias = self;
    self = alias;
    EXPECT_EQ(Held(self), expected);
  }
}

// A size past the 32 bits the value keeps is refused before anything is allocated; the value
// keeps its bytes.
TEST(ValueBytes, ATooLongSizeIsRefused) {
  const std::vector<uint8_t> bytes = Pattern(20, 1);
  TValueBytes value;
  value.assign(bytes.begin(), bytes.end());
  EXPECT_THROW(value.resize(size_t(UINT32_MAX) + 1), std::length_error);
  EXPECT_EQ(Held(value), bytes);
}

// Rows of values kept in a vector that grows: the values move with their bytes.
TEST(ValueBytes, ValuesKeepTheirBytesWhenTheirVectorGrows) {
  std::vector<TValueBytes> values;
  for (size_t n = 0; n < 200; ++n) {
    const std::vector<uint8_t> bytes = Pattern(n % 40, uint8_t(n));
    values.emplace_back().assign(bytes.begin(), bytes.end());
  }
  for (size_t n = 0; n < 200; ++n) EXPECT_EQ(Held(values[n]), Pattern(n % 40, uint8_t(n))) << n;
}

}  // namespace
}  // namespace tavrix
