/*
 * Checks the shared helpers for errors, JSON, Base64, hashing, time and identifiers, for the most
 * part by comparing their output with exact literal text. The tests share no state and can run in
 * any order. The small functions between them either build input or give the error-passing macro
 * something to pass. Refusals are expected as return values, so a parser or decoder that threw
 * instead would fail its test as well.
 */
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/app_error.h"
#include "core/base64.h"
#include "core/hash.h"
#include "core/json.h"
#include "core/time.h"
#include "core/uuid.h"

namespace zpk {
namespace {

TEST(AppError, SerialisesExactlyCodeThenMessage) {
  const AppError e("TIMEOUT", "Timed out waiting for the iPhone");
  EXPECT_EQ(dump_compact(to_json(e)),
            R"({"code":"TIMEOUT","message":"Timed out waiting for the iPhone"})");
}

// Any odd value fails, negative ones too: -3 % 2 is -1, which still counts as true.
Result<int> half(int v) {
  if (v % 2) return fail("CONFLICT", "odd");
  return v / 2;
}
// ZPK_TRY stands as an expression here: it yields the value, or leaves this function at once with
// the error. For 8 the values run 8, 4, 2. For 6 the first step gives 3 and the second fails, so
// its error becomes the result of quarter.
Result<int> quarter(int v) {
  const int h = ZPK_TRY(half(v));
  return ZPK_TRY(half(h));
}

TEST(AppError, TryPassesTheFirstErrorUp) {
  EXPECT_EQ(*quarter(8), 2);
  EXPECT_EQ(quarter(6).error(), AppError("CONFLICT", "odd"));
}

TEST(Json, DiskFormIsTwoSpaceSortedWithoutFinalNewline) {
  Json j = Json::object();
  // The keys go in unsorted so that the expected text proves the sorting. It goes by byte, which
  // puts "Z" (0x5A) before "a" (0x61).
  j["b"] = 1;
  j["a"] = Json::array({true, nullptr});
  j["Z"] = Json::object();
  EXPECT_EQ(dump_disk(j), "{\n  \"Z\": {},\n  \"a\": [\n    true,\n    null\n  ],\n  \"b\": 1\n}");
}

TEST(Json, InvalidUtf8IsReplacedNotThrown) {
  // The literal is split because a hex escape takes every hex digit that follows it: "\xffb" would
  // be read as one oversized escape. A lone 0xFF cannot occur in UTF-8 and is printed as EF BF BD,
  // the replacement character U+FFFD.
  Json j = std::string("a\xff" "b");
  EXPECT_EQ(dump_compact(j), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(Json, ParseRefusesNonJsonWithoutThrowing) {
  EXPECT_FALSE(parse_json("{").has_value());
  EXPECT_EQ(*parse_json("[1]"), Json::array({1}));
}

// `depth` arrays, one inside the other, around the number 0.
std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + "0" + std::string(depth, ']');
}

TEST(Json, ParseRefusesNestingBeyondTheBound) {
  // At the bound the value is built, and copying and printing it are safe.
  const auto deepest = parse_json(nested_arrays(kMaxJsonDepth));
  ASSERT_TRUE(deepest.has_value());
  const Json copy = *deepest;
  EXPECT_EQ(dump_compact(copy), nested_arrays(kMaxJsonDepth));

  // The third text shows that arrays and objects count together: the object sits inside
  // kMaxJsonDepth arrays and is therefore one level too deep.
  const std::string refused[] = {
      nested_arrays(kMaxJsonDepth + 1),
      nested_arrays(100'000),
      std::string(kMaxJsonDepth, '[') + R"({"a":0})" + std::string(kMaxJsonDepth, ']'),
      std::string(100'000, '{'),  // not even closed
  };
  for (const std::string& text : refused) {
    EXPECT_FALSE(parse_json(text).has_value()) << text.size();
  }
  // Brackets inside strings, escaped quotes included, are text, not nesting.
  const std::string brackets = std::string(kMaxJsonDepth + 10, '[');
  // The JSON string starts with an escaped quote and an escaped backslash. A depth counter that
  // took the escaped quote for the end of the string would count the brackets after it and refuse
  // the text.
  const std::string in_string = R"(["\"\\)" + brackets + R"("])";
  const auto parsed = parse_json(in_string);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, Json::array({"\"\\" + brackets}));
}

TEST(Base64, TheStandardAlphabetWithPadding) {
  // RFC 4648, section 10, and the two characters past the letters and digits.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},
  };
  // Each row is checked in both directions. In the last one the 24 bits split into the values 62,
  // 63, 62, 63, which are the characters + and / in turn.
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(base64_encode(bytes), text);
    std::string back;
    ASSERT_TRUE(base64_decode(text, back)) << text;
    EXPECT_EQ(back, bytes);
  }
  std::string every;
  // As 7 and 256 have no common factor, i * 7 passes through all 256 byte values in every 256
  // steps. The two extra bytes make the length 770, no multiple of three, so the long text ends in
  // padding too.
  for (int i = 0; i < 256 * 3 + 2; ++i) every.push_back(static_cast<char>(i * 7));
  std::string back;
  ASSERT_TRUE(base64_decode(base64_encode(every), back));
  EXPECT_EQ(back, every);
}

TEST(Hash, Sha256HexIsLowerCaseAndZeroPadded) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Byte 0x0a has to keep its leading zero; printed without it, the two bytes would read "aff".
  EXPECT_EQ(hex_lower(std::string("\x0a\xff", 2)), "0aff");
}

