// Turkish case of the program's texts (Windows-1254 bytes: 'ı' 253 dotless small i, 'İ' 221
// dotted capital I) and the splitting of a separated text into a list. The case maps are the
// engine's Turkish tables, never the C or Qt locale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pirlev {

// 'i' gives 'İ', 'ı' gives 'I', every other character its upper case in the code page.
char UpCaseTr(char c);
// The same rule over a whole text: "istanbul ılık" gives "İSTANBUL ILIK".
std::string UpperCaseTr(std::string_view text);
// 'I' gives 'ı', 'İ' gives 'i', every other character its lower case. With `capitalize_words`
// the first character of every word (words are separated by blanks) is then upper-cased by
// the UpCaseTr rule: "IŞIK İZİ" gives "Işık İzi".
std::string LowerCaseTr(std::string_view text, bool capitalize_words);

// Clears `list` and fills it with the items of `text` cut at `separator`: "a;;b" gives a, an
// empty item and b; an empty text gives one empty item; a trailing separator gives a last
// empty item. With `trim_items` each item loses its leading and trailing blanks and control
// characters. An empty separator is refused with std::invalid_argument.
void SplitToList(std::vector<std::string>& list, std::string_view text, std::string_view separator, bool trim_items);

}  // namespace pirlev
