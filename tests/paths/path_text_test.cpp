#include "paths/path_text.h"

#include <string>

#include <gtest/gtest.h>

namespace zpk::paths {
namespace {

TEST(PathText, IllFormedSequencesBecomeOneReplacementEach) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain/ascii", "plain/ascii"},
      {"caf\xC3\xA9/\xF0\x9F\x93\xB1", "caf\xC3\xA9/\xF0\x9F\x93\xB1"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},                             // truncated two-byte sequence
      {"\xE2\x82" "x", r + "x"},               // truncated three-byte sequence: one replacement
      {"\xC0\xAF", r + r},                     // overlong: each byte on its own
      {"\xED\xA0\x80", r + r + r},             // UTF-16 surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},     // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

}  // namespace
}  // namespace zpk::paths
