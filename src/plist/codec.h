// Readers and writers of the property-list forms.
//
//   read         tells the form from the content: "bplist00" first is binary; otherwise XML when
//                the text (after an optional BOM and white space) opens with an XML declaration,
//                a DOCTYPE or a <plist> element; otherwise the ASCII (OpenStep) form.
//   read_binary  the "bplist00" form.
//   read_xml     the XML form, through expat: the predefined entities and numeric character
//                references only; a document that declares entities is refused, nothing
//                external is loaded.
//   read_ascii   the ASCII text form.
//   write_binary the "bplist00" form; deterministic: the same value always gives the same bytes.
//   write_xml    the standard XML form with the <plist version="1.0"> root element.
//
// Readers never crash and never allocate without bound on bad input: every offset and length is
// checked against the input, reference cycles are refused, nesting depth and object count are
// capped. Duplicate dictionary keys keep the first key's place and the last value.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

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
inline constexpr std::size_t kMaxObjects = 1u << 24;

CodecResult<Value> read(BytesView bytes);
CodecResult<Value> read_binary(BytesView bytes);
CodecResult<Value> read_xml(BytesView bytes);
CodecResult<Value> read_ascii(BytesView bytes);

CodecResult<Bytes> write_binary(const Value& value);
CodecResult<Bytes> write_xml(const Value& value);

}  // namespace zpk::plist
