/*
 * Checks the hashes of a layout and the fidelity record built on them. The canonical hash ignores
 * key order alone; the structural one, given by state_hash and dict_hash, also ignores iconModDate
 * and bundleVersion at every depth. Small layouts made by the helper vary one property at a time,
 * while the fixture files bring in larger and odder values. The later tests compare the round trip
 * flags of the record with round_trip_equal and pin which values survive which form.
 */
#include <limits>

#include <gtest/gtest.h>

#include "plist/codec.h"
#include "snapshot/fixture_file.h"
#include "snapshot/hashes.h"
#include "snapshot/layout.h"
#include "support/must.h"
#include "support/plist_values.h"

namespace zpk::snapshot {
namespace {

using plist::Array;
using plist::Date;
using plist::Dict;
using plist::Value;
using testing::dict;

// A Dock app and a page with a folder and a widget stack; a mod_date adds "iconModDate"
// and "bundleVersion" at every depth with the given date, `reversed` lists every key backwards.
Array layout(bool reversed, std::optional<double> mod_date) {
  // Takes the entries by value because it adds to them and may reverse them.
  const auto item = [&](std::vector<std::pair<const char*, Value>> entries) {
    if (mod_date) {
      entries.emplace_back("iconModDate", Date{*mod_date});
      // The version follows the date, so two layouts with different dates differ in both volatile
      // keys: 10.0 gives "10.000000" and 20.5 gives "20.500000".
      entries.emplace_back("bundleVersion", std::to_string(*mod_date));
    }
    // Reversing comes after the volatile keys were added, so they stand first in a reversed
    // dictionary and last in a plain one. Code that looks for them in one position would be found
    // out.
    if (reversed) std::reverse(entries.begin(), entries.end());
    Dict d;
    // Appends to the entry list directly, which keeps the given order.
    for (auto& [k, v] : entries) d.entries.emplace_back(k, std::move(v));
    return Value(std::move(d));
  };
  const Value app = item({{"bundleIdentifier", "com.example.a"}, {"displayName", "A"}});
  // The folder puts dictionaries two lists further down, and the stack below does the same through
  // its elements, so a walk that stops at the page level leaves volatile keys behind.
  const Value folder =
      item({{"listType", "folder"},
            {"displayName", "F"},
            {"iconLists", Array{Array{app}, Array{item({{"bundleIdentifier", "b"}})}}}});
  const Value stack = item({{"elementType", "widget"},
                            {"gridSize", "small"},
                            {"elements", Array{item({{"uniqueIdentifier", "S1"}})}}});
  // Reversal touches keys, not items: the folder is at [1][0] in either variant.
  return Array{Array{app}, Array{folder, stack}};
}

TEST(Hashes, KeyOrderNeverChangesAHash) {
  const Array a = layout(false, 1.0), b = layout(true, 1.0);
  // Makes sure the two inputs really differ, because identical() does notice key order; without
  // this the equal hashes below could prove nothing.
  EXPECT_FALSE(identical(Value(a), Value(b)));
  EXPECT_EQ(MUST(canonical_hash(Value(a))), MUST(canonical_hash(Value(b))));
  EXPECT_EQ(MUST(state_hash(a)), MUST(state_hash(b)));
  EXPECT_EQ(MUST(dict_hash(a[1])), MUST(dict_hash(b[1])));
  EXPECT_TRUE(identical(sorted_keys(Value(a)), sorted_keys(Value(b))));
}

// The third layout differs from the second in dates and in key order at once, and the structural
// hash must ignore both together.
TEST(Hashes, VolatileKeysAreDroppedAtEveryDepthOnlyFromTheStructuralForm) {
  const Array plain = layout(false, std::nullopt);
  const Array dated = layout(false, 10.0);
  const Array redated = layout(true, 20.5);
  EXPECT_EQ(MUST(state_hash(plain)), MUST(state_hash(dated)));
  EXPECT_EQ(MUST(state_hash(dated)), MUST(state_hash(redated)));
  EXPECT_NE(MUST(canonical_hash(Value(plain))), MUST(canonical_hash(Value(dated))));
  EXPECT_NE(MUST(canonical_hash(Value(dated))), MUST(canonical_hash(Value(redated))));
  // Order counts here too: the volatile keys were appended last, so dropping them must leave
  // exactly the plain layout.
  EXPECT_TRUE(identical(structural_copy(Value(dated)), Value(plain)));

  // Both records get the same raw text, so a difference between them can come only from the
  // containers.
  const Json f_plain = MUST(fidelity("x", plain));
  const Json f_dated = MUST(fidelity("x", dated));
  EXPECT_EQ(f_plain["structuralSha256"], f_dated["structuralSha256"]);
  EXPECT_EQ(f_plain["structuralSha256"], MUST(state_hash(plain)));
  EXPECT_NE(f_plain["canonicalSha256"], f_dated["canonicalSha256"]);
}

// Names are matched whole and with their case: a capital, a trailing space or a plural makes an
// ordinary key that counts in the hash.
TEST(Hashes, OnlyTheExactVolatileNamesAreDropped) {
  for (const char* key : {"IconModDate", "iconModDate ", "bundleVersions", "bundleversion"}) {
    const Value with = Array{Array{dict({{"bundleIdentifier", "a"}, {key, 1}})}, Array{}};
    const Value without = Array{Array{dict({{"bundleIdentifier", "a"}})}, Array{}};
    EXPECT_NE(MUST(state_hash(*with.as_array())), MUST(state_hash(*without.as_array()))) << key;
  }
}

// Dropping keys must not sort the rest: z stays ahead of a.
TEST(Hashes, StructuralCopyKeepsTheRemainingOrder) {
  const Value item = dict({{"z", 1}, {"iconModDate", Date{1}}, {"a", 2}, {"bundleVersion", "1"}});
  EXPECT_TRUE(identical(structural_copy(item), dict({{"z", 1}, {"a", 2}})));
  // Capitals come before small letters and a prefix before the longer name, hence Z, a, ab, b.
  EXPECT_TRUE(identical(sorted_keys(dict({{"b", 1}, {"Z", 2}, {"ab", 3}, {"a", 4}})),
                        dict({{"Z", 2}, {"a", 4}, {"ab", 3}, {"b", 1}})));
}

TEST(Hashes, DictHashIsTheCanonicalHashWithoutVolatileKeys) {
  // The layout is a temporary that ends with this statement, so the folder has to be copied out of
  // it; a reference or pointer would dangle.
  const Value folder = layout(true, 3.25)[1].as_array()->at(0);
  const Value stripped = layout(true, std::nullopt)[1].as_array()->at(0);
  EXPECT_EQ(MUST(dict_hash(folder)), MUST(canonical_hash(stripped)));
  // SHA-256 has 32 bytes, written as 64 hex digits.
  EXPECT_EQ(MUST(canonical_hash(folder)).size(), 64u);
}

// The failure must come back as an error from each function that encodes, not as the hash of a
// partial or empty output, which would make different broken layouts look equal.
TEST(Hashes, AValueThatCannotBeEncodedHasNoHash) {
  // Text that is not UTF-8 cannot be written as a binary property list.
  const Array bad{Array{dict({{"bundleIdentifier", std::string("\xff")}})}, Array{}};
  const Array other_bad{Array{dict({{"bundleIdentifier", std::string("\xfe")}})}, Array{}};
  const AppError expected("CONFLICT", "Could not encode the layout");
  EXPECT_EQ(state_hash(bad).error(), expected);
  EXPECT_EQ(canonical_hash(Value(other_bad)).error(), expected);
  EXPECT_EQ(dict_hash(bad[0]).error(), expected);
  EXPECT_EQ(fidelity("raw", bad).error(), expected);
}

// The hashes and the fidelity record are written straight from the layout; they must stay what
// the copies of their definition give: the hash of the sorted (and structural) copy, and the
// round trip of the array of all containers.
TEST(Hashes, WrittenWithoutCopiesAsFromTheCopies) {
  // Spells the definition out the slow way: sort a copy, write it as binary, hash the bytes.
  const auto hash_of_copy = [](const Value& v) {
    return sha256_hex(MUST(plist::write_binary(sorted_keys(v))));
  };
  // The two empty containers add the smallest valid layout, and the fixtures add values the helper
  // does not make.
  std::vector<Array> layouts = {layout(false, std::nullopt), layout(true, 7.25),
                                Array{Array{}, Array{}}};
  for (const char* file : {"empty.xml", "realistic.xml", "realistic.bplist", "odd.bplist"}) {
    layouts.push_back(MUST(parse_raw(fixtures::file(file))).containers);
  }
  for (const Array& containers : layouts) {
    const Value all(containers);
    const std::string canonical = hash_of_copy(all);
    const std::string structural = hash_of_copy(structural_copy(all));
    EXPECT_EQ(MUST(canonical_hash(all)), canonical);
    EXPECT_EQ(MUST(dict_hash(all)), structural);
    EXPECT_EQ(MUST(state_hash(containers)), structural);
    // Single pages are hashed as well, so the result may not depend on the value being the
    // outermost array.
    for (const Value& page : containers) {
      EXPECT_EQ(MUST(dict_hash(page)), hash_of_copy(structural_copy(page)));
      EXPECT_EQ(MUST(canonical_hash(page)), hash_of_copy(page));
    }
    const Json f = MUST(fidelity("raw", containers));
    EXPECT_EQ(f["canonicalSha256"], canonical);
    EXPECT_EQ(f["structuralSha256"], structural);
    EXPECT_EQ(f["binaryRoundTripEqual"], round_trip_equal(all, PlistForm::Binary));
    EXPECT_EQ(f["xmlRoundTripEqual"], round_trip_equal(all, PlistForm::Xml));
  }
}

TEST(Fidelity, RoundTripsOfTheContainersAreThoseOfTheirArray) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Value deep = Array{};
  // An empty array is one level, and the loop adds kMaxDepth - 2 more, giving kMaxDepth - 1. The
  // containers' own array makes it kMaxDepth in the fourth case, and the extra array in the fifth
  // goes one beyond.
  for (std::size_t i = 2; i < plist::kMaxDepth; ++i) deep = Array{std::move(deep)};
  const Array cases[] = {
      {Array{Date{0.5}}, Array{}},                    // survives only the binary form
      {Array{nan}, Array{}},                          // survives neither
      {Array{dict({{"a", 1}, {"a", 2}})}, Array{}},   // a key twice comes back once
      {deep, Array{}},                                // as deep as the writers allow
      {Array{deep}, Array{}},                         // one level deeper: no hash, no record
  };
  for (const Array& containers : cases) {
    const auto f = fidelity("raw", containers);
    // A record exists exactly when the canonical hash does; the rows without one have nothing more
    // to compare.
    ASSERT_EQ(f.has_value(), canonical_hash(Value(containers)).has_value());
    if (!f) continue;
    EXPECT_EQ((*f)["binaryRoundTripEqual"], round_trip_equal(Value(containers), PlistForm::Binary));
    EXPECT_EQ((*f)["xmlRoundTripEqual"], round_trip_equal(Value(containers), PlistForm::Xml));
  }
  // The loop compares two answers with each other and would pass if both were wrong alike, so
  // these lines fix some of the answers themselves.
  EXPECT_TRUE(fidelity("raw", cases[3]).has_value());
  EXPECT_FALSE(fidelity("raw", cases[4]).has_value());
  EXPECT_EQ(MUST(fidelity("raw", cases[0]))["binaryRoundTripEqual"], true);
  EXPECT_EQ(MUST(fidelity("raw", cases[1]))["binaryRoundTripEqual"], false);
}

TEST(Fidelity, RecordsOfTheFixtures) {
  struct Case {
    const char* file;
    const char* format;
    bool binary_round_trip;
    bool xml_round_trip;
  };
  const Case cases[] = {
      {"empty.xml", "xml", true, true},
      {"empty.bplist", "binary", true, true},
      {"realistic.xml", "xml", true, true},
      // The fraction of the camera's iconModDate does not survive the XML form.
      {"realistic.bplist", "binary", true, false},
      // NaN equals nothing, so neither round trip compares equal.
      {"odd.bplist", "binary", false, false},
  };
  for (const Case& c : cases) {
    const std::string raw = fixtures::file(c.file);
    const Layout layout = MUST(parse_raw(raw));
    const Json f = MUST(fidelity(raw, layout.containers));
    EXPECT_EQ(f["rawSha256"], sha256_hex(raw)) << c.file;
    EXPECT_EQ(f["rawFormat"], c.format) << c.file;
    EXPECT_EQ(f["binaryRoundTripEqual"], c.binary_round_trip) << c.file;
    EXPECT_EQ(f["xmlRoundTripEqual"], c.xml_round_trip) << c.file;
    EXPECT_EQ(f["structuralSha256"], MUST(state_hash(layout.containers))) << c.file;
    // Two raw members, two hashes and two round trip flags; a new member has to be checked here as
    // well.
    EXPECT_EQ(f.size(), 6u) << c.file;
  }
}

// The raw hash covers the bytes as received, while the other hashes cover the parsed values, so
// the form of the file shows only in the first.
TEST(Fidelity, SameStateInBothFormsHashesAlike) {
  const std::string xml = fixtures::file("empty.xml"), binary = fixtures::file("empty.bplist");
  const Json a = MUST(fidelity(xml, MUST(parse_raw(xml)).containers));
  const Json b = MUST(fidelity(binary, MUST(parse_raw(binary)).containers));
  EXPECT_NE(a["rawSha256"], b["rawSha256"]);
  EXPECT_EQ(a["canonicalSha256"], b["canonicalSha256"]);

  // The realistic state differs between its forms only in a fraction of an iconModDate.
  const std::string rxml = fixtures::file("realistic.xml"),
                    rbinary = fixtures::file("realistic.bplist");
  const Json c = MUST(fidelity(rxml, MUST(parse_raw(rxml)).containers));
  const Json d = MUST(fidelity(rbinary, MUST(parse_raw(rbinary)).containers));
  EXPECT_NE(c["canonicalSha256"], d["canonicalSha256"]);
  // The date is volatile, so the structural form loses the one difference there is.
  EXPECT_EQ(c["structuralSha256"], d["structuralSha256"]);
}

// The format is read from the start of the raw text alone, without parsing it. Whatever lacks the
// marker is called "xml", even the ASCII form.
TEST(Fidelity, RawFormatNeedsAllSixMarkerBytes) {
  const Array containers{Array{}, Array{}};
  EXPECT_EQ(MUST(fidelity("bplist", containers))["rawFormat"], "binary");
  EXPECT_EQ(MUST(fidelity("bplis", containers))["rawFormat"], "xml");
  EXPECT_EQ(MUST(fidelity("( (), () )", containers))["rawFormat"], "xml");
}

TEST(RoundTripEqual, ByForm) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Value value;
    bool binary, xml;
  };
  // The XML form loses fractions of a second, NUL characters and lone surrogates, while the binary
  // form keeps them. A value that cannot be written at all, such as the byte 0xff, counts as not
  // equal instead of giving an error. The string with the NUL needs its length of 3, or it would
  // end after the "a".
  const Case cases[] = {
      {"plain layout", Value(layout(true, 5.0)), true, true},
      {"fractional date", Array{Date{0.5}}, true, false},
      {"NaN", Array{nan}, false, false},
      {"NUL in a string", Array{std::string("a\0b", 3)}, true, false},
      {"lone surrogate", Array{"\xed\xa0\x80"}, true, false},
      {"text that is not UTF-8", Array{"\xff"}, false, false},
      {"uid", Array{plist::Uid{9}}, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(round_trip_equal(c.value, PlistForm::Binary), c.binary) << c.name;
    EXPECT_EQ(round_trip_equal(c.value, PlistForm::Xml), c.xml) << c.name;
  }
}

}  // namespace
}  // namespace zpk::snapshot
