// Base64 in the standard alphabet ("A" to "Z", "a" to "z", "0" to "9", "+", "/") with "="
// padding, as property lists and the icon replies carry binary data.
#pragma once

#include <string>
#include <string_view>

namespace zpk {

std::string base64_encode(std::string_view bytes);
// White space is skipped; padding is optional. False for any other character.
bool base64_decode(std::string_view text, std::string& out);

}  // namespace zpk
