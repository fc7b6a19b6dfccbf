// Text rules of the planners: Unicode White_Space trimming, counting Unicode scalar values, the
// quoted form in which messages show a path or a folder name, and the full lower-case mapping
// used to sort names. The character tables are generated from the Unicode Character Database
// (unicode_tables.cpp; the version is unicode_version()).
//
// Texts are UTF-8. A byte that does not begin a well-formed UTF-8 sequence (a stray continuation
// byte, a truncated or overlong sequence, an encoded surrogate) reads as one U+FFFD REPLACEMENT
// CHARACTER, so every function is total.
//
// Quoted form: the text between double quotes, with
//   "  \  tab  CR  LF  NUL    written as  \"  \\  \t  \r  \n  \0
//   every other non-printable code point written as \u{hex}, hexadecimal in lower case without
//   leading zeros (U+0007 is \u{7}, U+200B is \u{200b});
//   everything else unchanged.
// Non-printable means the general categories Cc (controls), Cf (format characters such as
// U+200B and U+FEFF), Cs (surrogates), Co (private use), Cn (unassigned), Zl and Zp (line and
// paragraph separators) and Zs (space separators) except U+0020 SPACE, so that a name made of
// look-alike blanks or invisible characters shows what it holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zpk::arrange {

// The text with leading and trailing White_Space code points removed.
std::string_view trim_white_space(std::string_view text);

// Number of Unicode scalar values.
std::size_t scalar_count(std::string_view text);

std::string quoted_form(std::string_view text);

// The full lower-case mapping (one code point may become several), including the final-sigma
// rule: a capital sigma that ends a word becomes U+03C2. No language-specific rule applies.
std::string to_lower(std::string_view text);

bool is_white_space(char32_t c);
bool is_printable(char32_t c);

// Version of the Unicode Character Database the tables were generated from.
std::string_view unicode_version();

}  // namespace zpk::arrange
