// UTF-8 as every Unicode rule here reads and writes it.
//
// Decoding is strict: a byte that does not begin a well-formed UTF-8 sequence (a stray
// continuation byte, a truncated or overlong sequence, an encoded surrogate, a value above
// U+10FFFF) reads as one U+FFFD REPLACEMENT CHARACTER, so every reader is total.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zpk::unicode {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t code_point;
  std::size_t length;  // bytes taken from the text, 1 to 4
};

// The code point at the start of `text` (not empty). Ill-formed input yields U+FFFD for one byte.
Decoded decode_one(std::string_view text);

// Every code point of the text, as decode_one reads them one after the other.
std::vector<char32_t> decode(std::string_view text);

// Appends the UTF-8 form of a code point (at most U+10FFFF; a surrogate gets its three-byte
// form).
void append_utf8(std::string& out, char32_t cp);

}  // namespace zpk::unicode
