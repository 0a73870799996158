/*
 * Checks that RaiseEngineError throws an exception carrying the code, the context and a text made
 * of a fixed prefix, the code and a message. That message is the context's own unless a builder is
 * installed.
 */
#include "engine/lib/engine_error.h"

#include <gtest/gtest.h>

namespace tavrix {
namespace {

TEST(EngineErrorTest, CarriesCodeContextAndFormattedMessage) {
  TEngineErrorContext context;
  context.ErrorTableName = "CARI";
  context.ErrorMessage = "bozuk kayıt";
  try {
    RaiseEngineError(8961, context);
    FAIL() << "RaiseEngineError returned";
  } catch (const ETavrixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), 8961);
    EXPECT_EQ(e.Context().ErrorTableName, "CARI");
    EXPECT_STREQ(e.what(), "Tavrix Engine Error # 8961 bozuk kayıt");
  }
}

TEST(EngineErrorTest, InstalledMessageBuilderDecidesTheText) {
  SetEngineMessageBuilder([](uint16_t code, const TEngineErrorContext& c) {
    return "table " + c.ErrorTableName + " code " + std::to_string(code);
  });
  TEngineErrorContext context;
  context.ErrorTableName = "STOK";
  try {
    RaiseEngineError(10, context);
  } catch (const ETavrixEngineError& e) {
    EXPECT_STREQ(e.what(), "Tavrix Engine Error # 10 table STOK code 10");
  }
  // The builder applies beyond this test's scope, so it is removed again; an empty message then
  // leaves no trailing blank.
  SetEngineMessageBuilder(nullptr);
  EXPECT_EQ(FormatEngineErrorMessage(7, ""), "Tavrix Engine Error # 7");
}

}  // namespace
}  // namespace tavrix
