#include "runtime/byte_string.h"

#include <gtest/gtest.h>

#include "runtime/errors.h"

namespace chtbcn {
namespace {

int ErrorOf(void (*action)(StringStore&), StringStore& store) {
  try {
    action(store);
  } catch (const RunFailure& failure) {
    return failure.code - msg::kErrorClass;
  }
  return 0;
}

TEST(ByteStrings, JoinLimit) {
  StringStore store(1 << 20);
  const std::string half(16383, 'a');
  EXPECT_EQ(Join(store, half, std::string(16384, 'b')).size(), 32767u);
  EXPECT_EQ(ErrorOf([](StringStore& s) { Join(s, std::string(16384, 'a'), std::string(16384, 'b')); }, store), 5);
  EXPECT_EQ(store.in_use(), 0u);
}

TEST(ByteStrings, EveryLiveStringCountsAgainstTheStore) {
  StringStore store(10);
  {
    ByteString a(store, "abcd");
    ByteString b = a;  // a copy takes its own bytes
    EXPECT_EQ(store.in_use(), 8u);
    EXPECT_EQ(ErrorOf([](StringStore& s) { ByteString c(s, "xyz"); }, store), 14);
    ByteString moved = std::move(b);
    EXPECT_EQ(store.in_use(), 8u);
    a = Join(store, "", "z");
    EXPECT_EQ(store.in_use(), 5u);
  }
  EXPECT_EQ(store.in_use(), 0u);
}

TEST(ByteStrings, LastCharacterAndCode) {
  StringStore store(100);
  EXPECT_EQ(LastCharacter(store, "nodes\\").view(), "\\");
  EXPECT_EQ(LastCharacter(store, "").view(), "");
  EXPECT_EQ(CharacterOfCode(store, 27).view(), "\x1b");
}

}  // namespace
}  // namespace chtbcn
