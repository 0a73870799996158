// Check-digit and check-character rules of the barcode kinds. Each takes the data
// characters (Windows-1254 bytes) and returns the check character; none fails: a
// character outside the kind's set simply counts with whatever value the rule gives
// it, and validation keeps such texts from being drawn.
#pragma once

#include <string>
#include <string_view>

namespace morvanix {

// EAN-13, JAN13, ISBN/ISSN/ISMN as EAN: weight 1 on odd, 3 on even positions from the left.
char EanCheckDigit13(std::string_view text);
// EAN-8, JAN8, UPC-A, UPC-E, ITF, UPC-Shipping: weight 3 on odd, 1 on even positions.
char EanCheckDigit8(std::string_view text);
// ISBN/ISSN/ISMN text form: dashes removed, sum of i x d(i) over the first nine
// digits, mod 11; 10 gives "X".
char IsbnCheckDigit(std::string_view text);
// OPC: Luhn. Digits on odd positions counted from the right (the rightmost data digit
// first) are doubled, less 9 above 9; mod 10 complement.
char LuhnCheckDigit(std::string_view text);
// PZN: sum of (i + 1) x d(i) over six digits; the character 48 + (sum mod 11), so a
// remainder of 10 gives ":".
char PznCheckDigit(std::string_view text);
// MSI (modulo 10): the digits on odd positions counted from the right, read in order as
// one decimal number, are doubled and the digits of the product added; the other
// digits are added as they are; mod 10 complement. "A" to "F" count as 10 to 15.
char MsiCheckDigit(std::string_view text);
// Codabar (published mod-16 rule): `text` is the whole symbol text, start and stop
// characters included; the check character is the one whose value makes the sum of all
// values in "0123456789-$:/.+ABCD" a multiple of 16 ("A0123A" gives "-"). It stands in
// front of the stop character.
char CodabarCheckChar(std::string_view text);
// Code 93: weights 1 .. maxWeight cycling from the rightmost character, mod 47, as a
// character of the 47-character Code 93 set. C uses 20, K uses 15.
char Code93CheckChar(std::string_view text, int maxWeight);
// Code 11: weights 1 .. maxWeight cycling from the rightmost character, mod 11, as a
// character of "0123456789-". C uses 10, K uses 9 (over the data and C), as readers
// expect; below 10 characters the weight is simply the position from the right.
char Code11CheckChar(std::string_view text, int maxWeight);

// The 11-digit UPC-A form of a UPC-E number system and six digits (7 characters).
// Empty when the seventh character is not a digit or the text is shorter than 7.
std::string ExpandUpcE(std::string_view text);

// The UPC-E form (number system and six digits) of an 11-digit UPC-A number, by the
// standard's rules in their order; empty when the number has no UPC-E form.
std::string CompressUpcA(std::string_view upcA);

}  // namespace morvanix
