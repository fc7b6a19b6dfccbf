// Small text helpers of the account: Unicode white-space trimming and ASCII letter case.
#pragma once

#include <string>
#include <string_view>

namespace zpk::auth {

// Removes leading and trailing Unicode white space (the characters with the White_Space
// property) from UTF-8 text. Bytes that are not valid UTF-8 are kept as they are.
std::string_view trim_space(std::string_view text);

// Maps "A" to "Z" onto "a" to "z"; every other byte stays.
std::string ascii_lower(std::string_view text);

// Equal length and every byte equal after ascii_lower.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace zpk::auth
