// Whether a character counts as a letter or digit: Unicode's derived property Alphabetic, or
// general category Nd, Nl or No. The table is generated (unicode_alnum_gen.pl).
#pragma once

namespace zpk::device {

bool is_unicode_alphanumeric(char32_t c);

}  // namespace zpk::device
