/*
 * Checks how a raw icon state is parsed into containers and how the items in them are read. The
 * first tests feed parse_raw with broken, minimal and fixture input in XML, binary and ASCII form.
 * The others are tables over hand-made dictionaries for the item rules: what kind an item is, what
 * identifies it, which app a widget belongs to and how many cells it covers. These rules treat a
 * key that is present and a key whose value is set as different things, so many rows use empty
 * values.
 */
#include <limits>

#include <gtest/gtest.h>

#include "plist/codec.h"
#include "snapshot/fixture_file.h"
#include "snapshot/layout.h"
#include "support/must.h"
#include "support/plist_values.h"

namespace zpk::snapshot {
namespace {

using plist::Array;
using plist::Data;
using plist::Date;
using plist::Dict;
using plist::Integer;
using plist::Uid;
using plist::Value;
using testing::bplist;
using testing::dict;

// Wraps a fragment as a complete property list, so a row needs to show just the part that matters.
std::string xml(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + std::string(body) +
         "</plist>";
}

// Every failure has the code INCOMPLETE_READ, and the message alone tells the step: no bytes, no
// property list, a dictionary, fewer than two containers, or a container that is not a list. A
// string and a dictionary as two elements pass the count and fail on their type, whereas a lone
// array fails the count. Two empty arrays are enough for a valid layout.
TEST(ParseRaw, FailureLadder) {
  struct Case {
    const char* name;
    Bytes raw;
    const char* message;  // null: a valid layout
  };
  const Case cases[] = {
      {"empty input", "", "SpringBoard returned an empty response"},
      {"not a property list", "{", "Icon state is not a valid plist"},
      {"truncated binary", "bplist00\x01", "Icon state is not a valid plist"},
      {"binary that references itself", bplist({testing::bytes_of({0xa1, 0})}),
       "Icon state is not a valid plist"},
      {"empty array", xml("<array/>"), "Icon state has no Dock and page structure"},
      {"one array", xml("<array><array/></array>"), "Icon state has no Dock and page structure"},
      {"top-level string", xml("<string>x</string>"), "Icon state has no Dock and page structure"},
      {"top-level integer", xml("<integer>1</integer>"),
       "Icon state has no Dock and page structure"},
      {"top-level dictionary", xml("<dict/>"),
       "SpringBoard returned a dictionary instead of a layout"},
      {"two arrays then a string", xml("<array><array/><array/><string>x</string></array>"),
       "A top-level container is not a list"},
      {"a string before arrays", xml("<array><string>x</string><dict/></array>"),
       "A top-level container is not a list"},
      {"two empty arrays", xml("<array><array/><array/></array>"), nullptr},
      {"ASCII form", "( (), ( x ) )", nullptr},
  };
  for (const Case& c : cases) {
    const auto layout = parse_raw(c.raw);
    if (!c.message) {
      EXPECT_TRUE(layout.has_value()) << c.name;
      continue;
    }
    // Ends the test before error() is read from a layout that parsed after all.
    ASSERT_FALSE(layout.has_value()) << c.name;
    EXPECT_EQ(layout.error(), AppError("INCOMPLETE_READ", c.message)) << c.name;
  }
}

TEST(ParseRaw, XmlAndBinaryFormsGiveTheSameLayout) {
  EXPECT_TRUE(identical(Value(MUST(parse_raw(fixtures::file("empty.xml"))).containers),
                        Value(MUST(parse_raw(fixtures::file("empty.bplist"))).containers)));
  // The XML form carries whole seconds only; apart from the 0.25 s of the camera's iconModDate
  // both forms give the same values with the same key order in every dictionary.
  const Layout from_xml = MUST(parse_raw(fixtures::file("realistic.xml")));
  // Not const, because the camera's date is adjusted below before the comparison.
  Layout from_binary = MUST(parse_raw(fixtures::file("realistic.bplist")));
  Dict& camera = *from_binary.containers.at(1).as_array()->at(5).as_dict();
  // Guards the fixed position: if the fixture's items move, the test stops here instead of
  // shifting the date of some other app.
  ASSERT_EQ(*camera.find("bundleIdentifier")->as_string(), "com.apple.camera");
  // A quarter is exact in binary floating point, so the subtraction gives the whole second of the
  // XML form without a rounding error.
  camera.set("iconModDate", Date{camera.find("iconModDate")->as_date()->seconds - 0.25});
  EXPECT_TRUE(identical(Value(from_xml.containers), Value(from_binary.containers)));
}

// Items that are not dictionaries have to stay in their places. Dropping them would shift the
// positions of the items behind them.
TEST(ParseRaw, KeepsNonDictionaryElementsAndExtremeValues) {
  const Layout odd = MUST(parse_raw(fixtures::file("odd.bplist")));
  const Array& dock = *odd.containers[0].as_array();
  ASSERT_EQ(dock.size(), 3u);
  EXPECT_TRUE(identical(dock[0], Value("a string element")));
  EXPECT_TRUE(identical(dock[1], Value(42)));
  EXPECT_TRUE(identical(dock[2], Value(Uid{7})));
  const Dict& extremes = *odd.containers[1].as_array()->at(4).as_dict();
  // 2^63 is one more than the largest signed 64-bit integer, so it must come through as unsigned
  // and not turn negative.
  EXPECT_EQ(*extremes.find("big")->as_integer(), Integer::of_unsigned(std::uint64_t{1} << 63));
  EXPECT_EQ(*extremes.find("minusOne")->as_integer(), Integer::of(-1));
  // NaN is unequal to itself, so a plain comparison could not confirm it.
  EXPECT_TRUE(std::isnan(*extremes.find("ratio")->as_real()));
  // The length is given because the text has a NUL in the middle; without it the expected string
  // would be "a".
  EXPECT_EQ(*extremes.find("label")->as_string(), std::string("a\0b", 3));
}

// Together with the outer list the text nests kMaxDepth + 1 levels. It is otherwise well formed
// and has two containers, so the depth is the sole reason to refuse it, and the refusal must look
// like that of other invalid input.
TEST(ParseRaw, DeepNestingIsRefusedNotACrash) {
  std::string deep = "( (), ";
  for (std::size_t i = 0; i < plist::kMaxDepth; ++i) deep += '(';
  for (std::size_t i = 0; i < plist::kMaxDepth; ++i) deep += ')';
  deep += " )";
  EXPECT_EQ(parse_raw(deep).error().message, "Icon state is not a valid plist");
}

// Unset means an empty string, array, data or dictionary, false, or a number equal to zero, which
// includes -0.0. Length decides for data, so a single zero byte is set. NaN is set because it does
// not equal zero, and dates and uids are set even when they hold 0.
TEST(IsSet, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Value value;
    bool set;
  };
  const Case cases[] = {
      {"", false},      {"x", true},
      {Array{}, false}, {Array{0}, true},
      {Data{}, false},  {Data{std::string(1, '\0')}, true},
      {Dict{}, false},  {dict({{"a", 0}}), true},
      {false, false},   {true, true},
      {0, false},       {-1, true},
      {0.0, false},     {-0.0, false},
      {nan, true},      {Date{0}, true},
      {Uid{0}, true},
  };
  for (const Case& c : cases) {
    // The XML text names the failing row; it is built only when the check fails.
    EXPECT_EQ(is_set(c.value), c.set) << MUST(plist::write_xml(c.value));
  }
}

// The rows with two competing keys fix the order. An exact listType of "folder" wins over a
// bundleIdentifier, widget keys win over iconLists, and a web clip URL wins over a
// bundleIdentifier. An elementType other than "widget" gives Unknown even beside a
// bundleIdentifier. For iconLists, gridSize, widgetIdentifier and the two app identifiers,
// presence is enough: the value may be empty or of an odd type.
TEST(ClassifyDict, RulesInOrder) {
  struct Case {
    const char* name;
    Dict item;
    ItemKind kind;
  };
  const Case cases[] = {
      {"listType folder with a bundle", dict({{"listType", "folder"}, {"bundleIdentifier", "a"}}),
       ItemKind::Folder},
      {"only an empty iconLists", dict({{"iconLists", Array{}}}), ItemKind::Folder},
      {"iconLists of any type", dict({{"iconLists", 3}}), ItemKind::Folder},
      {"iconLists with a bundle", dict({{"iconLists", Array{Array{}}}, {"bundleIdentifier", "a"}}),
       ItemKind::WebClip},
      {"iconLists with a gridSize", dict({{"iconLists", Array{}}, {"gridSize", "small"}}),
       ItemKind::Widget},
      {"listType in another case", dict({{"listType", "Folder"}, {"bundleIdentifier", "a"}}),
       ItemKind::App},
      {"widget element with a bundle", dict({{"elementType", "widget"}, {"bundleIdentifier", "a"}}),
       ItemKind::Widget},
      {"gridSize alone", dict({{"gridSize", 1}}), ItemKind::Widget},
      {"widgetIdentifier alone", dict({{"widgetIdentifier", ""}}), ItemKind::Widget},
      {"other elementType", dict({{"elementType", "appClip"}, {"bundleIdentifier", "a"}}),
       ItemKind::Unknown},
      {"web clip URL", dict({{"webClipURL", "https://x"}, {"bundleIdentifier", "a"}}),
       ItemKind::WebClip},
      {"web clip identifier", dict({{"webClipIdentifier", "W"}}), ItemKind::WebClip},
      {"empty bundleIdentifier", dict({{"bundleIdentifier", ""}}), ItemKind::App},
      {"displayIdentifier", dict({{"displayIdentifier", 5}}), ItemKind::App},
      {"nothing known", dict({{"displayName", "x"}}), ItemKind::Unknown},
      {"empty", Dict{}, ItemKind::Unknown},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(classify_dict(c.item), c.kind) << c.name;
    // is_folder has to agree with the full classification on every row, also where iconLists is
    // present but another key decides.
    EXPECT_EQ(is_folder(c.item), c.kind == ItemKind::Folder) << c.name;
  }
  // An item that is no dictionary has a kind too, so callers can classify whatever a container
  // holds.
  EXPECT_EQ(classify(Value("x")), ItemKind::Unknown);
  EXPECT_EQ(kind_text(ItemKind::WebClip), "webclip");
}

// The two keys are judged differently: bundleIdentifier must be set, so "" and 0 fall through, but
// displayIdentifier needs only to be present, so an empty one is still the answer. The value comes
// back with its own type, as the integer rows show.
TEST(Ident, BundleIdentifierWhenSetElseDisplayIdentifier) {
  struct Case {
    const char* name;
    Dict item;
    std::optional<Value> expected;
  };
  const Case cases[] = {
      {"both set", dict({{"displayIdentifier", "d"}, {"bundleIdentifier", "b"}}), Value("b")},
      {"empty bundle, display", dict({{"bundleIdentifier", ""}, {"displayIdentifier", "d"}}),
       Value("d")},
      {"only an empty bundle", dict({{"bundleIdentifier", ""}}), std::nullopt},
      {"only an empty display", dict({{"displayIdentifier", ""}}), Value("")},
      {"integer bundle", dict({{"bundleIdentifier", 5}}), Value(5)},
      {"zero bundle, integer display", dict({{"bundleIdentifier", 0}, {"displayIdentifier", 1}}),
       Value(1)},
      {"neither", dict({{"displayName", "x"}}), std::nullopt},
  };
  for (const Case& c : cases) {
    const Value* got = ident(c.item);
    // Compares presence first, so a missing identifier fails here and is not dereferenced below.
    ASSERT_EQ(got != nullptr, c.expected.has_value()) << c.name;
    if (got) {
      EXPECT_TRUE(identical(*got, *c.expected)) << c.name;
    }
  }
}

// Three steps: the item's own containerBundleIdentifier if set, then the element whose
// uniqueIdentifier equals the selection, then the first element that is a dictionary. With
// elements S1 and S2, selecting S2 gives "two", and selecting S9 matches nothing and gives "one".
TEST(WidgetApp, OwnKeyThenSelectedElementThenFirst) {
  const Value e1 = dict({{"uniqueIdentifier", "S1"}, {"containerBundleIdentifier", "one"}});
  const Value e2 = dict({{"uniqueIdentifier", "S2"}, {"containerBundleIdentifier", "two"}});
  // Its identifier is the integer 2, which the string "2" must not match: types count in the
  // comparison.
  const Value numbered = dict({{"uniqueIdentifier", 2}, {"containerBundleIdentifier", "num"}});
  // Once this element is chosen the search is over: its empty app gives none, although the next
  // element has one.
  const Value empty_app = dict({{"uniqueIdentifier", "S3"}, {"containerBundleIdentifier", ""}});
  struct Case {
    const char* name;
    Dict item;
    const char* expected;  // null: none
  };
  const Case cases[] = {
      {"selected second element",
       dict({{"elements", Array{e1, e2}}, {"userSelectedElementIdentifier", "S2"}}), "two"},
      {"selection matching nothing",
       dict({{"elements", Array{e1, e2}}, {"userSelectedElementIdentifier", "S9"}}), "one"},
      {"no selection", dict({{"elements", Array{"skip", e2, e1}}}), "two"},
      {"string never equals an integer",
       dict({{"elements", Array{e1, numbered}}, {"userSelectedElementIdentifier", "2"}}), "one"},
      {"integer selection",
       dict({{"elements", Array{e1, numbered}}, {"userSelectedElementIdentifier", 2}}), "num"},
      {"chosen element without an app",
       dict({{"elements", Array{empty_app, e1}}, {"userSelectedElementIdentifier", "S3"}}),
       nullptr},
      {"own key wins", dict({{"elements", Array{e1}}, {"containerBundleIdentifier", "own"}}),
       "own"},
      {"empty own key falls through",
       dict({{"elements", Array{e1}}, {"containerBundleIdentifier", ""}}), "one"},
      {"elements not an array", dict({{"elements", "x"}}), nullptr},
      {"no element dictionaries", dict({{"elements", Array{1, "x"}}}), nullptr},
      {"nothing", Dict{}, nullptr},
  };
  for (const Case& c : cases) {
    const Value* got = widget_app(c.item);
    ASSERT_EQ(got != nullptr, c.expected != nullptr) << c.name;
    if (got) {
      EXPECT_EQ(*got->as_string(), c.expected) << c.name;
    }
  }
}

// Kind alone does not decide. A gridSize counts for widgets and for items with an elementType:
// "small" gives {2, 2}, "medium" {4, 2}, and a missing, misspelt or non-string size the largest,
// {4, 4}. A folder with just a gridSize stays {1, 1}, but an elementType makes the same kind of
// item {4, 4}. Apps, web clips and items that are not dictionaries take one cell.
TEST(CellSpan, ByKindAndGridSize) {
  struct Case {
    const char* name;
    Value item;
    Span span;
  };
  const Case cases[] = {
      {"not a dictionary", "x", {1, 1}},
      {"folder with a gridSize", dict({{"listType", "folder"}, {"gridSize", "small"}}), {1, 1}},
      {"app", dict({{"bundleIdentifier", "a"}}), {1, 1}},
      {"small widget", dict({{"elementType", "widget"}, {"gridSize", "small"}}), {2, 2}},
      {"medium widget", dict({{"gridSize", "medium"}}), {4, 2}},
      {"Small in another case", dict({{"gridSize", "Small"}}), {4, 4}},
      {"large widget", dict({{"gridSize", "large"}}), {4, 4}},
      {"widget without gridSize", dict({{"widgetIdentifier", "w"}}), {4, 4}},
      {"gridSize not a string", dict({{"gridSize", 2}}), {4, 4}},
      {"unknown with an elementType",
       dict({{"elementType", "other"}, {"gridSize", "small"}}),
       {2, 2}},
      {"unknown with an elementType, no size", dict({{"elementType", "other"}}), {4, 4}},
      {"folder with an elementType", dict({{"listType", "folder"}, {"elementType", "x"}}), {4, 4}},
      {"web clip", dict({{"webClipURL", "u"}}), {1, 1}},
  };
  for (const Case& c : cases) {
    const Span s = cell_span(c.item);
    EXPECT_EQ(s, c.span) << c.name << ": " << s.columns << "x" << s.rows;
  }
}

}  // namespace
}  // namespace zpk::snapshot
