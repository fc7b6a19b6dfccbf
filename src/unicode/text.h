// Unicode rules on whole texts: White_Space trimming, counting Unicode scalar values and the full
// lower-case mapping. Texts are UTF-8, read as utf8.h describes (an ill-formed byte is one
// U+FFFD), so every function is total.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zpk::unicode {

// The text with leading and trailing White_Space code points removed. Bytes that are not
// well-formed UTF-8 are never white space and stay as they are.
std::string_view trim_white_space(std::string_view text);

// Number of Unicode scalar values.
std::size_t scalar_count(std::string_view text);

// The text's first `n` scalar values (all of it when it has no more).
std::string_view first_scalars(std::string_view text, std::size_t n);

// The full lower-case mapping (one code point may become several), including the final-sigma
// rule: a capital sigma that ends a word becomes U+03C2. No language-specific rule applies.
std::string to_lower(std::string_view text);

}  // namespace zpk::unicode
