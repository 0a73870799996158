// The functions that report templates may call besides the report language's own: amounts in
// words, the names of transaction kinds, sides, budget directions, payment types and
// appointment resources, rounding and reading numbers from texts. The report engine registers
// them by name at start and calls them through CallReportFunction. Texts are Windows-1254.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace pirlev {

struct TReportFunctionRec {
  std::string Name;       // as templates call it
  std::string ClassName;  // the registered function class
  std::string Signature;  // as shown to template authors
};
// The twelve functions in their order.
const std::vector<TReportFunctionRec>& ReportFunctions();

// An argument or result: an integer, a number or a text.
using TReportValue = std::variant<int64_t, double, std::string>;

// Calls the named function (any case). Arguments are converted as the signature wants
// (an integer where a number is wanted and the other way round; a number for an integer is
// truncated). Throws std::invalid_argument for an unknown name, a wrong argument count or a
// text where a number is wanted. The four amount functions give "" when the words fail.
TReportValue CallReportFunction(const std::string& name, const std::vector<TReportValue>& arguments);

// The appointment book's resource captions, installed by the data module; "" without one and
// when it fails.
void SetResourceNameProvider(std::function<std::string(int32_t id)> provider);
std::string GetResourceName(int32_t id);

// ISINTEGER: the text as a 32-bit integer (blanks around allowed), 0 when it is none.
int32_t ReportIsInteger(const std::string& text);
// ISFLOAT: the text as a number with the current decimal separator, 0 when it is none.
double ReportIsFloat(const std::string& text);

}  // namespace pirlev
