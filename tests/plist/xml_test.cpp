/*
 * Exercises read_xml and write_xml, and checks the two readers behind read_xml against each other.
 * Reading and writing come first: accepted values, refused documents, the exact output and what is
 * lost in it. The later tests call read_xml_direct and read_xml_with_expat on the same text; the
 * direct reader may decline a document, but whatever it accepts must match expat's result.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "plist/codec.h"
#include "plist/codec_support.h"
#include "support/must.h"
#include "support/plist_values.h"

namespace zpk::plist {
namespace {

using testing::dict;

// The writer's output is compared with this prolog byte for byte, so its line breaks and spacing
// count.
constexpr const char* kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// Puts a body inside the standard prolog and plist element. The body starts in the first column,
// as the top value isn't indented.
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
  // White space around base64 text is ignored, and AP8= decodes to 00 ff. The date lies 1 minute
  // 40 seconds after the start of 2001, hence 100. A dictionary whose one key is CF$UID with an
  // integer is read as a Uid, not as a Dict.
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

// Seconds count from the start of 2001 in UTC and are negative before it. Parts left out take
// their lowest value, so "2023Z" is January 1, 2023: 22 years with 5 leap days are 8035 days, and
// times 86400 that is 694224000.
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
    // Guards the dereference below in case the element was read as another kind.
    ASSERT_NE(v.as_date(), nullptr) << c.text;
    EXPECT_DOUBLE_EQ(v.as_date()->seconds, c.seconds) << c.text;
  }
}

TEST(XmlPlist, RefusesMalformedAndUnsafeDocuments) {
  struct Case {
    const char* name;
    std::string text;
  };
  // A document type with an entity declaration is refused even if the entity is short and
  // internal. The two large integers are 2^64 and -2^63 - 1, each one step beyond what the reader
  // accepts. Dates are checked against the calendar, so February 30 fails instead of rolling over
  // into March.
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

// Keys keep their order, b before a, and empty containers are written as a single tag. The 0.75 in
// the date is lost because dates are written in whole seconds, and the Uid takes the form of a
// dictionary with CF$UID.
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
  // XML turns a bare carriage return into a newline, so the one in this text survives only if the
  // writer emits it as a reference. "]]>" may not stand in text as it is, and "&amp;" must come
  // back as those five characters. 0.1 needs enough digits to give the same double again.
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
  // A lone surrogate becomes one replacement character, not one for each of its three bytes.
  // Fractions are rounded down rather than toward zero, so -0.5 becomes -1.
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
  // NaN is unequal to itself, and the bits of the one read back aren't promised, so isnan is the
  // test.
  EXPECT_TRUE(std::isnan(*MUST(read_xml(MUST(write_xml(nan)))).as_real()));
  // A date this far away has no calendar form, and the write fails instead of putting in a
  // substitute.
  EXPECT_FALSE(write_xml(Date{1e300}).has_value());
}

// read_xml reads a document directly or, when the direct reader declines it, through expat. The
// direct reader must never accept what expat refuses, nor read a value that expat reads
// otherwise.
void expect_direct_agrees_with_expat(std::string_view text, const std::string& what) {
  const std::optional<Value> direct = detail::read_xml_direct(text);
  // Declining is always allowed, so this helper says nothing about whether the direct reader took
  // the text. Tests that need that must check it themselves.
  if (!direct) return;
  const auto expat = detail::read_xml_with_expat(text);
  // A failed assertion leaves just this helper, so the caller's loop goes on and reports further
  // disagreements.
  ASSERT_TRUE(expat.has_value()) << what << ": the direct reader accepts what expat refuses ("
                                 << expat.error().detail << ")";
  EXPECT_TRUE(identical(*direct, *expat)) << what << ": the readers disagree";
}

// Every kind of element, references, text beyond ASCII, empty forms, a uid and a repeated key.
const std::string kEveryKind = doc(R"(<dict>
	<key>name</key>
	<string>Caf&#xe9; &amp; &lt;b&gt; &quot;q&quot; &apos;&#65;&#x1F600; )"
                                   "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"
                                   R"(</string>
	<key>n</key>
	<integer>-42</integer>
	<key>r</key>
	<real>2.5</real>
	<key>d</key>
	<date>2024-05-01T10:00:00Z</date>
	<key>b</key>
	<data>
	iVBORw0K
	</data>
	<key>t</key>
	<true/>
	<key>f</key>
	<false/>
	<key>e</key>
	<string/>
	<key></key>
	<array/>
	<key>u</key>
	<dict>
		<key>CF$UID</key>
		<integer>7</integer>
	</dict>
	<key>n</key>
	<array>
		<dict/>
		<array><string>x</string></array>
	</array>
</dict>)");

// read_xml would hide a direct reader that declines everything, since expat would answer in its
// place. This test therefore calls the direct reader itself. The forms include a bare value with
// no plist element around it.
TEST(XmlPlist, TakesWhatWritersProduceDirectly) {
  const Value v = dict({{"a", Array{1, "x<y", true, Data{"hi"}, Date{0}}}, {"b", Uid{3}}});
  const std::string cases[] = {
      kEveryKind,
      MUST(write_xml(v)),
      "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><array/></plist>",
      "<plist><true/></plist>",
      "<dict><key>a</key><integer>1</integer></dict>",
  };
  for (const std::string& text : cases) {
    const std::optional<Value> direct = detail::read_xml_direct(text);
    ASSERT_TRUE(direct.has_value()) << text;
    EXPECT_TRUE(identical(*direct, MUST(detail::read_xml_with_expat(text)))) << text;
  }
  const Value every = MUST(read_xml(kEveryKind));
  // The repeated "n" keeps its first place and takes the last value.
  EXPECT_EQ(testing::keys_of(*every.as_dict()),
            (std::vector<std::string>{"name", "n", "r", "d", "b", "t", "f", "e", "", "u"}));
  EXPECT_TRUE(every.as_dict()->find("n")->is_array());
  // The expected text mixes references and raw bytes: &#xe9; and the literal c3 a9 both end up as
  // the same two bytes.
  EXPECT_EQ(*every.as_dict()->find("name")->as_string(),
            "Caf\xc3\xa9 & <b> \"q\" 'A\xf0\x9f\x98\x80 caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80");
}

// The refusal matters as much as the value. Text with \r\n or \r, for example, needs its line ends
// turned into \n, and the direct reader leaves that to expat instead of returning the raw bytes. A
// change that widens the direct reader has to move cases from here to the test above.
TEST(XmlPlist, LeavesToExpatWhatTheDirectReaderDoesNotTake) {
  // Each is valid XML that the direct reader declines; read_xml gives expat's value.
  const std::string cases[] = {
      "\xef\xbb\xbf<plist><true/></plist>",
      doc("<!-- a comment --><true/>"),
      doc("<string><![CDATA[a<b]]></string>"),
      doc("<string>a\r\nb\rc</string>"),
      doc("<string>a > b</string>"),
      doc("<string >a</string>"),
      "<?xml version=\"1.0\" standalone=\"yes\"?><plist><true/></plist>",
      "<!DOCTYPE plist><plist version=\"1.0\"><true/></plist>",
      "<plist version=\"1.0\" ><true/></plist>",
      "<plist><true/></plist><!-- after -->",
      "<plist><true/></plist><?pi after?>",
      "<plist>\r\n<true/></plist>",
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(detail::read_xml_direct(text).has_value()) << text;
    const auto expat = detail::read_xml_with_expat(text);
    ASSERT_TRUE(expat.has_value()) << text << ": " << expat.error().detail;
    EXPECT_TRUE(identical(MUST(read_xml(text)), *expat)) << text;
  }
}

TEST(XmlPlist, DirectReaderAgreesWithExpatOnEdgesOfTheForm) {
  // No verdict is listed, since agreement is the whole requirement. The references surround the
  // limits of XML characters: D7FF and E000 enclose the surrogates, and 10FFFF is the last code
  // point. The bytes c0 af and e0 80 af are overlong forms of "/", ed a0 80 is a surrogate, and f4
  // 90 80 80 is 110000. The length 18 in one case keeps the NUL inside the string.
  const std::string cases[] = {
      doc("<string>&#0;</string>"),
      doc("<string>&#1;</string>"),
      doc("<string>&#9;&#10;&#13;</string>"),
      doc("<string>&#xD7FF;&#xD800;</string>"),
      doc("<string>&#xDFFF;</string>"),
      doc("<string>&#xE000;</string>"),
      doc("<string>&#xFFFD;&#xFFFE;</string>"),
      doc("<string>&#xFFFF;</string>"),
      doc("<string>&#x10FFFF;</string>"),
      doc("<string>&#x110000;</string>"),
      doc("<string>&#99999999999999999999;</string>"),
      doc("<string>&#x0000000041;</string>"),
      doc("<string>&#X41;</string>"),
      doc("<string>&#;</string>"),
      doc("<string>&#x;</string>"),
      doc("<string>&#65</string>"),
      doc("<string>&nbsp;</string>"),
      doc("<string>&amp</string>"),
      doc("<string>&</string>"),
      doc("<string>]]&gt;</string>"),
      doc("<string>a]]>b</string>"),
      doc("<string>a>b</string>"),
      doc("<string>a\x7f</string>"),
      doc("<string>\x01</string>"),
      doc(std::string("<string>\0</string>", 18)),
      doc("<string>\xc0\xaf</string>"),
      doc("<string>\xe0\x80\xaf</string>"),
      doc("<string>\xed\xa0\x80</string>"),
      doc("<string>\xef\xbf\xbe</string>"),
      doc("<string>\xef\xbf\xbf</string>"),
      doc("<string>\xf4\x90\x80\x80</string>"),
      doc("<string>\xf0\x9f\x98</string>"),
      doc("<string>\xc3</string>"),
      doc("<string>\xff</string>"),
      doc("<string>\xef\xbf\xbd</string>"),
      doc("<string>\xc2\x85</string>"),
      doc("<string>a</string"),
      doc("<string>a</strin>"),
      doc("<string>a</string>x"),
      doc("<integer>12a</integer>"),
      doc("<integer/>"),
      doc("<real>-inf</real>"),
      doc("<date>2001-02-30T00:00:00Z</date>"),
      doc("<data>A*==</data>"),
      doc("<set/>"),
      doc("<array><key>a</key></array>"),
      doc("<dict><key>a</key></dict>"),
      doc("<dict><string>a</string></dict>"),
      doc("<dict><key>a</key><key>b</key><true/></dict>"),
      doc("<dict><key>a</key>x<true/></dict>"),
      doc("<array>x</array>"),
      doc("<true/><false/>"),
      doc(""),
      doc("<plist><true/></plist>"),
      doc("<dict><key>CF$UID</key><integer>-1</integer></dict>"),
      doc("<dict><key>CF$UID</key><string>1</string></dict>"),
      "",
      "<",
      "<plist>",
      "<plist></plist>",
      "<plist><true/>",
      "<plist><true/></plist></plist>",
      " <?xml version=\"1.0\"?><plist/>",
      "<plist><true/></plist>\0",
      "<true/>",
      "<key>a</key>",
      "<array></array >",
  };
  for (const std::string& text : cases) expect_direct_agrees_with_expat(text, text);
}

TEST(XmlPlist, DirectReaderAgreesWithExpatOnEveryOneByteChange) {
  // Each byte of a small document replaced by bytes that matter to XML, removed, or doubled.
  const std::string base =
      doc("<dict><key>a&amp;</key><array><string>x&#xe9;\xc3\xa9</string><integer>1</integer>"
          "<true/><data>AP8=</data><date>2001-01-01T00:00:00Z</date><dict/></array></dict>");
  // If the direct reader declined even the unchanged document, the comparisons below could pass
  // without comparing anything.
  ASSERT_TRUE(detail::read_xml_direct(base).has_value());
  using namespace std::string_literals;
  // The s suffix makes a std::string of the full length; as a plain literal the list would end at
  // the NUL. The literal is split after \xff because the a that follows is a hex digit.
  const std::string bytes =
      "<>/&;#x!?[]\"= \t\r\n\0\x01\x7f\x80\xbf\xc3\xef\xff"
      "aAZ9-"s;
  for (std::size_t i = 0; i < base.size(); ++i) {
    for (const char b : bytes) {
      std::string changed = base;
      changed[i] = b;
      expect_direct_agrees_with_expat(changed, "byte " + std::to_string(i) + " made " +
                                                   std::to_string(static_cast<unsigned char>(b)));
    }
    // For the last byte, substr(i + 1) starts exactly at the end, which is allowed and gives an
    // empty string.
    expect_direct_agrees_with_expat(base.substr(0, i) + base.substr(i + 1),
                                    "byte " + std::to_string(i) + " removed");
    expect_direct_agrees_with_expat(base.substr(0, i) + base[i] + base.substr(i),
                                    "byte " + std::to_string(i) + " doubled");
    // The first i bytes are kept, which runs from the empty document to one that lacks just its
    // last byte.
    expect_direct_agrees_with_expat(base.substr(0, i), "cut at " + std::to_string(i));
  }
}

TEST(XmlPlist, DirectReaderKeepsTheLimits) {
  std::string deep;
  for (std::size_t i = 0; i < kMaxDepth + 1; ++i) deep += "<array>";
  for (std::size_t i = 0; i < kMaxDepth + 1; ++i) deep += "</array>";
  // A document declined by the direct reader goes on to expat, so this refusal needs the depth
  // limit in both readers. A limit in the direct reader alone would just hand the document over.
  EXPECT_FALSE(read_xml(deep).has_value());
  std::string at_limit;
  for (std::size_t i = 0; i < kMaxDepth; ++i) at_limit += "<array>";
  for (std::size_t i = 0; i < kMaxDepth; ++i) at_limit += "</array>";
  // The limit itself is still allowed. Asking the direct reader here shows that it doesn't stop
  // one level early, which read_xml would conceal by using expat.
  EXPECT_TRUE(detail::read_xml_direct(at_limit).has_value());
  expect_direct_agrees_with_expat(at_limit, "nesting at the limit");
}

}  // namespace
}  // namespace zpk::plist
