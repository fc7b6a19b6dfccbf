// SHA-256 as lower-case hexadecimal text: 64 digits, two per byte, zero-padded.
#pragma once

#include <string>
#include <string_view>

namespace zpk {

std::string sha256_hex(std::string_view bytes);

// Lower-case hexadecimal form of arbitrary bytes.
std::string hex_lower(std::string_view bytes);

}  // namespace zpk
