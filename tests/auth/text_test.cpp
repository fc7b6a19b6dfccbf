#include "auth/text.h"

#include <gtest/gtest.h>

namespace zpk::auth {
namespace {

TEST(Text, ComparesIgnoringAsciiLetterCaseOnly) {
  EXPECT_TRUE(ascii_iequal("User@Example.COM", "user@example.com"));
  EXPECT_FALSE(ascii_iequal("\xC3\x89mile@x", "\xC3\xA9mile@x"));  // É and é differ
  EXPECT_FALSE(ascii_iequal("a@x", "a@x "));
}

}  // namespace
}  // namespace zpk::auth
