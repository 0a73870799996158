/*
 * Checks how TSafeObject::IsValid tells live objects from null, destroyed objects and foreign
 * memory. An object keeps the signature that was current when it was created, and IsValid compares
 * it with the one current now. That signature is shared by the whole process, so the test that
 * changes it must restore the default before it ends.
 */
#include "engine/os/safe_object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tavrix {
namespace {

class TCursorLike : public TSafeObject {
 public:
  int value = 7;
};

struct TOtherBase {
  virtual ~TOtherBase() = default;
  // Together with the virtual table pointer, these bytes push the TSafeObject part of
  // TSecondBaseHeir away from the object's start.
  char padding[24] = {};
};

// The TSafeObject part sits behind another base: a heir pointer must still be recognised.
class TSecondBaseHeir : public TOtherBase, public TSafeObject {};

TEST(SafeObjectTest, LiveObjectIsValidAndCarriesTheSignature) {
  TCursorLike cursor;
  EXPECT_TRUE(TSafeObject::IsValid(&cursor));
  EXPECT_EQ(cursor.Signature(), std::string(kDefaultEngineSignature));
  TSecondBaseHeir heir;
  EXPECT_TRUE(TSafeObject::IsValid(&heir));
  EXPECT_FALSE(TSafeObject::IsValid(nullptr));
}

TEST(SafeObjectTest, DestroyedObjectIsNotValid) {
  auto cursor = std::make_unique<TCursorLike>();
  const void* stale = cursor.get();
  ASSERT_TRUE(TSafeObject::IsValid(stale));
  cursor.reset();
  EXPECT_FALSE(TSafeObject::IsValid(stale));  // the freed memory is never read
}

TEST(SafeObjectTest, ForeignReferencesAreNotValid) {
  std::string text = "TAVRIX-ENG";
  TOtherBase unrelated;
  uint8_t raw[64] = {};
  EXPECT_FALSE(TSafeObject::IsValid(&text));
  EXPECT_FALSE(TSafeObject::IsValid(&unrelated));
  EXPECT_FALSE(TSafeObject::IsValid(raw));
  // Reading through this address would normally crash, so the check has to answer without touching
  // it.
  EXPECT_FALSE(TSafeObject::IsValid(reinterpret_cast<const void*>(uintptr_t{0x1000})));
}

TEST(SafeObjectTest, AnotherEngineSignatureInvalidatesOlderObjects) {
  TCursorLike old_cursor;
  SetSafeObjectSignature("OTHER-SIGN-LONGER");
  EXPECT_EQ(SafeObjectSignature(), "OTHER-SIGN");  // cut to 10 characters
  TCursorLike new_cursor;
  EXPECT_FALSE(TSafeObject::IsValid(&old_cursor));
  EXPECT_TRUE(TSafeObject::IsValid(&new_cursor));
  SetSafeObjectSignature(kDefaultEngineSignature);
  EXPECT_TRUE(TSafeObject::IsValid(&old_cursor));
}

}  // namespace
}  // namespace tavrix
