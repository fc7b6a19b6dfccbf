#include "auth/text.h"

#include <gtest/gtest.h>

namespace zpk::auth {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  a b  ", "a b"},
      {"\xE2\x80\x83user@example.com\xE2\x80\xA8", "user@example.com"},  // em space, line sep.
      {"\xC2\x85x\xE1\x9A\x80", "x"},                                    // NEL, ogham space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is not white space
      {"x\xC2", "x\xC2"},                  // a broken sequence stays
      {" \t\r\n", ""},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trim_space(in), want) << in;
}

TEST(Text, ComparesIgnoringAsciiLetterCaseOnly) {
  EXPECT_TRUE(ascii_iequal("User@Example.COM", "user@example.com"));
  EXPECT_FALSE(ascii_iequal("\xC3\x89mile@x", "\xC3\xA9mile@x"));  // É and é differ
  EXPECT_FALSE(ascii_iequal("a@x", "a@x "));
}

}  // namespace
}  // namespace zpk::auth
