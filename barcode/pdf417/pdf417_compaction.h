// The three compaction modes of PDF417 (ISO/IEC 15438). Each turns the data into codewords 0..928; texts are Windows-1254 bytes.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace morvanix {

using TPdf417Codeword = uint16_t;

// Text compaction without a leading latch (text is the mode in force at the start of a
// symbol). Sub-modes Alpha, Lower, Mixed and Punctuation with their latch and shift
// choices; an odd count of values gets 29 appended; each pair (h, l) is 30 h + l.
// Characters outside tab, line feed, carriage return and 32..126 must not reach it.
std::vector<TPdf417Codeword> TextCompaction(std::string_view text);

// Latch 924 (byte count a multiple of 6) or 901, then five base-900 codewords for every
// six bytes and one codeword per remaining byte.
std::vector<TPdf417Codeword> ByteCompaction(std::string_view bytes);

// Pairs of hex digits (an odd count gets "0" in front) as bytes, then ByteCompaction.
std::vector<TPdf417Codeword> HexCompaction(std::string_view hexDigits);

// Latch 902, then groups of up to 44 digits, each with "1" in front, in base 900.
std::vector<TPdf417Codeword> NumericCompaction(std::string_view digits);

}  // namespace morvanix
