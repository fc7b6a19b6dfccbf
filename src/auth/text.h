// Small text helpers of the account: ASCII letter case.
#pragma once

#include <string>
#include <string_view>

namespace zpk::auth {

// Maps "A" to "Z" onto "a" to "z"; every other byte stays.
std::string ascii_lower(std::string_view text);

// Equal length and every byte equal after ascii_lower.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace zpk::auth
