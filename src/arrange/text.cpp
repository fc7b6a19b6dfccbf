/*
 * Quotes a text for messages, one decoded code point at a time, so that embedded quotes and
 * invisible characters can be told apart.
 */
#include "arrange/text.h"

#include "unicode/properties.h"
#include "unicode/utf8.h"

namespace zpk::arrange {

std::string quoted_form(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char32_t c : unicode::decode(text)) {
    switch (c) {
      case U'"':
        out += "\\\"";
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (unicode::is_printable(c)) {
      unicode::append_utf8(out, c);
      continue;
    }
    std::string digits;
    // Digits are taken from the low end and put in front: U+200B grows as b, 0b, 00b, 200b.
    for (char32_t v = c; v != 0 || digits.empty(); v >>= 4) digits.insert(digits.begin(), kHex[v & 0xF]);
    out += "\\u{" + digits + "}";
  }
  out += '"';
  return out;
}

}  // namespace zpk::arrange
