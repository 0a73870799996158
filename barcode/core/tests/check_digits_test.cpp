/*
 * Feeds texts with known answers to the check-digit functions and to the UPC-E expansion, and
 * compares what comes back. The calls share no state. In the table-driven tests a failure prints
 * the input that caused it.
 */
#include "barcode/core/check_digits.h"

#include <gtest/gtest.h>

#include <string>

namespace morvanix {
namespace {

struct CheckCase {
  std::string data;
  char check;
};

// Published numbers with their check digits (GS1 examples, printed ISBNs, product codes).
TEST(CheckDigitsTest, EanThirteenDigits) {
  for (const CheckCase& c : {CheckCase{"400638133393", '1'}, CheckCase{"978030640615", '7'},
                             CheckCase{"590123412345", '7'}, CheckCase{"977121010700", '1'},
                             CheckCase{"000000000000", '0'}}) {
    EXPECT_EQ(EanCheckDigit13(c.data), c.check) << c.data;
  }
}

// These texts have an odd number of digits, so the alternating weights begin with 3 on the first
// digit, against 1 for the twelve digits of EAN-13. For 9638507: 27+6+9+8+15+0+21 = 86, and 4 more
// reaches 90.
TEST(CheckDigitsTest, EanEightAndUpcDigits) {
  for (const CheckCase& c : {CheckCase{"9638507", '4'}, CheckCase{"1234567", '0'},
                             CheckCase{"03600029145", '2'},  // UPC-A
                             CheckCase{"01234567890", '5'}, CheckCase{"1061414100041", '5'},  // GTIN-14
                             CheckCase{"", '0'}}) {
    EXPECT_EQ(EanCheckDigit8(c.data), c.check) << c.data;
  }
}

// Hyphens do not count. Weights 1 to 9 and modulo 11 give 230 for 080442957, remainder 10, written
// X. A tenth digit is left out of the sum.
TEST(CheckDigitsTest, IsbnCheckCharacter) {
  for (const CheckCase& c : {CheckCase{"80-7226-102", '9'},  // sum 108
                             CheckCase{"0-306-40615", '2'}, CheckCase{"080442957", 'X'},
                             CheckCase{"0-19-853453", '1'}, CheckCase{"0306406152", '2'}}) {
    EXPECT_EQ(IsbnCheckDigit(c.data), c.check) << c.data;
  }
}

TEST(CheckDigitsTest, PznCheckCharacter) {
  EXPECT_EQ(PznCheckDigit("123456"), '2');  // sum 112
  EXPECT_EQ(PznCheckDigit("080100"), '7');  // sum 29
  // 3 x 7 = 21 leaves 10, and '0' + 10 is the colon.
  EXPECT_EQ(PznCheckDigit("000003"), ':');  // remainder 10
}

TEST(CheckDigitsTest, LuhnAndMsiCountFromTheRight) {
  EXPECT_EQ(LuhnCheckDigit("123456789"), '7');    // OPC sample 1234567897
  EXPECT_EQ(LuhnCheckDigit("7992739871"), '3');   // the classic Luhn example
  EXPECT_EQ(MsiCheckDigit("1234567"), '4');       // MSI modulo 10
  EXPECT_EQ(MsiCheckDigit("1234"), '4');
  EXPECT_EQ(MsiCheckDigit("80523"), '4');
}

TEST(CheckDigitsTest, CodabarCode93AndCode11Characters) {
  EXPECT_EQ(CodabarCheckChar("A0123A"), '-');                // 38 + 10 = 48, a multiple of 16
  EXPECT_EQ(CodabarCheckChar("DDDD"), '4');                   // 76 + 4 = 80
  EXPECT_EQ(Code93CheckChar("TEST93", 20), '+');              // published Code 93 example: C = "+"
  EXPECT_EQ(Code93CheckChar("TEST93+", 15), '6');             //                            K = "6"
  EXPECT_EQ(Code11CheckChar("123-45", 10), '5');
  EXPECT_EQ(Code11CheckChar("123-455", 9), '2');
  // Past ten characters the C weights start again at 1.
  EXPECT_EQ(Code11CheckChar("12345678901", 10), '4');
}

TEST(CheckDigitsTest, UpcEExpansionByTheLastDigit) {
  for (const auto& [upcE, upcA] : std::initializer_list<std::pair<std::string, std::string>>{
           {"0123450", "01200000345"}, {"0123451", "01210000345"}, {"0123452", "01220000345"},
           {"0123453", "01230000045"}, {"0123454", "01234000005"}, {"0123456", "01234500006"},
           {"1654329", "16543200009"}}) {
    EXPECT_EQ(ExpandUpcE(upcE), upcA) << upcE;
  }
  // A letter or a wrong length gives an empty string.
  EXPECT_EQ(ExpandUpcE("012345A"), "");
  EXPECT_EQ(ExpandUpcE("01234"), "");
}

}  // namespace
}  // namespace morvanix
