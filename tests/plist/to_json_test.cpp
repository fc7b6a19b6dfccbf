/*
 * Checks plist_to_json by comparing its compact dump with exact text. Kinds without a JSON
 * counterpart turn into null instead of failing, so the conversion loses information and can't be
 * undone.
 */
#include <limits>

#include <gtest/gtest.h>

#include "plist/to_json.h"
#include "support/plist_values.h"

namespace zpk::plist {
namespace {

using testing::dict;

TEST(PlistToJson, ConvertsEachKind) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Value value;
    const char* json;
  };
  // Members are ordered by byte, which puts "B" (42 hex) before "a" (61 hex) whatever the source
  // order was. Numbers that aren't finite become null too, as JSON has no notation for them.
  const Case cases[] = {
      {"dictionary members in byte order", dict({{"b", 1}, {"a", 2}, {"B", 3}}),
       R"({"B":3,"a":2,"b":1})"},
      {"empty dictionary", Dict{}, "{}"},
      {"array in order", Array{true, false, "s", 1.5}, R"([true,false,"s",1.5])"},
      {"2^63 as unsigned", Integer::of_unsigned(std::uint64_t{1} << 63), "9223372036854775808"},
      {"-1", -1, "-1"},
      {"NaN", nan, "null"},
      {"infinity", -inf, "null"},
      {"data", Data{"x"}, "null"},
      {"date", Date{1.0}, "null"},
      {"uid", Uid{1}, "null"},
      {"NUL kept in a string", std::string("a\0b", 3), R"("a\u0000b")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dump_compact(plist_to_json(c.value)), c.json) << c.name;
  }
  // Looks at the stored number type, which the dumped text doesn't show.
  EXPECT_TRUE(plist_to_json(Integer::of_unsigned(std::uint64_t{1} << 63)).is_number_unsigned());
}

}  // namespace
}  // namespace zpk::plist
