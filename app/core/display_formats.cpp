/*
 * Holds the format lists offered per data type and renders a value with a chosen format. Each list
 * is a static table built on first use and handed out by reference through DisplayFormatList.
 * FormatDisplayValue branches on the field's declared type, then looks at what the value really
 * holds. In the boolean, date and number branches a value of the wrong kind is shown as its plain
 * text, while the text branch converts it to plain text and then applies the mask.
 */
#include "app/core/display_formats.h"


#include "app/core/format_float.h"
#include "engine/dataset/base/edit_mask.h"
#include "engine/dataset/base/float_format.h"
#include "engine/lib/date_format.h"
#include "engine/lib/format_settings.h"
#include "engine/lib/number_text.h"
#include "engine/os/win1254.h"

namespace pirlev {
namespace {

using TItems = std::vector<TDisplayFormatItem>;

// Formats are converted as well as descriptions, since boolean formats such as "Doğru;Yanlış"
// carry Turkish letters that end up in the shown text.
TItems Items(std::initializer_list<std::pair<const char*, const char*>> rows) {
  TItems items;
  for (const auto& [description, format] : rows) {
    items.push_back({tavrix::Utf8ToWin1254(description), tavrix::Utf8ToWin1254(format)});
  }
  return items;
}

const TItems& BooleanFormats() {
  // The description repeats the true text, so entries that show something only for false, such as
  // ";Yapılmadı", have an empty one.
  static const TItems items = Items({{"Evet", "Evet;Hayır"}, {"E", "E;H"}, {"Doğru", "Doğru;Yanlış"}, {"D", "D;Y"},
                                     {"Dahil", "Dahil;Hariç"}, {"D", "D;H"}, {"Var", "Var;Yok"}, {"V", "V;Y"},
                                     {"TAMAM", "TAMAM;"}, {"Yapıldı", "Yapıldı;"}, {"", ";Tamam Değil"},
                                     {"", ";Yapılmadı"}, {"Yes", "Yes;No"}, {"Y", "Y;N"}, {"True", "True;False"},
                                     {"T", "T;F"}, {"OK", "OK;"}, {"Done", "Done;"}, {"", ";Not OK"},
                                     {"", ";Not Done"}});
  return items;
}

const TItems& DateFormats() {
  static const TItems items =
      Items({{"4/3/95", "d/m/yy"}, {"04/03/95", "dd/mm/yy"}, {"04/03/1995", "dd/mm/yyyy"}, {"3/4/95", "m/d/yy"},
             {"03/04/95", "mm/dd/yy"}, {"03/04/1995", "mm/dd/yyyy"}, {"4-Mar-95 ", "d-mmm-yy"},
             {"04-Mar-95 ", "dd-mmm-yy"}, {"Mart 4, 1995", "mmmm d, yyyy"}, {"3/4", "m/d"}, {"Mar-95", "mmm-yy"},
             {"Mart-95", "mmmm-yy"}});
  return items;
}

const TItems& TimeFormats() {
  static const TItems items = Items(
      {{"13:30", "h:nn"}, {"13:30:55", "h:nn:ss"}, {"1:30 PM", "h:nn AM/PM"}, {"1:30:55 PM", "h:nn:ss AM/PM"}});
  return items;
}

// Two date-and-time entries, the first three date entries, the two again, the other nine.
const TItems& DateTimeFormats() {
  static const TItems items = [] {
    const TItems both = Items({{"4/3/95 1:30:55 PM", "d/m/yy h:nn:ss AM/PM"}, {"4/3/95 13:30:55", "d/m/yy h:nn:ss"}});
    const TItems& dates = DateFormats();
    TItems t = both;
    // The split at 3 rests on the order in DateFormats, where the three numeric day-first formats
    // lead; reordering that table changes this list too. The result has 2 + 3 + 2 + 9 = 16
    // entries.
    t.insert(t.end(), dates.begin(), dates.begin() + 3);
    // Copied from `both` and not from the start of `t`, because a vector must not insert a range
    // of its own elements.
    t.insert(t.end(), both.begin(), both.end());
    t.insert(t.end(), dates.begin() + 3, dates.end());
    return t;
  }();
  return items;
}

const TItems& StringFormats() {
  static const TItems items = Items({{"Telefon", "!\\(999\\)\\ 000\\-0000;0; "},
                                     {"Telefon_Uzantı", "!99999;0; "},
                                     {"SosyalSecuriy", "000\\-00\\-0000;0; "},
                                     {"Kısa Zip Kodu", "00000;0; "},
                                     {"Uzun Zip Kodu", "00000\\-9999;0; "},
                                     {"Tarih", "!99/99/00;0; "},
                                     {"Saat", "!90:00:00\\ >LL;0; "},
                                     {"Kısa Saat", "!90:00;0; "}});
  return items;
}

const TItems& NumberFormats() {
  // Descriptions are only labels; the result depends on the format text. Entries with a '$' take
  // the money branch of FormatDisplayValue, the others go to FormatFloat.
  static const TItems items = Items({{"Bir Kuruşlu Para", "#,0;-#,0"},
                                     {"İki Kuruşlu Para", "#,0.00;-#,0.00"},
                                     {"Üç Kuruşlu Para", "#,0.000;-#,0.000"},
                                     {"Dört Kuruşlu Para", "#,0.0000;-#,0.0000"},
                                     {"Beş Kuruşlu Para", "#,0.00000;-#,0.00000"},
                                     {"İki küsurlu sayı", "#0.##;-#0.##"},
                                     {"Üç küsurlu sayı", "#0.###;-#0.###"},
                                     {"Dört küsurlu sayı", "#0.####;-#0.####"},
                                     {"Beş küsurlu sayı", "#0.#####;-#0.#####"},
                                     {"(1,234.40)", "#,0.00;(#,0.00)"},
                                     {"($1,234.40)", "$#,0.00;($#,0.00)"},
                                     {"-$1,234.40", "$#,0.00;-$#,0.00"},
                                     {"-$1,234", "$#,0;-$#,0"},
                                     {"($1,234)", "$#,0;($#,0)"},
                                     {"%-1234.4", "%0"},
                                     {"%-1234.40", "%0.00"},
                                     {"-1234.4 %", "0 %"},
                                     {"-1234.40 %", "0.00 %"}});
  return items;
}

// Decides both which types share NumberFormats and which reach the number branch of
// FormatDisplayValue. A new numeric type left out here would get an empty list and show as "".
bool IsNumeric(TDisplayType type) {
  switch (type) {
    case TDisplayType::Integer: case TDisplayType::Single: case TDisplayType::Double: case TDisplayType::Extended:
    case TDisplayType::Currency: case TDisplayType::LongInt: case TDisplayType::LargeInt:
      return true;
    default:
      return false;
  }
}

// These types go through the edit mask, though DisplayFormatList offers formats only for String
// among them.
bool IsText(TDisplayType type) {
  return type == TDisplayType::String || type == TDisplayType::Char || type == TDisplayType::Memo ||
         type == TDisplayType::Guid;
}

// The value's own text.
std::string PlainText(const TDisplayValue& value) {
  // Tests each alternative in turn; a null matches none and falls through to the empty text.
  if (const bool* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
  if (const int64_t* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
  if (const double* d = std::get_if<double>(&value)) return tavrix::FloatToText(*d);
  if (const std::string* s = std::get_if<std::string>(&value)) return *s;
  return {};
}

// Digit placeholders after the '.' of the format's first section.
int FirstSectionDecimals(std::string_view format) {
  // Without a ';' find gives npos and substr keeps the whole format. "$#,0.00;($#,0.00)" yields
  // the section "$#,0.00" and so 2; "$#,0;-$#,0" has no point and yields 0.
  const std::string_view section = format.substr(0, format.find(';'));
  const size_t point = section.find('.');
  if (point == std::string_view::npos) return 0;
  int count = 0;
  for (char c : section.substr(point + 1)) {
    if (c == '0' || c == '#') ++count;
  }
  return count;
}

}  // namespace

const std::vector<TDisplayFormatItem>& DisplayFormatList(TDisplayType type) {
  static const TItems none;
  // Checked ahead of the switch, so the numeric types need no cases there and do not fall into its
  // empty default.
  if (IsNumeric(type)) return NumberFormats();
  switch (type) {
    case TDisplayType::Boolean: return BooleanFormats();
    case TDisplayType::Date: return DateFormats();
    case TDisplayType::Time: return TimeFormats();
    case TDisplayType::DateTime: return DateTimeFormats();
    case TDisplayType::String: return StringFormats();
    default: return none;
  }
}

std::vector<std::string> DisplayFormatLines(TDisplayType type) {
  std::vector<std::string> lines;
  // Character 1 occurs in none of the table texts, so a line can be split at it without doubt.
  for (const auto& item : DisplayFormatList(type)) lines.push_back(item.Description + '\x01' + item.Format);
  return lines;
}

std::string FormatDisplayValue(std::string_view format, TDisplayType type, const TDisplayValue& value) {
  // Must come first: a null text field would otherwise reach FormatMaskText as an empty string.
  if (std::holds_alternative<std::monostate>(value)) return {};
  if (type == TDisplayType::Boolean) {
    const bool* b = std::get_if<bool>(&value);
    if (format.empty() || b == nullptr) return PlainText(value);
    // "Evet;Hayır" gives Evet or Hayır. "TAMAM;" shows nothing for false, and so does a format
    // without ';'. Only the first ';' cuts; later ones stay in the false text.
    const size_t cut = format.find(';');
    const std::string_view true_text = format.substr(0, cut);
    const std::string_view false_text = cut == std::string_view::npos ? std::string_view() : format.substr(cut + 1);
    return std::string(*b ? true_text : false_text);
  }
  const double* d = std::get_if<double>(&value);
  const int64_t* i = std::get_if<int64_t>(&value);
  const bool numeric_value = d != nullptr || i != nullptr;
  // Whole numbers are widened to double for the formatting calls; above 2^53 that can lose the
  // last digits. The 0.0 is never shown, as both branches that use `number` return first when the
  // value is not numeric.
  const double number = d ? *d : (i ? static_cast<double>(*i) : 0.0);
  if (type == TDisplayType::Date || type == TDisplayType::Time || type == TDisplayType::DateTime) {
    if (!numeric_value) return PlainText(value);
    std::string f(format);
    if (f.empty()) {
      // Fetched at each call with an empty format, so the text follows the settings in force at
      // that moment.
      const tavrix::TLocaleFormats formats = tavrix::GetFormatSettings();
      f = type == TDisplayType::Date ? formats.ShortDateFormat
          : type == TDisplayType::Time ? formats.LongTimeFormat
                                       : std::string("c");
    }
    return tavrix::FormatDateTime(f, number);
  }
  if (IsNumeric(type)) {
    if (!numeric_value) return PlainText(value);
    // Tested before FormatFloat so that the '$' is not printed. Only the number of decimals is
    // passed on; the signs and brackets of the sections are not.
    if (format.find('$') != std::string_view::npos) return tavrix::CurrencyText(number, FirstSectionDecimals(format));
    if (!format.empty()) return FormatFloat(format, number);
    // Comes before the integer test, so a whole number in a currency field is still shown as
    // money.
    if (type == TDisplayType::Currency) return tavrix::CurrencyText(number);
    // Written from the integer itself and not from `number`, which keeps every digit of large
    // values.
    if (i != nullptr) return std::to_string(*i);
    return tavrix::FloatToText(number);
  }
  if (IsText(type)) {
    // A value that is not a string is turned into text first, so a boolean reaches the mask as
    // "True" or "False".
    const std::string text = PlainText(value);
    return format.empty() ? text : tavrix::FormatMaskText(format, text);
  }
  // Variant, Blob, Graphic and NotKnown end here, whatever the value holds.
  return {};
}

}  // namespace pirlev
