/*
 * Covers the value types below the codecs: editing a Dict, the single form of an Integer, and the
 * two comparisons. values_equal compares by meaning, while identical also demands the same key
 * order and accepts a NaN with the same bits.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "plist/value.h"
#include "support/plist_values.h"

namespace zpk::plist {
namespace {

using testing::dict;

// Removal fills the gap with the last entry instead of shifting the rest: a, b, c, d without a
// becomes d, b, c. Code that needs the key order kept must not rely on remove for it. A second
// removal of the same key reports false and changes nothing.
TEST(Dict, SetReplacesInPlaceAndRemoveMovesLastIntoGap) {
  Dict d = dict({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}});
  d.set("b", "two");
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d.entries[1].first, "b");
  EXPECT_EQ(*d.entries[1].second.as_string(), "two");
  EXPECT_TRUE(d.remove("a"));
  EXPECT_FALSE(d.remove("a"));
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d.entries[0].first, "d");
  EXPECT_EQ(d.entries[1].first, "b");
  EXPECT_EQ(d.entries[2].first, "c");
}

// is_unsigned is set only when the number is too large for a signed one, so 5 compares equal
// however it was made. -1 and 2^64 - 1 have the same bits and differ by that flag alone.
TEST(Integer, OneRepresentationPerNumber) {
  EXPECT_EQ(Integer::of_unsigned(5), Integer::of(5));
  EXPECT_TRUE(Integer::of_unsigned(1ull << 63).is_unsigned);
  EXPECT_FALSE(Integer::of(-1).as_unsigned().has_value());
  EXPECT_EQ(*Integer::of(-1).as_signed(), -1);
  EXPECT_FALSE(Integer::of_unsigned(~0ull).as_signed().has_value());
  EXPECT_NE(Integer::of(-1), Integer::of_unsigned(~0ull));
}

TEST(ValuesEqual, Table) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Value a, b;
    bool equal;
  };
  // Dates less than a microsecond apart are equal, and a full microsecond makes them differ.
  // Different kinds are never equal here, even Date{1.0} and 1.0.
  const Case cases[] = {
      {"keys in another order", dict({{"a", 1}, {"b", 2}}), dict({{"b", 2}, {"a", 1}}), true},
      {"array order matters", Array{1, 2}, Array{2, 1}, false},
      {"zero signs", 0.0, -0.0, true},
      {"NaN equals nothing", nan, nan, false},
      {"dates 0.9us apart", Date{100.0}, Date{100.0000009}, true},
      {"dates 1us apart", Date{100.0}, Date{100.000001}, false},
      {"date and real", Date{1.0}, 1.0, false},
      {"string and integer", "1", 1, false},
      {"NUL inside string", std::string("a\0b", 3), std::string("a\0c", 3), false},
      {"data", Data{"xy"}, Data{"xy"}, true},
      {"uid", Uid{3}, Uid{4}, false},
      {"extra key", dict({{"a", 1}}), dict({{"a", 1}, {"b", 1}}), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(values_equal(c.a, c.b), c.equal) << c.name;
    // The comparison must be symmetric. The extra-key case depends on this, as a check of just the
    // left side's keys would miss "b".
    EXPECT_EQ(values_equal(c.b, c.a), c.equal) << c.name << " (swapped)";
  }
}

TEST(Identical, KeyOrderAndNaNBits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(identical(dict({{"a", 1}, {"b", 2}}), dict({{"b", 2}, {"a", 1}})));
  EXPECT_TRUE(identical(Value(nan), Value(nan)));
}

}  // namespace
}  // namespace zpk::plist
