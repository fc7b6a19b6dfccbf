#include "arrange/text.h"

#include <gtest/gtest.h>

namespace zpk::arrange {
namespace {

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

}  // namespace
}  // namespace zpk::arrange
