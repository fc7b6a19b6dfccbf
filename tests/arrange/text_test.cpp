#include "arrange/text.h"

#include <gtest/gtest.h>

namespace zpk::arrange {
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

TEST(TextTest, CountsScalarValuesNotBytes) {
  EXPECT_EQ(scalar_count(""), 0u);
  EXPECT_EQ(scalar_count("Games"), 5u);
  EXPECT_EQ(scalar_count("Caméra"), 6u);
  EXPECT_EQ(scalar_count("\U0001F600\U0001F600"), 2u);
  EXPECT_EQ(scalar_count("e\u0301"), 2u);   // a combining mark is a scalar of its own
  EXPECT_EQ(scalar_count("\xff\xfe"), 2u);  // each ill-formed byte counts once
}

TEST(TextTest, QuotedFormEscapesSpecialAndNonPrintableCharacters) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"1.3", "\"1.3\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("t\tr\rn\n0\0", 8), "\"t\\tr\\rn\\n0\\0\""},
      {"\x07\x7f", "\"\\u{7}\\u{7f}\""},
      {"a\u200bb\ufeff", "\"a\\u{200b}b\\u{feff}\""},  // format characters
      {"x\u00a0y\u3000z", "\"x\\u{a0}y\\u{3000}z\""},  // spaces other than U+0020
      {"\u2028\ue000", "\"\\u{2028}\\u{e000}\""},       // line separator, private use
      {"\U000e0001", "\"\\u{e0001}\""},                 // a tag character (format)
      {"\u0378", "\"\\u{378}\""},                       // unassigned
      {"Café 🎮 e\u0301", "\"Café 🎮 e\u0301\""},      // printable text stays as it is
      {"a b", "\"a b\""},
      {"\xff", "\"\ufffd\""},                           // an ill-formed byte reads as U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(quoted_form(c.in), c.out) << c.in;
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

TEST(TextTest, TablesComeFromAKnownUnicodeVersion) { EXPECT_EQ(unicode_version(), "14.0.0"); }

}  // namespace
}  // namespace zpk::arrange
