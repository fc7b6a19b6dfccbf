/*
 * Exercises read, which picks the binary, XML or text reader by looking at how the input begins.
 * The cases cover openings that two forms could claim, and inputs that must fail rather than be
 * tried as another form.
 */
#include <gtest/gtest.h>

#include "plist/codec.h"
#include "support/must.h"
#include "support/plist_values.h"

namespace zpk::plist {
namespace {

using testing::bplist;

TEST(Read, TellsTheFormFromTheContent) {
  struct Case {
    const char* name;
    Bytes input;
    Value expected;
  };
  // "<7a>" opens with the same character as XML but is text-form data holding the byte 7a, the
  // letter z. "bplist01" lacks the exact binary marker, so it is read as an unquoted string.
  const Case cases[] = {
      {"binary", bplist({"\x51z"}), "z"},
      {"XML with declaration", "<?xml version=\"1.0\"?><plist><string>z</string></plist>", "z"},
      {"XML after a byte-order mark and white space",
       "\xef\xbb\xbf\n  <plist><integer>3</integer></plist>", 3},
      {"XML opening with a DOCTYPE", "<!DOCTYPE plist><plist><true/></plist>", true},
      {"XML opening with a comment", "<!-- c --><plist><true/></plist>", true},
      {"XML without declaration", "<plist version=\"1.0\"><array/></plist>", Array{}},
      {"ASCII", "( z )", Array{"z"}},
      {"ASCII data", "<7a>", Data{"z"}},
      {"a bplist marker of another version is text", "bplist01", "bplist01"},
  };
  for (const Case& c : cases) {
    const auto v = read(c.input);
    ASSERT_TRUE(v.has_value()) << c.name << ": " << v.error().detail;
    EXPECT_TRUE(identical(*v, c.expected)) << c.name;
  }
}

// "bplist00" alone would be a valid unquoted string, just as "bplist01" is. Its refusal shows that
// the marker commits read to the binary form with no fallback to text.
TEST(Read, FailsOnWhatNoFormAccepts) {
  for (const char* input :
       {"", "bplist00", "bplist00 ( )", "<?xml version=\"1.0\"?><plist>", "{"}) {
    EXPECT_FALSE(read(input).has_value()) << input;
  }
}

}  // namespace
}  // namespace zpk::plist
