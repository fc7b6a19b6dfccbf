/*
 * Exercises read_ascii, the reader of the text form of property lists, with accepted text, refused
 * text and the nesting limit. Accepted values are compared with identical, so key order and exact
 * bytes count, not just equality. Scalars come back as strings: the 1 in the first case is "1",
 * not an integer.
 */
#include <gtest/gtest.h>

#include "plist/codec.h"
#include "support/must.h"
#include "support/plist_values.h"

namespace zpk::plist {
namespace {

using testing::dict;

TEST(AsciiPlist, ReadsTheTextForm) {
  struct Case {
    const char* text;
    Value expected;
  };
  // Octal \101 is 65, the letter A, and \U00e9 becomes the UTF-8 bytes c3 a9. The escapes d83d and
  // de00 join into U+1F600, while d83d followed by "!" stays alone as ed a0 bd. A repeated key
  // keeps its first place and takes the last value.
  const Case cases[] = {
      {"{ b = 1; a = ( x, \"y z\", <0aFF 10> ); }",
       dict({{"b", "1"}, {"a", Array{"x", "y z", Data{"\x0a\xff\x10"}}}})},
      {"( a, b, )", Array{"a", "b"}},
      {"()", Array{}},
      {"{}", Dict{}},
      {"/* c */ ( // line\n com.example.app-1:/$+_ )", Array{"com.example.app-1:/$+_"}},
      {"\"\\\"q\\\" \\\\ \\n\\t\\101\\U00e9\"", "\"q\" \\ \n\tA\xc3\xa9"},
      {"\"\\Ud83d\\Ude00\"", "\xf0\x9f\x98\x80"},
      {"\"\\Ud83d!\"", "\xed\xa0\xbd!"},
      {"'single'", "single"},
      {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
      {"\xef\xbb\xbf{ k = v; k = w; j = x; }", dict({{"k", "w"}, {"j", "x"}})},
  };
  for (const Case& c : cases) {
    const auto v = read_ascii(c.text);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error().detail;
    EXPECT_TRUE(identical(*v, c.expected)) << c.text;
  }
}

// An array may end in a comma, but a dictionary entry must end in a semicolon. Data needs whole
// pairs of hex digits, so <0> fails.
TEST(AsciiPlist, RefusesMalformedText) {
  const char* cases[] = {
      "",     "   ", "{ a = 1 }", "{ a 1; }", "( a b )",  "( a,",    "\"open",
      "<0g>", "<0>", "a b",       "/* open",  "\"\xff\"", "\"\\U\"", "#",
      "\"\xed\xa0\x80\"",  // a surrogate written out rather than escaped
  };
  for (const char* text : cases) {
    EXPECT_FALSE(read_ascii(text).has_value()) << text;
  }
}

TEST(AsciiPlist, NestingIsCapped) {
  EXPECT_TRUE(read_ascii(std::string(kMaxDepth, '(') + std::string(kMaxDepth, ')')).has_value());
  EXPECT_FALSE(
      read_ascii(std::string(kMaxDepth + 1, '(') + std::string(kMaxDepth + 1, ')')).has_value());
}

}  // namespace
}  // namespace zpk::plist
