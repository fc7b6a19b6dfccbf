// Readers and writers of the property-list forms.
//
//   read         tells the form from the content: "bplist00" first is binary; otherwise XML when
//                the text (after an optional byte-order mark and white space) opens with "<?xml",
//                "<!" (a DOCTYPE or a comment) or "<plist", or carries a UTF-16 byte-order mark;
//                otherwise the ASCII (OpenStep) form.
//   read_binary  the "bplist00" form.
//   read_xml     the XML form as expat reads it: the predefined entities and numeric character
//                references only; a document that declares any entity is refused, nothing
//                external is ever loaded. Documents as property-list writers produce them are
//                read in one pass without expat, to the same value. A dictionary whose only key is "CF$UID" with a
//                non-negative integer is read as a uid (the XML form has no uid of its own).
//   read_ascii   the ASCII text form: dictionaries { k = v; }, arrays ( a, b ), quoted and
//                unquoted strings, <hex> data, // and /* */ comments. \U escapes are UTF-16 code
//                units; \ooo octal escapes are the code point of that value.
//   write_binary the "bplist00" form; deterministic: the same value always gives the same bytes.
//                Equal strings (keys and values) are written once; objects are numbered in
//                traversal order (a container, then its keys, then its values).
//   write_xml    the standard XML form with the <plist version="1.0"> root element, tab-indented.
//                Dates are written in whole seconds (the fraction is dropped); uids as
//                {"CF$UID": n}. Characters that XML 1.0 cannot carry (most control characters,
//                lone surrogates, U+FFFE, U+FFFF) and bytes that are not UTF-8 are written as
//                U+FFFD, so such a value does not survive an XML round trip.
//
// Strings hold UTF-8. A lone UTF-16 surrogate (from a binary UTF-16 string or an ASCII \U escape)
// is kept as its three-byte generalised UTF-8 form and written back unchanged by write_binary.
//
// Invalid input never crashes a reader and never makes it allocate without bound: every offset
// and length is checked against the input, reference cycles are refused, nesting is limited to
// kMaxDepth containers, and one read produces at most kMaxObjects values (a binary object that
// is referenced several times counts each time) and at most max(kMaxBytes, 4 x input size) bytes
// of strings and data. Anything invalid (a truncated or malformed input, a value out of range, a
// binary set or null, a binary ASCII string holding a non-ASCII byte, a key that is not a string,
// trailing content after the top value) fails the whole read with a CodecError; no partial value
// is returned. A dictionary that holds a key twice keeps the key in its first place with the
// last value.
//
// write_binary fails only for a string that is not (generalised) UTF-8 or for nesting deeper
// than kMaxDepth; write_xml fails only for nesting deeper than kMaxDepth or a date outside the
// years 1 to 9999.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "plist/value.h"

namespace zpk::plist {

// Why a value could not be read or written; the text is for tests and diagnostics only.
struct CodecError {
  std::string detail;
};

template <class T>
using CodecResult = std::expected<T, CodecError>;

inline constexpr std::size_t kMaxDepth = 512;
inline constexpr std::size_t kMaxObjects = std::size_t{1} << 21;
inline constexpr std::size_t kMaxBytes = std::size_t{1} << 26;

CodecResult<Value> read(BytesView bytes);
CodecResult<Value> read_binary(BytesView bytes);
CodecResult<Value> read_xml(BytesView bytes);
CodecResult<Value> read_ascii(BytesView bytes);

CodecResult<Bytes> write_binary(const Value& value);
CodecResult<Bytes> write_xml(const Value& value);

// How write_binary lays out dictionaries, at every depth: by default each member where it stands;
// `sorted` writes them in ascending byte order of their keys, and `omitted` leaves out the
// members whose key it names. The bytes are exactly those of write_binary of a copy of the value
// so rearranged (keys are unique within a dictionary), without that copy being made.
struct MemberOrder {
  bool sorted = false;
  std::span<const std::string_view> omitted = {};
};
CodecResult<Bytes> write_binary(const Value& value, const MemberOrder& order);

// An array of the values of `top` as the top object: the bytes of writing Value(top), without
// that copy.
CodecResult<Bytes> write_binary(const Array& top, const MemberOrder& order = {});
CodecResult<Bytes> write_xml(const Array& top);

}  // namespace zpk::plist
