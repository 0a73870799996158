/*
 * Pins down the path of a typed code: NormalizeBarCode completes it into the stored text, then
 * ValidateBarCode accepts that text or fills a TPaintErrorInfo, from which LastPaintErrorText
 * builds the message. Most tests are tables of rows run through one loop, so a new rule usually
 * needs only a new row. Several feed a normalized text to the validator, so a length or check
 * digit rule changed in one function has to be matched in the other. Messages are compared
 * character by character, spelling included.
 */
#include "barcode/core/barcode_validation.h"

#include <gtest/gtest.h>

#include <string>

namespace morvanix {
namespace {

// Rows are filled by position, and both texts have the same type, so swapping the two fields would
// still compile and would silently reverse each expectation.
struct NormalizeCase {
  TTypBarCode kind;
  std::string typed;
  std::string stored;
};

TEST(NormalizeBarCodeTest, CompletesCheckDigitsPrefixesAndNumberSystems) {
  // The EAN-13 check digit weights the digits 1, 3, 1, 3 and so on from the left: 977121010700
  // gives 18 + 3 x 17 = 69, and 1 brings that to 70. In the JAN rows the first two digits are
  // replaced by "49" before the check digit is computed, so 1234567 becomes 4934567, whose
  // weighted sum 76 gives 4. EAN-13, ITF and PZN texts whose length fits no rule come back
  // unchanged, which leaves their refusal to ValidateBarCode.
  const NormalizeCase cases[] = {
      {bcEan13, "977121010700", "9771210107001"},
      {bcEan13, "9771210107009", "9771210107001"},  // the check position is recomputed
      {bcEan13, "9771210107009 12", "9771210107001 12"},
      {bcEan8, "1234567", "12345670"},
      {bcJAN8, "1234567", "49345674"},
      {bcJAN13, "123456789012", "4934567890124"},
      {bcUPCA, "01234567890", "012345678905"},
      {bcUPCE0, "123456", "01234565"},          // expansion 01234500006
      {bcUPCE0, "0123456 ", "01234565"},
      {bcUPCE1, "123456", "11234562"},          // number system 1: expansion 11234500006
      {bcUPCE1, "11234565 12", "11234562 12"},
      {bcUPCShipping, "1234567890123", "12345678901231"},
      {bcITF, "0977121010700", "09771210107001"},
      {bcITF, "09771210107009", "09771210107001"},  // a typed check digit is overwritten
      {bcITF, "12345", "123457"},
      {bcISBN, "80-7226-102", "80-7226-102-9"},
      {bcISBN, "80-7226-102-", "80-7226-102-9"},
      {bcISBN, "80-7226-102-0 12", "80-7226-102-9 12"},
      {bcISBN, "8072261020 12", "8072261029 12"},  // without dashes the supplement stays
      {bcISBN, "8072261020", "8072261020"},
      {bcOPC, "123456789", "1234567897"},
      {bcPZN, "123456", "1234562"},
      {bcPZN, "1234569", "1234562"},
      {bcPZN, "12345", "12345"},
      {bcCode39Standard, "ab", "ab"},
      // Edges of the length rules.
      {bcUPCE0, "012345A", "012345A0"},  // no expansion: the check digit of nothing
      {bcITF, "097712101070012", "0977121010700124"},
      {bcITF, "0977121010", "0977121010"},  // no ITF length: left alone
      {bcJAN13, "99123456789012345678901234", "4912345678904234567890"},  // at most 20 after "49"
      {bcJAN8, "", "49"},
      {bcISBN, "80-7226-102-X", "80-7226-102-9"},
      {bcEan13, "97712101070", "97712101070"},
      {bcPZN, "12345678", "12345678"},
  };
  for (const NormalizeCase& c : cases) {
    // All rows share this one source line, so the kind and the typed text are added to tell which
    // row failed. EXPECT lets the remaining rows run.
    EXPECT_EQ(NormalizeBarCode(c.kind, c.typed), c.stored) << TypeName(c.kind) << " " << c.typed;
  }
}

// A code typed without its check digit but with a supplement: the check digit goes in
// front of the blank instead of over it, and the stored text validates.
TEST(NormalizeBarCodeTest, CheckDigitMissingBeforeASupplementIsInserted) {
  // In "977121010700 12" the blank stands at position 13, where the check digit belongs. Two
  // digits follow it, so it counts as the separator and the 1 is inserted before it. With two
  // blanks, what follows the first is not a plain supplement, so that blank is overwritten by the
  // 1 and the second becomes the separator. An ISBN typed without its last dash gets the check
  // digit but no dash.
  const NormalizeCase cases[] = {
      {bcEan13, "977121010700 12", "9771210107001 12"},
      {bcEan13, "977121010700 12345", "9771210107001 12345"},
      {bcJAN13, "491234567890 12", "4912345678904 12"},
      {bcEan8, "1234567 12", "12345670 12"},
      {bcJAN8, "4912345 12345", "49123456 12345"},
      {bcUPCA, "01234567890 12", "012345678905 12"},
      {bcUPCE0, "0123456 12", "01234565 12"},
      {bcUPCE0, "123456 12345", "01234565 12345"},
      {bcUPCE1, "123456 12", "11234562 12"},
      {bcUPCShipping, "1234567890123 123456", "12345678901231 123456"},
      {bcISBN, "80-7226-102 12", "80-7226-1029 12"},
      {bcISBN, "80-7226-102- 12", "80-7226-102-9 12"},
      // A blank that does not start a supplement is still the check position.
      {bcEan13, "977121010700  12", "9771210107001 12"},
  };
  for (const NormalizeCase& c : cases) {
    const std::string stored = NormalizeBarCode(c.kind, c.typed);
    EXPECT_EQ(stored, c.stored) << TypeName(c.kind) << " " << c.typed;
    TPaintErrorInfo error;
    // Validating the result as well keeps a row from fixing an expected text that the validator
    // would then refuse.
    EXPECT_TRUE(ValidateBarCode(c.kind, stored, error)) << TypeName(c.kind) << " " << stored;
  }
}

TEST(NormalizeBarCodeTest, StoredTextsStayAsTheyAre) {
  // The third field is left empty because this test does not read it: each text is its own
  // expected result.
  const NormalizeCase cases[] = {
      {bcEan13, "9771210107001 12", ""}, {bcUPCE0, "01234565 12345", ""}, {bcUPCE1, "11234562 12", ""},
      {bcISBN, "80-7226-102-9 12", ""}, {bcUPCShipping, "12345678901231 123456", ""},
  };
  for (const NormalizeCase& c : cases) {
    // Normalizing must be repeatable: a text that already has its check digit and supplement may
    // pass through again without gaining or losing a character.
    EXPECT_EQ(NormalizeBarCode(c.kind, c.typed), c.typed) << TypeName(c.kind);
  }
}

TEST(NormalizeBarCodeTest, IsbnToEanGivesTheEanDigits) {
  // The dashes and the ISBN check character are dropped, and the kind chooses the prefix 978, 977
  // or 979. For 978807226102 the weighted sum is 25 + 3 x 27 = 106, so the new check digit is 4.
  // The next row ends in X and still converts, since that character does not enter the sum.
  EXPECT_EQ(IsbnToEan("80-7226-102-9", bcISBN), "9788072261024");
  EXPECT_EQ(IsbnToEan("80-7226-102-X", bcISSN), "9778072261025");
  EXPECT_EQ(IsbnToEan("80-7226-102-9", bcISMN), "9798072261023");
  EXPECT_EQ(IsbnToEan("80-7226-102-9 51299", bcISBN), "9788072261024 51299");
  // A kind outside the ISBN group gets no prefix here, only its missing check digit.
  EXPECT_EQ(IsbnToEan("491234567890", bcJAN13), "4912345678904");
}

// The position is 1-based. A row with 0 makes no statement about ErrorPosition, as with errors
// that concern the whole text.
struct ValidateCase {
  TTypBarCode kind;
  std::string text;
  TLastPaintError error;
  int32_t position;
  std::string message;
};

TEST(ValidateBarCodeTest, RefusesWithTheReasonAndItsText) {
  // Codabar shows how a position is chosen: "A0123" opens with a start character, so its last
  // character, the 3 at position 5, is refused, while "0123D" closes with one, so the 0 at
  // position 1 is refused. The overlong interleaved text has 82 digits and not 81, because an odd
  // count could also be refused by the rule of even counts. Rows that call NormalizeBarCode check
  // that a bad typed character survives completion and is reported at its place in the stored
  // text.
  const ValidateCase cases[] = {
      {bcEan13, "9771210107001 12", erOK, 0, "O.K"},
      {bcEan13, "9771210107001 12345", erOK, 0, "O.K"},
      {bcEan13, "977121010700", erOK, 0, "O.K"},  // a missing check digit is filled in the copy
      {bcEan13, "9771210107001-12", erCharMustBeSpace, 14, "14. char must be space."},
      {bcEan13, "97712101070", erBarcodeLengthInvalid, 0, "Invalid length of barcode."},
      {bcEan13, "97712101A7001", erCharOutOfSet, 9, "Unvailable char for this type of barcode.(9.char - A)"},
      {bcEan13, "9771210107001 1A", erCharOutOfSet, 16, "Unvailable char for this type of barcode.(16.char - A)"},
      {bcEan8, "1234567", erOK, 0, "O.K"},
      {bcEan8, "12345670x12", erCharMustBeSpace, 9, "9. char must be space."},
      {bcJAN8, "49123456 12345", erOK, 0, "O.K"},
      {bcUPCA, "012345678905 12", erOK, 0, "O.K"},
      {bcUPCA, "012345678905x12", erCharMustBeSpace, 13, "13. char must be space."},
      {bcUPCA, "0123456789", erBarcodeLengthInvalid, 0, "Invalid length of barcode."},
      {bcUPCE0, "01234565 12", erOK, 0, "O.K"},
      {bcUPCE0, "11234562", erFirstCharMustBeZero, 1, "ITF14 - first char must be 0."},
      {bcUPCE1, "11234562 12345", erOK, 0, "O.K"},
      // A UPC-E0 number on a UPC-E1 control, or any other first character, is refused
      // (it was once made into number system 1, another number).
      {bcUPCE1, "01234565", erCharOutOfSet, 1, "Unvailable char for this type of barcode.(1.char - 0)"},
      {bcUPCE1, NormalizeBarCode(bcUPCE1, "A123456"), erCharOutOfSet, 1,
       "Unvailable char for this type of barcode.(1.char - A)"},
      {bcUPCE1, NormalizeBarCode(bcUPCE1, "#123456"), erCharOutOfSet, 1,
       "Unvailable char for this type of barcode.(1.char - #)"},
      // 811004 expands to 081100000008, whose standard UPC-E is 0810001.
      {bcUPCE0, NormalizeBarCode(bcUPCE0, "811004"), erCharOutOfSet, 7,
       "Unvailable char for this type of barcode.(7.char - 4)"},
      {bcUPCE0, NormalizeBarCode(bcUPCE0, "810001"), erOK, 0, "O.K"},
      // A typed check position is a character like the others.
      {bcEan8, "1234568A", erCharOutOfSet, 8, "Unvailable char for this type of barcode.(8.char - A)"},
      {bcEan13, "977121010700Z", erCharOutOfSet, 13, "Unvailable char for this type of barcode.(13.char - Z)"},
      {bcUPCA, "01234567890Q", erCharOutOfSet, 12, "Unvailable char for this type of barcode.(12.char - Q)"},
      {bcJAN13, "491234567890#", erCharOutOfSet, 13, "Unvailable char for this type of barcode.(13.char - #)"},
      // Codabar: start and stop characters only at both ends, or not at all.
      {bcCodabar, "0123", erOK, 0, "O.K"},
      {bcCodabar, "A0123+-$/:68A", erOK, 0, "O.K"},
      {bcCodabar, "01A23", erCharOutOfSet, 3, "Unvailable char for this type of barcode.(3.char - A)"},
      {bcCodabar, "A0123", erCharOutOfSet, 5, "Unvailable char for this type of barcode.(5.char - 3)"},
      {bcCodabar, "0123D", erCharOutOfSet, 1, "Unvailable char for this type of barcode.(1.char - 0)"},
      {bcCodabar, "AB", erBarcodeLengthInvalid, 0, "Invalid length of barcode."},
      {bcCodabar, "A01a3A", erCharOutOfSet, 4, "Unvailable char for this type of barcode.(4.char - a)"},
      // EAN 128: the set's bytes above 127 have no Code 128 pattern.
      {bcEan128, "EAN\xFD", erCharOutOfSet, 4, "Unvailable char for this type of barcode.(4.char - \xFD)"},
      {bcEan128, std::string(48, 'A'), erOK, 0, "O.K"},
      {bcEan128, std::string(49, 'A'), erBarcodeLengthInvalid, 0, "Invalid length of barcode."},
      // Variable lengths are bounded.
      {bc25Interleaved, std::string(80, '1'), erOK, 0, "O.K"},
      {bc25Interleaved, std::string(82, '1'), erBarcodeLengthInvalid, 0, "Invalid length of barcode."},
      {bc25Industrial, std::string(100000, '1'), erBarcodeLengthInvalid, 0, "Invalid length of barcode."},
      {bcCode128, std::string(81, 'a'), erBarcodeLengthInvalid, 0, "Invalid length of barcode."},
      {bcCode39Standard, std::string(81, 'A'), erBarcodeLengthInvalid, 0, "Invalid length of barcode."},
      {bcCode93Full, std::string(80, 'a'), erOK, 0, "O.K"},
      {bcCode11, std::string(81, '1'), erBarcodeLengthInvalid, 0, "Invalid length of barcode."},
      {bcUPCE0, "0123456", erBarcodeLengthInvalid, 0, "Invalid length of barcode."},
      {bcUPCE0, "01234565123", erCharMustBeSpace, 9, "9. char must be space."},
      {bcUPCShipping, "12345678901231 123456", erOK, 0, "O.K"},
      {bcUPCShipping, "12345678901231-123456", erCharMustBeSpace, 15, "15. char must be space."},
      {bcITF, "09771210107001", erOK, 0, "O.K"},
      {bcITF, "0977121010700A", erCharOutOfSet, 14, "Unvailable char for this type of barcode.(14.char - A)"},
      {bcITF, "12345", erBarcodeLengthInvalid, 0, "Invalid length of barcode."},
      {bcISBN, "80-7226-102-9", erOK, 0, "O.K"},
      {bcISBN, "80-7226-102-X 12", erOK, 0, "O.K"},
      {bcISBN, "807226102Q", erCharOutOfSet, 10, "Unvailable char for this type of barcode.(10.char - Q)"},
      {bcISBN, "80722610291", erCharMustBeSpace, 11, "11. char must be space."},
      {bcISBN, "80-7226-102", erBarcodeLengthInvalid, 0, "Invalid length of barcode."},
      {bcISBN, "8A-7226-102-9", erCharOutOfSet, 2, "Unvailable char for this type of barcode.(2.char - A)"},
      {bc25Interleaved, "12345", erCountCharMustBeEven, 0,
       "2of5 Interleaved/ITF - count of digits must be even."},
      {bc25Interleaved, "12A4", erCharOutOfSet, 3, "Unvailable char for this type of barcode.(3.char - A)"},
      {bcCode39Standard, "AB*C", erCharOutOfSet, 3, "Unvailable char for this type of barcode.(3.char - *)"},
      {bcABCCodabar, "ABCCBA", erOK, 0, "O.K"},
      {bcABCCodabar, "A123", erCharOutOfSet, 4, "Unvailable char for this type of barcode.(4.char - 3)"},
      {bcABCCodabar, "1A", erCharOutOfSet, 1, "Unvailable char for this type of barcode.(1.char - 1)"},
      {bcMSIPlessey, "12345678901234", erBarcodeLengthInvalid, 0, "Invalid length of barcode."},
      {bcMSIPlessey, "1234567890ABC", erOK, 0, "O.K"},
      {bcPostNet, "1234", erBarcodeLengthInvalid, 0, "Invalid length of barcode."},
      {bcPostNet, "12345678901", erOK, 0, "O.K"},
      {bcOPC, "123456789", erBarcodeLengthInvalid, 0, "Invalid length of barcode."},
      {bcPZN, "1234562", erOK, 0, "O.K"},
      {bcPZN, "12345", erBarcodeLengthInvalid, 0, "Invalid length of barcode."},
      {bcPZN, "12345A", erCharOutOfSet, 6, "Unvailable char for this type of barcode.(6.char - A)"},
      {bcCode128, std::string("AB\x7F", 3), erCharOutOfSet, 3,
       "Unvailable char for this type of barcode.(3.char - \x7F)"},
      {bcPDF417, "Any text, also * and ~", erOK, 0, "O.K"},
      {bcEan13, "", erEmptyCode, 0, "Empty code."},
  };
  for (const ValidateCase& c : cases) {
    TPaintErrorInfo error;
    error.LastPaintError = erSmallPaintBox;  // a previous error is cleared
    const bool ok = ValidateBarCode(c.kind, c.text, error);
    // The trace lasts until the end of the loop body, so each expectation below reports its kind
    // and text.
    SCOPED_TRACE(TypeName(c.kind) + " '" + c.text + "'");
    EXPECT_EQ(ok, c.error == erOK);
    EXPECT_EQ(error.LastPaintError, c.error);
    if (c.position != 0) {
      EXPECT_EQ(error.ErrorPosition, c.position);
    }
    // The validated text is not an argument here, so the character and position quoted in the
    // message have to come from what ValidateBarCode left in `error`.
    EXPECT_EQ(LastPaintErrorText(error), c.message);
  }
}

TEST(ValidateBarCodeTest, EverySampleIsValidOnceStored) {
  for (int k = 0; k < kBarCodeKindCount; ++k) {
    const auto kind = static_cast<TTypBarCode>(k);
    const std::string sample = BarCodeInfo(kind).Sample;
    // An empty text would be refused as such (see the erEmptyCode row above), so a kind without a
    // sample is passed over.
    if (sample.empty()) continue;  // MSI has none
    TPaintErrorInfo error;
    // Samples need not be complete: the EAN 8 sample 1234567 lacks its check digit and is valid as
    // 12345670, so normalizing comes first.
    EXPECT_TRUE(ValidateBarCode(kind, NormalizeBarCode(kind, sample), error))
        << TypeName(kind) << ": " << LastPaintErrorText(error);
  }
}

TEST(ValidateBarCodeTest, MessagesOfTheOtherCodes) {
  // LastPaintErrorMessage takes only the code and returns the raw template, so "%d" stays unfilled
  // here. None of these four codes is an expected result in the validation table above, which is
  // why their texts are checked separately.
  EXPECT_STREQ(LastPaintErrorMessage(erMustBe), "(must be %d)");
  EXPECT_STREQ(LastPaintErrorMessage(erErrorInBarCode), "Unspecified error.");
  EXPECT_STREQ(LastPaintErrorMessage(erSmallPaintBox), "Rectangle for painting is very small.");
  EXPECT_STREQ(LastPaintErrorMessage(erOutOfSecurityBox), "Rectangle for secure painting is very small.");
}

}  // namespace
}  // namespace morvanix
