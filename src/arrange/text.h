// The quoted form in which the planners' messages show a path or a folder name.
//
// The text (UTF-8, read as unicode/utf8.h describes: an ill-formed byte is one U+FFFD) between
// double quotes, with
//   "  \  tab  CR  LF  NUL    written as  \"  \\  \t  \r  \n  \0
//   every other non-printable code point (unicode::is_printable) written as \u{hex},
//   hexadecimal in lower case without leading zeros (U+0007 is \u{7}, U+200B is \u{200b});
//   everything else unchanged.
// So a name made of look-alike blanks or invisible characters shows what it holds.
#pragma once

#include <string>
#include <string_view>

namespace zpk::arrange {

std::string quoted_form(std::string_view text);

}  // namespace zpk::arrange
