#include "unicode/text.h"

#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace zpk::unicode {
namespace {

TEST(TextTest, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"  Games\t\n", "Games"},
      {"\u00a0\u3000Play\u2028\u0085", "Play"},    // no-break, ideographic, line separator, NEL
      {"\u200bWork\u200b", "\u200bWork\u200b"},   // zero-width space is not White_Space
      {"\x1c" "A\x1f", "\x1c" "A\x1f"},           // information separators are not either
      {" a b ", "a b"},
      {" \t ", ""},
      {"", ""},
      {"x\xc2", "x\xc2"},                         // a truncated sequence at the end stays
      {"\xa0 y", "\xa0 y"},                       // a lone continuation byte is no NBSP
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(TextTest, TrimsWhiteSpaceAroundAnAddress) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  a b  ", "a b"},
      {"\xE2\x80\x83user@example.com\xE2\x80\xA8", "user@example.com"},  // em space, line sep.
      {"\xC2\x85x\xE1\x9A\x80", "x"},                                    // NEL, ogham space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space is not white space
      {"x\xC2", "x\xC2"},                  // a broken sequence stays
      {" \t\r\n", ""},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trim_white_space(in), want) << in;
}

TEST(TextTest, CountsScalarValuesNotBytes) {
  EXPECT_EQ(scalar_count(""), 0u);
  EXPECT_EQ(scalar_count("Games"), 5u);
  EXPECT_EQ(scalar_count("Caméra"), 6u);
  EXPECT_EQ(scalar_count("\U0001F600\U0001F600"), 2u);
  EXPECT_EQ(scalar_count("e\u0301"), 2u);   // a combining mark is a scalar of its own
  EXPECT_EQ(scalar_count("\xff\xfe"), 2u);  // each ill-formed byte counts once
}

TEST(TextTest, CutsAfterScalarValuesNeverInsideOne) {
  EXPECT_EQ(first_scalars("Caméra", 4), "Camé");
  EXPECT_EQ(first_scalars("\U0001F600\U0001F600", 1), "\U0001F600");
  EXPECT_EQ(first_scalars("\xff\xfe" "ab", 3), "\xff\xfe" "a");
  EXPECT_EQ(first_scalars("short", 200), "short");
  EXPECT_EQ(first_scalars("any", 0), "");
}

TEST(TextTest, LowerCasesWithTheFullMapping) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"Alpha", "alpha"},
      {"ÀÉÎÕÜ", "àéîõü"},
      {"\u0130stanbul", "i\u0307stanbul"},  // one code point becomes two
      {"ǅ", "ǆ"},                            // title-case digraph
      {"ĀĂĄ", "āăą"},                        // alternating upper and lower
      {"ΣΟΦΟΣ", "σοφος"},                    // final sigma at the end of a word
      {"ΟΔΟΣ ΣΑ", "οδος σα"},
      {"Σ", "σ"},                            // no cased letter before: not final
      {"ΑΣ.", "ας."},                        // case-ignorable full stop after
      {"ΑΣ'Α", "ασ'α"},                      // a cased letter after the ignorable apostrophe
      {"ＡＢＣ", "ａｂｃ"},
      {"𐐀", "𐐨"},                           // outside the Basic Multilingual Plane
      {"ß", "ß"},
      {"123 -_", "123 -_"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_lower(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zpk::unicode
