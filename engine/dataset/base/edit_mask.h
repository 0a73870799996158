// Edit masks: the picture of a text typed into a control ("!\(999\)\ 000\-0000;0; "), and the
// display of a stored text through one. A mask has up to three parts split at ';' (a '\'
// keeps the next character literal):
//   the picture   0 digit, 9 digit or blank, # digit, sign or blank, L letter, l letter or
//                 blank, A letter or digit, a letter, digit or blank, C any character, c any
//                 character or blank; : and / the locale's time and date separators;
//                 > upper case from here, < lower case from here, <> no case change;
//                 ! blanks of what was not typed go in front (the text is right-aligned);
//                 \x the character x itself; any other character is literal
//   save flag     "0": stored texts hold only what was typed, without the literals; anything
//                 else (or no flag): stored texts hold the literals too
//   blank         the character shown for a place nothing fills ('_' when not given)
#pragma once

#include <string>
#include <string_view>

namespace tavrix {

// `value` laid into the mask's picture: the typed characters fill the places left to right
// (right to left with '!'), literals stand where the picture puts them, and places left over
// show the blank. With the save flag set `value` carries the literals and is read place by
// place. An empty mask gives `value` unchanged.
std::string FormatMaskText(std::string_view edit_mask, std::string_view value);

}  // namespace tavrix
