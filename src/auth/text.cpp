/*
 * Folds ASCII letter case by byte range, independent of the locale, so the bytes of multi-byte
 * UTF-8 characters pass through unchanged.
 */
#include "auth/text.h"

namespace zpk::auth {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

}  // namespace zpk::auth
