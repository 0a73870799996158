// Inputs a fuzzer found to overflow, kept as regression cases (they run in the sanitizer
// builds too): EXTRACT on time stamps at the ends of the 64-bit millisecond range, and texts
// grown past what a value holds. Also: an allocation that fails while a tree is evaluated
// or prepared leaves as an engine error.
#include <gtest/gtest.h>

#include <new>

#include "engine/expr/expr_engine_link.h"
#include "engine/expr/tests/expr_evaluator_helpers.h"
#include "engine/lib/engine_error.h"
#include "engine/lib/error_codes.h"

namespace tavrix {
namespace {

using namespace testing;

FakeRow StampRow() {
  FakeRow row;
  row.Columns = {StampColumn("Low", -9223372036854775808.0),  // -2^63 ms
                 StampColumn("Below", -1e19),
                 StampColumn("Farthest", -1.7e308),
                 StampColumn("High", 9223372036854775808.0),
                 StampColumn("Stamp", 63845332200000.0),  // 2024-03-05 14:30
                 IntColumn("Times", 3)};
  return row;
}

// At and below -2^63 ms the stamp is held at -2^63: its day lies outside every calendar (the
// date parts are 0) and its time of day is -2^63 mod 86400000 = 60424192 ms, 16:47:04.192.
// At and above 2^63 it is held at 2^63 - 1: 25975807 ms, 07:12:55.807.
TEST(ExprOverflow, ExtractOnStampsAtTheEndsOfTheRange) {
  struct Case {
    const char* text;
    const char* value;
  };
  const Case cases[] = {
      {"EXTRACT(YEAR FROM Low)", "0"},
      {"EXTRACT(MONTH FROM Low)", "0"},
      {"EXTRACT(WEEK FROM Low)", "0"},
      {"EXTRACT(DAY FROM Low)", "0"},
      {"EXTRACT(DAYOFWEEK FROM Low)", "0"},
      {"EXTRACT(DAYOFYEAR FROM Low)", "0"},
      {"EXTRACT(HOUR FROM Low)", "16"},
      {"EXTRACT(MINUTE FROM Low)", "47"},
      {"EXTRACT(SECOND FROM Low)", "4"},
      {"EXTRACT(MSECOND FROM Low)", "192"},
      {"EXTRACT(HOUR FROM Below)", "16"},
      {"EXTRACT(MSECOND FROM Farthest)", "192"},
      {"EXTRACT(YEAR FROM Farthest)", "0"},
      {"EXTRACT(HOUR FROM Stamp - 9223372036854775807 - 9223372036854775807)", "16"},
      {"EXTRACT(MSECOND FROM Stamp - 9223372036854775807 - 9223372036854775807)", "192"},
      {"EXTRACT(HOUR FROM High)", "7"},
      {"EXTRACT(MSECOND FROM High)", "807"},
      {"EXTRACT(YEAR FROM High)", "0"},
      {"EXTRACT(HOUR FROM Stamp)", "14"},
      {"EXTRACT(YEAR FROM Stamp)", "2024"},
  };
  for (const Case& c : cases) {
    FakeRow row = StampRow();
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Evaluate(c.text, row), c.value);
  }
}

uint16_t ErrorCodeOf(const std::string& text, FakeRow& row, std::string* message = nullptr) {
  try {
    Evaluate(text, row);
  } catch (const ETavrixEngineError& e) {
    if (message != nullptr) *message = e.Context().ErrorMessage;
    return e.ErrorCode();
  }
  return 0;
}

// An engine link that sets the text bound, as the engine's setting does.
class TextBoundLink : public TExpressionEngineLink {
 public:
  explicit TextBoundLink(int64_t bound) : bound_(bound) { SetExpressionEngineLink(this); }
  ~TextBoundLink() override { SetExpressionEngineLink(nullptr); }
  const TCustomFunction* FindCustomFunction(std::string_view) const override { return nullptr; }
  int32_t ParamBufferSize(uint8_t, uint8_t) const override { return 8; }
  std::string TableDataExtension() const override { return ".dat"; }
  int64_t MaxTextResultSize() const override { return bound_; }

 private:
  int64_t bound_;
};

// A text result larger than the largest value the engine stores is refused before anything
// is allocated; a lower setting lowers the bound for every function that grows a text.
TEST(ExprOverflow, TextGrowthIsBounded) {
  FakeRow row = StampRow();
  std::string message;
  EXPECT_EQ(ErrorCodeOf("LENGTH(REPEAT('ab', 1100000000))", row, &message), TAVRIX_SQLEXEC);
  EXPECT_EQ(message, "The result of REPEAT would take 2200000001 bytes, more than a text value holds");
  EXPECT_EQ(ErrorCodeOf("REPEAT('ab', 9223372036854775807)", row), TAVRIX_SQLEXEC);
  // 1100 replacements of 2,000,000 characters each.
  EXPECT_EQ(ErrorCodeOf("REPLACE('ab' WITH REPEAT('b', 2000000) IN REPEAT('ab', 1100))", row), TAVRIX_SQLEXEC);

  const TextBoundLink link(1 << 16);  // 64 KiB
  EXPECT_EQ(ErrorCodeOf("LENGTH(REPEAT('ab', 1000000000))", row), TAVRIX_SQLEXEC);
  EXPECT_EQ(Evaluate("LENGTH(REPEAT('ab', 32767))", row), "65534");
  EXPECT_EQ(ErrorCodeOf("LENGTH(REPEAT('ab', 32768))", row, &message), TAVRIX_SQLEXEC);
  EXPECT_EQ(message, "The result of REPEAT would take 65537 bytes, more than a text value holds");
  EXPECT_EQ(ErrorCodeOf("LENGTH(REPEAT('ab', 20000) + REPEAT('ab', 20000))", row, &message), TAVRIX_SQLEXEC);
  EXPECT_EQ(message, "The result of + would take 80001 bytes, more than a text value holds");
  EXPECT_EQ(ErrorCodeOf("LENGTH(CONCAT(REPEAT('ab', 20000), REPEAT('ab', 20000)))", row), TAVRIX_SQLEXEC);
  EXPECT_EQ(ErrorCodeOf("LENGTH(REPLACE('a' WITH REPEAT('b', 40000) IN 'aa'))", row), TAVRIX_SQLEXEC);
  EXPECT_EQ(Evaluate("LENGTH(REPEAT('abc', Times) + REPEAT('abc', Times))", row), "18");
}

// A fetcher whose allocation fails.
class StarvedRow : public FakeRow {
 public:
  bool FetchColumnValue(const void*, TExpToken&) override { throw std::bad_alloc(); }
};

TEST(ExprOverflow, AFailedAllocationIsAnEngineError) {
  StarvedRow row;
  row.Columns = {IntColumn("Qty", 1)};
  TExpTreePtr tree = ParseFilter("Qty + 1 > 2", row);
  try {
    EvaluateExpression(tree.get(), TExpEvaluation{nullptr, 0, &row});
    FAIL() << "no error";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), TAVRIX_OSENOMEM);
  }
}

}  // namespace
}  // namespace tavrix
