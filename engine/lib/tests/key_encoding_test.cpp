/*
 * Checks that encoded keys compared with memcmp sort like the values they came from. Fixed vectors
 * pin the exact bytes, then CheckOrder takes edge and random values, encodes them all, decodes
 * each one back and compares pairs by bytes and by value. The integers come from RandomIntegers,
 * which advances one seeded generator across calls, so the order of the calls decides which values
 * each type gets.
 */
#include "engine/lib/key_encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace tavrix {
namespace {

// Unlisted bytes at the end stay zero. The list must not be longer than N, because std::copy does
// not check the space.
template <size_t N>
std::array<uint8_t, N> Bytes(std::initializer_list<int> list) {
  std::array<uint8_t, N> a{};
  std::copy(list.begin(), list.end(), a.begin());
  return a;
}

TEST(KeyEncodingTest, KnownVectors) {
  std::array<uint8_t, 2> k2;
  std::array<uint8_t, 4> k4;
  std::array<uint8_t, 8> k8;

  // Signed keys are big-endian with the sign bit flipped: -1 is FFFFFFFF and becomes 7FFFFFFF,
  // just below 80000000 for 0.
  EncodeIntegerKey(-1, k4.data());
  EXPECT_EQ(k4, Bytes<4>({0x7F, 0xFF, 0xFF, 0xFF}));
  EncodeIntegerKey(0, k4.data());
  EXPECT_EQ(k4, Bytes<4>({0x80, 0, 0, 0}));
  EncodeIntegerKey(1, k4.data());
  EXPECT_EQ(k4, Bytes<4>({0x80, 0, 0, 1}));

  EncodeSmallIntKey(-32768, k2.data());
  EXPECT_EQ(k2, Bytes<2>({0, 0}));
  EncodeSmallIntKey(32767, k2.data());
  EXPECT_EQ(k2, Bytes<2>({0xFF, 0xFF}));
  EncodeWordKey(1, k2.data());
  EXPECT_EQ(k2, Bytes<2>({0, 1}));
  EncodeWordKey(65535, k2.data());
  EXPECT_EQ(k2, Bytes<2>({0xFF, 0xFF}));

  EncodeFloatKey(0.0, k8.data());
  EXPECT_EQ(k8, Bytes<8>({0x80, 0, 0, 0, 0, 0, 0, 0}));
  EncodeFloatKey(-0.0, k8.data());
  EXPECT_EQ(k8, Bytes<8>({0x80, 0, 0, 0, 0, 0, 0, 0}));
  EncodeFloatKey(1.0, k8.data());
  EXPECT_EQ(k8, Bytes<8>({0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));
  // Negative doubles have all bits inverted, so larger magnitudes sort lower: -1.0 is BFF0
  // followed by zeros and becomes 400F followed by FF bytes. Positive ones only get the sign bit
  // set.
  EncodeFloatKey(-1.0, k8.data());
  EXPECT_EQ(k8, Bytes<8>({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));

  EncodeInt64Key(std::numeric_limits<int64_t>::min(), k8.data());
  EXPECT_EQ(k8, Bytes<8>({0, 0, 0, 0, 0, 0, 0, 0}));
  EncodeLargeIntKey(-1, k8.data());
  EXPECT_EQ(k8, Bytes<8>({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(KeyEncodingTest, NaNEncodesCanonicallyAboveInfinity) {
  std::array<uint8_t, 8> nan1, nan2, inf;
  EncodeFloatKey(std::numeric_limits<double>::quiet_NaN(), nan1.data());
  EncodeFloatKey(-std::numeric_limits<double>::quiet_NaN(), nan2.data());
  EncodeFloatKey(std::numeric_limits<double>::infinity(), inf.data());
  // Without one common form, the NaN with its sign bit set would be inverted like a negative
  // number and sort below minus infinity.
  EXPECT_EQ(nan1, nan2);
  EXPECT_GT(std::memcmp(nan1.data(), inf.data(), 8), 0);
}

TEST(KeyEncodingTest, NegateInt) {
  EXPECT_EQ(NegateInt(5), -5);
  EXPECT_EQ(NegateInt(-7), 7);
  EXPECT_EQ(NegateInt(0), 0);
  // The positive counterpart does not fit in 32 bits, so the lowest value maps to itself.
  EXPECT_EQ(NegateInt(std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::min());
}

// Byte order of encoded keys equals value order, and decoding gives the value back.
template <typename T, size_t N, typename Encode, typename Decode>
void CheckOrder(std::vector<T> values, Encode encode, Decode decode) {
  std::vector<std::array<uint8_t, N>> keys(values.size());
  for (size_t i = 0; i < values.size(); ++i) encode(values[i], keys[i].data());
  for (size_t i = 0; i < values.size(); ++i) {
    if constexpr (std::is_floating_point_v<T>) {
      if (values[i] == 0) EXPECT_EQ(decode(keys[i].data()), 0);
      else EXPECT_EQ(decode(keys[i].data()), values[i]);
    } else {
      EXPECT_EQ(decode(keys[i].data()), values[i]);
    }
    // The step varies from 1 to 7 with i and thins out the quadratic number of pairs.
    for (size_t j = 0; j < values.size(); j += 1 + i % 7) {
      const int by_bytes = std::memcmp(keys[i].data(), keys[j].data(), N);
      const int by_value = (values[i] > values[j]) - (values[i] < values[j]);
      // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 before
      // comparing.
      ASSERT_EQ((by_bytes > 0) - (by_bytes < 0), by_value) << values[i] << " vs " << values[j];
    }
  }
}

template <typename T>
std::vector<T> RandomIntegers(std::mt19937_64& rng, size_t count) {
  std::vector<T> v = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1)};
  if constexpr (std::is_signed_v<T>) v.push_back(T(-1));
  for (size_t i = 0; i < count; ++i) {
    const auto bits = rng() >> (rng() % 64);  // all magnitudes, not only huge ones
    v.push_back(static_cast<T>(bits));
  }
  return v;
}

TEST(KeyEncodingTest, ByteOrderEqualsValueOrderForEveryType) {
  std::mt19937_64 rng(42);
  CheckOrder<int16_t, 2>(RandomIntegers<int16_t>(rng, 1500), EncodeSmallIntKey, DecodeSmallIntKey);
  CheckOrder<uint16_t, 2>(RandomIntegers<uint16_t>(rng, 1500), EncodeWordKey, DecodeWordKey);
  CheckOrder<int32_t, 4>(RandomIntegers<int32_t>(rng, 1500), EncodeIntegerKey, DecodeIntegerKey);
  CheckOrder<int64_t, 8>(RandomIntegers<int64_t>(rng, 1500), EncodeInt64Key, DecodeInt64Key);
  CheckOrder<int64_t, 8>(RandomIntegers<int64_t>(rng, 500), EncodeLargeIntKey, DecodeInt64Key);

  using L = std::numeric_limits<double>;
  std::vector<double> d = {0.0, -0.0, 1.0, -1.0, L::min(), -L::min(), L::denorm_min(),
                           -L::denorm_min(), L::max(), -L::max(), L::infinity(), -L::infinity(),
                           L::epsilon(), 1e-300, -1e-300, 123.456, -123.456};
  for (int i = 0; i < 1500; ++i) {
    // Random bit patterns cover every exponent; NaNs are left out (they have no order).
    const double x = std::bit_cast<double>(static_cast<uint64_t>(rng()));
    if (!std::isnan(x)) d.push_back(x);
    // Random bit patterns mostly give huge or tiny magnitudes; this adds values of everyday size.
    d.push_back(std::uniform_real_distribution<double>(-1e6, 1e6)(rng));
  }
  CheckOrder<double, 8>(d, EncodeFloatKey, DecodeFloatKey);
}

}  // namespace
}  // namespace tavrix