TEST(Time, UtcTexts) {
  using namespace std::chrono;
  const SystemTime t = sys_days{2026y / 12 / 19} + 1h + 20min + 36s + 123456us;
  EXPECT_EQ(utc_compact_micros(t), "20261219T012036123456Z");
  EXPECT_EQ(utc_compact_seconds(t), "20261219T012036Z");
  EXPECT_EQ(rfc3339_micros(t), "2026-12-19T01:20:36.123456+00:00");
  // This moment is half a second before the epoch, so its tick count is negative. Rounding toward
  // zero would land in 1970; rounding down gives second 59 with a fraction of 500000.
  const SystemTime before_epoch = sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 500000us;
  EXPECT_EQ(utc_compact_micros(before_epoch), "19691231T235959500000Z");
}

TEST(Time, TrimmedRfc3339CarriesOnlyTheFractionDigitsItNeeds) {
  using namespace std::chrono;
  const SystemTime second = sys_days{2026y / 12 / 18} + 1h + 25min + 53s;
  // The fraction has zero, three, six or nine digits, the fewest that hold it exactly: 120ms gives
  // .120, while 1000ns needs six digits and gives .000001.
  const struct {
    nanoseconds fraction;
    const char* text;
  } cases[] = {
      {0ns, "2026-12-18T01:25:53+00:00"},
      {120ms, "2026-12-18T01:25:53.120+00:00"},
      {123456us, "2026-12-18T01:25:53.123456+00:00"},
      {123456789ns, "2026-12-18T01:25:53.123456789+00:00"},
      {1ns, "2026-12-18T01:25:53.000000001+00:00"},
      {1000ns, "2026-12-18T01:25:53.000001+00:00"},
      {1ms, "2026-12-18T01:25:53.001+00:00"},
  };
  for (const auto& c : cases) {
    // The sum can have a finer unit than SystemTime, hence the cast back. The rows ending in
    // single nanoseconds need a clock tick that fine to pass.
    EXPECT_EQ(rfc3339_trimmed(time_point_cast<SystemTime::duration>(second + c.fraction)), c.text);
  }
  EXPECT_EQ(rfc3339_trimmed(sys_days{1969y / 12 / 31} + 23h + 59min + 59s + 500ms),
            "1969-12-31T23:59:59.500+00:00");
}

TEST(Uuid, VersionFourInBothForms) {
  const std::string simple = uuid_v4_simple();
  const std::string hyphenated = uuid_v4_hyphenated();
  ASSERT_EQ(simple.size(), 32u);
  ASSERT_EQ(hyphenated.size(), 36u);
  EXPECT_EQ(simple.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Digit 12 holds the version and digit 16 the variant, whose leading bits 10 allow just 8, 9, a
  // or b. In the hyphenated form two dashes come before the version, which moves it to index 14.
  EXPECT_EQ(simple[12], '4');
  EXPECT_NE(std::string("89ab").find(simple[16]), std::string::npos);
  for (const std::size_t dash : {8u, 13u, 18u, 23u}) EXPECT_EQ(hyphenated[dash], '-');
  EXPECT_EQ(hyphenated[14], '4');
  EXPECT_NE(uuid_v4_simple(), simple);
}

}  // namespace
}  // namespace zpk
