/*
 * Exercises write_binary and read_binary: values go out and back, hand-built files cover forms the
 * writer doesn't produce, and damaged files must be refused. The helper bplist wraps raw object
 * bytes into a complete file; its optional arguments are the index of the top object and the width
 * of references. Later tests compare write_binary under a MemberOrder with the output for a copy
 * that rearranged builds, and the overload for a bare Array with the one for a Value.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include <gtest/gtest.h>

#include "plist/codec.h"
#include "support/must.h"
#include "support/plist_values.h"

namespace zpk::plist {
namespace {

using testing::bplist;
using testing::bytes_of;
using testing::dict;

// Depth counts the arrays themselves, so depth 1 is a single empty array and depth 3 is [[[]]].
// Depth 0 gives the same value as depth 1.
Value nested_arrays(std::size_t depth) {
  Value v = Array{};
  for (std::size_t i = 1; i < depth; ++i) v = Array{std::move(v)};
  return v;
}

TEST(BinaryPlist, RoundTripKeepsEveryKindKeyOrderAndBits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The values sit on edges of the encoding. 0xffffffff and 0x100000000 lie on either side of the
  // four-byte limit, and 2^63 and above don't fit a signed integer. A length of 300 needs a
  // two-byte count, and 70000 needs more than two bytes. Negative zero and NaN are there because
  // ordinary comparison can't verify them.
  const Value cases[] = {
      Array{},
      Dict{},
      dict({{"zeta", 1}, {"alpha", 2}, {"Mid", 3}}),
      Integer::of_unsigned(std::uint64_t{1} << 63),
      Integer::of_unsigned(~std::uint64_t{0}),
      Integer::of(-1),
      Integer::of(std::numeric_limits<std::int64_t>::min()),
      Integer::of(0xffffffffLL),
      Integer::of(0x100000000LL),
      nan,
      -0.0,
      std::numeric_limits<double>::infinity(),
      Date{-1.5},
      Date{700000000.123456},
      std::string("a\0b", 3),
      "caf\xc3\xa9 \xf0\x9f\x98\x80",  // U+00E9 and U+1F600: UTF-16 with a surrogate pair
      std::string(300, 'x'),
      Data{std::string("\0\xff", 2)},
      Data{std::string(70000, '\x5a')},
      Uid{0},
      Uid{0x1234567890ULL},
      true,
      false,
      Array{dict({{"k", Array{1, "k", "k", Dict{}}}}), "k"},
  };
  for (const Value& v : cases) {
    const Bytes bytes = MUST(write_binary(v));
    ASSERT_TRUE(bytes.starts_with("bplist00"));
    const Value back = MUST(read_binary(bytes));
    EXPECT_TRUE(identical(back, v)) << bytes.size();
    // Byte equality after a second write shows that the output depends on the value alone, not on
    // how the value was built.
    EXPECT_EQ(MUST(write_binary(back)), bytes) << "rewriting gives the same bytes";
  }
}

TEST(BinaryPlist, WritesEqualStringsOnce) {
  const Value repeated = Array{dict({{"bundleIdentifier", "com.example.app"}}),
                               dict({{"bundleIdentifier", "com.example.app"}})};
  const Value distinct = Array{dict({{"bundleIdentifier", "com.example.app"}}),
                               dict({{"bundleIdentifjer", "com.example.apq"}})};
  // Both values have the same shape and string lengths, so the gap comes from sharing. The
  // 16-character key takes 19 bytes with its marker and length, the 15-character value 18, and
  // each has a one-byte offset: 39 bytes saved, above the 30 demanded.
  EXPECT_LT(MUST(write_binary(repeated)).size() + 30, MUST(write_binary(distinct)).size());
}

// d1 is a dictionary of one pair whose key is object 1 and value object 2, 51 a one-character
// ASCII string, and 10 01 the integer 1. The literal is split after \x51 because the letter a
// would otherwise be read as another hex digit.
TEST(BinaryPlist, ExactBytesOfASmallDictionary) {
  // Objects in traversal order: the dictionary, its key, its value.
  EXPECT_EQ(MUST(write_binary(dict({{"a", 1}}))), bplist({"\xd1\x01\x02",
                                                          "\x51"
                                                          "a",
                                                          "\x10\x01"}));
}

TEST(BinaryPlist, ReadsFormsOtherWritersUse) {
  struct Case {
    const char* name;
    Bytes file;
    Value expected;
  };
  // A 16-byte integer is accepted when its value fits 64 bits. The two bytes ff fe mean 65534, not
  // -2, since short integers are unsigned. In the last case the keys are a, b, a and the values 1,
  // 2, 3, which gives a = 3 followed by b = 2.
  const Case cases[] = {
      {"16-byte unsigned integer",
       bplist({bytes_of({0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0})}),
       Integer::of_unsigned(std::uint64_t{1} << 63)},
      {"16-byte negative integer",
       bplist({bytes_of({0x14, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                         0xff, 0xff, 0xff, 0xff, 0xff})}),
       Integer::of(-1)},
      {"two-byte integer is unsigned", bplist({bytes_of({0x11, 0xff, 0xfe})}), Integer::of(65534)},
      {"four-byte real", bplist({bytes_of({0x22, 0x3f, 0xc0, 0, 0})}), 1.5},
      {"length in a following integer", bplist({bytes_of({0x5f, 0x10, 0x02}) + "ab"}), "ab"},
      {"two-byte references", bplist({bytes_of({0xa2, 0, 1, 0, 1}), "\x09"}, 0, 2),
       Array{true, true}},
      {"shared object referenced twice", bplist({"\xa2\x01\x01", "\x51z"}), Array{"z", "z"}},
      {"top object not first", bplist({"\x51z", bytes_of({0xa1, 0})}, 1), Array{"z"}},
      {"repeated key keeps its first place and the last value",
       bplist({"\xd3\x01\x02\x01\x03\x04\x05",
               "\x51"
               "a",
               "\x51"
               "b",
               "\x10\x01", "\x10\x02", "\x10\x03"}),
       dict({{"a", 3}, {"b", 2}})},
  };
  for (const Case& c : cases) {
    const auto v = read_binary(c.file);
    ASSERT_TRUE(v.has_value()) << c.name << ": " << v.error().detail;
    EXPECT_TRUE(identical(*v, c.expected)) << c.name;
  }
}

TEST(BinaryPlist, LoneSurrogateIsKeptAndWrittenBackUnchanged) {
  // "a", a lone high surrogate, "b"; then a lone low surrogate.
  const Bytes high = bplist({bytes_of({0x63, 0, 'a', 0xd8, 0x3d, 0, 'b'})});
  // The unpaired unit d83d becomes the three bytes ed a0 bd inside the string. This isn't valid
  // UTF-8, yet the writer must accept it, or a file holding such text could be read but not saved
  // again.
  const Value v = MUST(read_binary(high));
  EXPECT_EQ(*v.as_string(),
            "a\xed\xa0\xbd"
            "b");
  EXPECT_EQ(MUST(write_binary(v)), high);
  const Bytes low = bplist({bytes_of({0x61, 0xdc, 0x00})});
  EXPECT_EQ(MUST(write_binary(MUST(read_binary(low)))), low);
}

TEST(BinaryPlist, RefusesMalformedInput) {
  const Bytes ok = bplist({"\xa1\x01", "\x09"});
  Bytes bad_width = ok;
  // The trailer is the last 32 bytes and holds the offset width at its index 6, which is 26 bytes
  // from the end.
  bad_width[bad_width.size() - 26] = 9;  // offset width
  Bytes table_past_end = ok;
  // The last eight bytes are the big-endian position of the offset table, so changing the final
  // byte moves the table to 127, beyond this small file.
  table_past_end[table_past_end.size() - 1] = '\x7f';
  struct Case {
    const char* name;
    Bytes file;
  };
  // The length 7fffffffffffffff is so large that adding it to a position can overflow a signed
  // 64-bit number, so it has to be refused before such a sum is relied on. The two cyclic files
  // would make a recursive reader run without end. The 16-byte integer with a 1 in its upper half
  // is 2^64, one more than fits.
  const Case cases[] = {
      {"empty", ""},
      {"header only", "bplist00"},
      {"truncated", ok.substr(0, ok.size() - 1)},
      {"other version", "bplist01" + ok.substr(8)},
      {"offset width 9", bad_width},
      {"offset table past the end", table_past_end},
      {"top object out of range", bplist({"\x09"}, 1)},
      {"reference out of range", bplist({"\xa1\x05", "\x09"})},
      {"offset into the trailer", bplist({"\xa1\x01", "\x09"}).replace(8 + 3, 1, "\x30")},
      {"array that references itself", bplist({bytes_of({0xa1, 0})})},
      {"cycle through a dictionary", bplist({"\xa1\x01", bytes_of({0xd1, 2, 0}), "\x51k"})},
      {"dictionary key that is not a string", bplist({"\xd1\x01\x01", "\x10\x01"})},
      {"length beyond the input",
       bplist({bytes_of({0x4f, 0x13, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff})})},
      {"string longer than the input", bplist({"\x5e"
                                               "abc"})},
      {"null object", bplist({bytes_of({0})})},
      {"set", bplist({"\xc1\x01", "\x09"})},
      {"non-ASCII byte in an ASCII string", bplist({"\x51\xe9"})},
      {"16-byte integer above 64 bits",
       bplist({bytes_of({0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})})},
      {"integer marker of 32 bytes", bplist({bytes_of({0x15, 0})})},
      {"one-byte real", bplist({"\x20\x01"})},
      {"nine-byte uid", bplist({bytes_of({0x88, 1, 2, 3, 4, 5, 6, 7, 8, 9})})},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(read_binary(c.file).has_value()) << c.name;
  }
}

TEST(BinaryPlist, RefusesExponentialSharing) {
  // Each array holds its successor twice: 40 levels unfold into 2^40 values.
  std::vector<Bytes> objects;
  for (int i = 0; i < 40; ++i) {
    // Object i refers twice to object i + 1, and the last one, number 40, is the value true. The
    // file has just 41 objects, so a limit on stored objects wouldn't stop it; the values must be
    // counted as they unfold.
    objects.push_back(bytes_of({0xa2, i + 1, i + 1}));
  }
  objects.push_back("\x09");
  const auto v = read_binary(bplist(objects));
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().detail, "too many objects");
}

TEST(BinaryPlist, NestingIsCappedOnReadAndWrite) {
  const Value deepest = nested_arrays(kMaxDepth);
  const Bytes bytes = MUST(write_binary(deepest));
  EXPECT_TRUE(identical(MUST(read_binary(bytes)), deepest));

  // The writer refuses this depth, so the file for the reader's limit has to be put together by
  // hand below.
  EXPECT_FALSE(write_binary(nested_arrays(kMaxDepth + 1)).has_value());
  // kMaxDepth + 1 arrays, each holding the next, with two-byte references.
  std::vector<Bytes> objects;
  for (std::size_t i = 1; i <= kMaxDepth; ++i) {
    // References are big-endian, so the index is split into high and low byte: 300 becomes 01 2c.
    objects.push_back(bytes_of({0xa1, static_cast<int>(i >> 8), static_cast<int>(i & 0xff)}));
  }
  objects.push_back("\xa0");
  const auto v = read_binary(bplist(objects, 0, 2));
  ASSERT_FALSE(v.has_value());
  // The message is checked as well, to show that depth caused the refusal and not a mistake in the
  // hand-built file.
  EXPECT_EQ(v.error().detail, "nesting too deep");
}

// The copy that a member order stands for: every dictionary's members sorted and filtered.
Value rearranged(const Value& v, const MemberOrder& order) {
  if (const Array* a = v.as_array()) {
    Array out;
    for (const Value& e : *a) out.push_back(rearranged(e, order));
    return out;
  }
  if (const Dict* d = v.as_dict()) {
    Dict out;
    for (const auto& [k, e] : *d) {
      // An omitted key is dropped at every depth together with its whole value, which isn't
      // visited. Strings equal to an omitted key stay when they are values or array elements.
      if (std::find(order.omitted.begin(), order.omitted.end(), k) == order.omitted.end()) {
        out.entries.emplace_back(k, rearranged(e, order));
      }
    }
    if (order.sorted) {
      // The keys within one dictionary must differ here, because std::sort gives no fixed order to
      // equal ones.
      std::sort(out.entries.begin(), out.entries.end(),
                [](const Dict::Entry& x, const Dict::Entry& y) { return x.first < y.first; });
    }
    return out;
  }
  return v;
}

TEST(BinaryPlist, AMemberOrderWritesTheBytesOfTheRearrangedCopy) {
  constexpr std::string_view omit[] = {"iconModDate", "b"};
  // The four combinations of sorting and omitting, starting with the default order that changes
  // nothing.
  const MemberOrder orders[] = {
      {}, {.sorted = true}, {.omitted = omit}, {.sorted = true, .omitted = omit}};
  Value deep_under_omitted = dict({{"a", 1}});
  // The value under "b" is nested too deeply to write. Orders that omit "b" must succeed without
  // looking at it, and the others must fail.
  deep_under_omitted.as_dict()->set("b", nested_arrays(kMaxDepth + 1));
  const Value cases[] = {
      dict({{"zeta", 1}, {"b", 2}, {"alpha", "b"}, {"Mid", dict({{"b", 3}, {"a", "zeta"}})}}),
      Array{dict({{"y", 1}, {"x", 2}}), dict({{"x", 2}, {"y", 1}}), "x", "y"},
      // Keys shared with string values; a dictionary left empty; the same string many times.
      Array{dict({{"b", "b"}}), dict({{"iconModDate", Date{1.5}}}), Array{"a", "b", "a"},
            dict({{"a", "a"}, {"Ã©", "Ã©"}, {"A", "a"}, {"ab", "b"}})},
      // Text that cannot be written, under a member that is left out, and in one that is not.
      dict({{"a", 1}, {"b", std::string("ÿ")}}),
      dict({{"ÿ", 1}}),
      deep_under_omitted,
      Dict{},
      Array{},
      "top",
  };
  for (const MemberOrder& order : orders) {
    for (const Value& v : cases) {
      const auto direct = write_binary(v, order);
      const auto copied = write_binary(rearranged(v, order));
      // An order that can't be written must fail on both paths, so failure is compared first and
      // the bytes only after success.
      ASSERT_EQ(direct.has_value(), copied.has_value());
      if (direct) {
        EXPECT_EQ(*direct, *copied);
      }
    }
  }
}

// Passing an Array directly must not shift the depth count or the object order. The nesting limit
// is therefore tried on both sides, and the XML writer is held to the same rule.
TEST(BinaryPlist, AnArrayGivenAloneIsWrittenAsTheArrayValue) {
  constexpr std::string_view omit[] = {"k"};
  const Array cases[] = {
      Array{},
      Array{dict({{"k", 1}, {"j", "k"}}), "k", Array{Dict{}}},
      Array{Value(std::string("ÿ"))},
      *nested_arrays(kMaxDepth).as_array(),
      *nested_arrays(kMaxDepth + 1).as_array(),
  };
  for (const Array& a : cases) {
    for (const MemberOrder& order : {MemberOrder{}, MemberOrder{.sorted = true, .omitted = omit}}) {
      const auto alone = write_binary(a, order);
      const auto as_value = write_binary(Value(a), order);
      ASSERT_EQ(alone.has_value(), as_value.has_value());
      if (alone) {
        EXPECT_EQ(*alone, *as_value);
      }
    }
    const auto xml_alone = write_xml(a);
    const auto xml_value = write_xml(Value(a));
    ASSERT_EQ(xml_alone.has_value(), xml_value.has_value());
    if (xml_alone) {
      EXPECT_EQ(*xml_alone, *xml_value);
    }
  }
}

// ff can't occur in UTF-8, and c3 opens a two-byte sequence that never ends. One is tried as a
// value and the other as a key, since both kinds of string are written.
TEST(BinaryPlist, WriterRefusesTextThatIsNotUtf8) {
  EXPECT_FALSE(write_binary(Value(std::string("\xff"))).has_value());
  EXPECT_FALSE(write_binary(dict({{"\xc3", 1}})).has_value());
}

}  // namespace
}  // namespace zpk::plist
