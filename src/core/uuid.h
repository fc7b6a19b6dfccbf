// Random version-4 UUIDs drawn from the operating system's random source.
#pragma once

#include <string>

namespace zpk {

// "3f9a0c1e-7b2d-4c5e-9a8b-0c1d2e3f4a5b": 36 characters, lower case, hyphenated.
std::string uuid_v4_hyphenated();

// The same 32 digits without hyphens.
std::string uuid_v4_simple();

}  // namespace zpk
