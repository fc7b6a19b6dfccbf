/*
 * Checks by tables which texts parse as a semantic version and how two parsed versions are
 * ordered.
 */
#include "update/semver.h"

#include <gtest/gtest.h>

namespace zpk::update {
namespace {

// Numbers may not have leading zeros, in the three main parts or in a numeric pre-release part
// such as "01". Nothing around the version is skipped, be it a space or a "v".
TEST(ParseVersion, AcceptsWholeSemanticVersionsOnly) {
  const struct {
    const char* text;
    bool valid;
  } cases[] = {
      {"0.1.9", true},          {"10.20.30", true},         {"1.0.0-alpha", true},
      {"1.0.0-alpha.1", true},  {"1.0.0-0.3.7", true},      {"1.0.0-x-y.z--", true},
      {"1.0.0+build.7", true},  {"1.0.0-rc.1+sha.5114f85", true},
      {"", false},              {"1", false},               {"1.0", false},
      {"1.0.0.0", false},       {"v1.0.0", false},          {" 1.0.0", false},
      {"1.0.0 ", false},        {"01.0.0", false},          {"1.00.0", false},
      {"1.0.0-", false},        {"1.0.0-01", false},        {"1.0.0-a..b", false},
      {"1.0.0+", false},        {"1.0.0-a_b", false},       {"-1.0.0", false},
      {"1.0.x", false},         {"18446744073709551616.0.0", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_version(c.text).has_value(), c.valid) << '"' << c.text << '"';
  }
  const auto v = parse_version("1.2.3-rc.1+build.9");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 2u);
  EXPECT_EQ(v->patch, 3u);
  // The pre-release is split at its dots and its numbers stay text, while the build metadata is
  // kept as one string.
  EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, "build.9");
  // The largest 64-bit number, 2^64 - 1, still parses; the table above refuses the number one
  // higher instead of letting it wrap to 0.
  EXPECT_TRUE(parse_version("18446744073709551615.0.0"));
}

TEST(CompareVersions, FollowsSemanticVersionPrecedence) {
  // Each row: a < b.
  const std::pair<const char*, const char*> ascending[] = {
      {"0.1.9", "0.1.10"},
      {"0.1.10", "0.2.0"},
      {"0.9.99", "1.0.0"},
      {"1.0.0-alpha", "1.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.0.0-9", "1.0.0-10"},
      {"1.0.0-999", "1.0.0-a"},
      {"1.0.0-A", "1.0.0-a"},
      {"0.1.9", "0.1.10-rc.1"},
  };
  // Rows must hold valid versions, because the parse results are dereferenced directly. Numeric
  // parts compare as numbers, so beta.2 comes before beta.11, and a number comes before a word, as
  // 999 before a.
  for (const auto& [a, b] : ascending) {
    SCOPED_TRACE(std::string(a) + " < " + b);
    EXPECT_TRUE(compare_versions(*parse_version(a), *parse_version(b)) < 0);
    // The swapped call must give the opposite sign, which a comparison that always answers "less"
    // would fail.
    EXPECT_TRUE(compare_versions(*parse_version(b), *parse_version(a)) > 0);
  }
  // Build metadata takes no part in the order.
  for (const auto& [a, b] : {std::pair{"0.1.9+a", "0.1.9+b"}, std::pair{"0.1.9", "0.1.9+b"},
                             std::pair{"1.0.0-rc.1+x", "1.0.0-rc.1"}}) {
    EXPECT_TRUE(compare_versions(*parse_version(a), *parse_version(b)) == 0) << a << " " << b;
  }
}

}  // namespace
}  // namespace zpk::update
