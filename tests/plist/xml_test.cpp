#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "plist/codec.h"
#include "support/must.h"
#include "support/plist_values.h"

namespace zpk::plist {
namespace {

using testing::dict;

constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

std::string doc(std::string_view body) {
  return std::string(kHead) + "<plist version=\"1.0\">\n" + std::string(body) + "\n</plist>\n";
}

TEST(XmlPlist, ReadsEveryKindInDocumentOrder) {
  const std::string text = doc(R"(<dict>
	<key>zeta</key><string>a &amp; b &lt;&#x263A;&#65;&gt;</string>
	<key>alpha</key><array>
		<integer>-9223372036854775808</integer>
		<integer>18446744073709551615</integer>
		<integer>0x10</integer>
		<real>1.5</real><real>-inf</real><real>1e3</real>
		<true/><false/>
		<date>2001-01-01T00:01:40Z</date>
		<data>
		AP8=
		</data>
		<string/>
		<dict><key>CF$UID</key><integer>7</integer></dict>
	</array>
	<key>empty</key><dict/>
</dict>)");
  const Value expected = dict({
      {"zeta",
       "a & b <\xe2\x98\xba"
       "A>"},
      {"alpha", Array{Integer::of(std::numeric_limits<std::int64_t>::min()),
                      Integer::of_unsigned(~std::uint64_t{0}), 16, 1.5,
                      -std::numeric_limits<double>::infinity(), 1000.0, true, false, Date{100.0},
                      Data{std::string("\0\xff", 2)}, "", Uid{7}}},
      {"empty", Dict{}},
  });
  EXPECT_TRUE(identical(MUST(read_xml(text)), expected));
}

TEST(XmlPlist, ReadsDatesWithAndWithoutFractions) {
  struct Case {
    const char* text;
    double seconds;
  };
  const Case cases[] = {
      {"2001-01-01T00:00:00Z", 0},
      {"2000-12-31T23:59:59Z", -1},
      {"2024-02-29T12:00:00.25Z", 730900800.25},
      {"2023Z", 694224000},
      {"1970-01-01T00:00:00Z", -978307200},
  };
  for (const Case& c : cases) {
    const Value v = MUST(read_xml(doc(std::string("<date>") + c.text + "</date>")));
    ASSERT_NE(v.as_date(), nullptr) << c.text;
    EXPECT_DOUBLE_EQ(v.as_date()->seconds, c.seconds) << c.text;
  }
}

TEST(XmlPlist, RefusesMalformedAndUnsafeDocuments) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"entity declaration",
       "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaa\">]><plist><string>&a;</string>"
       "</plist>"},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<plist><string>&x;</string></plist>"},
      {"undefined entity", doc("<string>&nbsp;</string>")},
      {"not well formed", doc("<string>a</strin>")},
      {"unknown element", doc("<set/>")},
      {"key without a value", doc("<dict><key>a</key></dict>")},
      {"value without a key", doc("<dict><string>a</string></dict>")},
      {"two keys in a row", doc("<dict><key>a</key><key>b</key><true/></dict>")},
      {"key in an array", doc("<array><key>a</key></array>")},
      {"text in an array", doc("<array>x</array>")},
      {"element in a string", doc("<string><true/></string>")},
      {"two top values", doc("<true/><false/>")},
      {"empty plist", doc("")},
      {"integer above 64 bits", doc("<integer>18446744073709551616</integer>")},
      {"integer below 64 bits", doc("<integer>-9223372036854775809</integer>")},
      {"integer with text", doc("<integer>12a</integer>")},
      {"empty integer", doc("<integer/>")},
      {"real with text", doc("<real>1.5x</real>")},
      {"date without zone", doc("<date>2001-01-01T00:00:00</date>")},
      {"date of February 30", doc("<date>2001-02-30T00:00:00Z</date>")},
      {"bad base64", doc("<data>A*==</data>")},
      {"text in true", doc("<true>yes</true>")},
      {"empty document", ""},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(read_xml(c.text).has_value()) << c.name;
  }
}

TEST(XmlPlist, WritesTheStandardTabIndentedForm) {
  const Value v = dict({{"b", Array{}},
                        {"a", Array{1, "x<y", true}},
                        {"c", Dict{}},
                        {"d", Data{"hi"}},
                        {"e", Date{0.75}},
                        {"f", Uid{3}}});
  EXPECT_EQ(MUST(write_xml(v)), doc(R"(<dict>
	<key>b</key>
	<array/>
	<key>a</key>
	<array>
		<integer>1</integer>
		<string>x&lt;y</string>
		<true/>
	</array>
	<key>c</key>
	<dict/>
	<key>d</key>
	<data>aGk=</data>
	<key>e</key>
	<date>2001-01-01T00:00:00Z</date>
	<key>f</key>
	<dict>
		<key>CF$UID</key>
		<integer>3</integer>
	</dict>
</dict>)"));
}

TEST(XmlPlist, RoundTripKeepsWhatTheFormCanCarry) {
  const Value cases[] = {
      dict({{"zeta", 1}, {"alpha", dict({{"y", Array{}}, {"x", Dict{}}})}}),
      Integer::of_unsigned(std::uint64_t{1} << 63),
      Integer::of(-1),
      0.1,
      -0.0,
      1e300,
      std::numeric_limits<double>::infinity(),
      Date{-31536000.0},
      "tab\tnewline\ncarriage\rreturn \xf0\x9f\x98\x80 ]]> &amp;",
      Data{std::string(1000, '\xa5')},
      Uid{42},
  };
  for (const Value& v : cases) {
    const Value back = MUST(read_xml(MUST(write_xml(v))));
    EXPECT_TRUE(identical(back, v)) << MUST(write_xml(v));
  }
}

TEST(XmlPlist, WhatXmlCannotCarryIsWrittenAsReplacement) {
  const std::string replacement = "\xef\xbf\xbd";
  struct Case {
    const char* name;
    Value value;
    Value read_back;
  };
  const Case cases[] = {
      {"NUL", std::string("a\0b", 3), "a" + replacement + "b"},
      {"lone surrogate", "a\xed\xa0\xbd", "a" + replacement},
      {"byte that is not UTF-8", "\xff", replacement},
      {"fraction of a second", Date{10.9}, Date{10.0}},
      {"before 2001, rounded down", Date{-0.5}, Date{-1.0}},
  };
  for (const Case& c : cases) {
    const Value back = MUST(read_xml(MUST(write_xml(c.value))));
    EXPECT_TRUE(identical(back, c.read_back)) << c.name;
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(*MUST(read_xml(MUST(write_xml(nan)))).as_real()));
  EXPECT_FALSE(write_xml(Date{1e300}).has_value());
}

}  // namespace
}  // namespace zpk::plist
