// Prefix tests on the letter level of a locale's collation. A text's letters are the primary
// weights of its collation elements (an expanding character such as ß gives two, an ignored
// character such as the soft hyphen none). The texts whose letters begin with a given
// prefix's letters form one run in key order, whatever their case, accents or ignored
// characters; a byte prefix compared under the collation does not (ß begins with "s" as a
// letter but its first byte is not "S").
//
// Texts end at their first zero byte or at the end of the view. Reentrant; never fails.
#pragma once

#include <cstdint>
#include <string_view>

namespace tavrix {

// 0 when `prefix`'s letters begin `text`'s letters; otherwise -1 or 1 as `text` sorts before
// or after every text that begins so. Locale 0 and locales without a collation of their own
// compare bytes.
int CompareLetterPrefix(uint32_t locale_id, std::string_view text, std::string_view prefix);

}  // namespace tavrix
