// Canonical hashes of layouts and items, the deep comparison, and the round-trip fidelity record.
//
// A hash is the SHA-256, as 64 lower-case hexadecimal digits, of the binary property-list form of
// the value with every dictionary's keys sorted by byte order. The structural form also drops
// "iconModDate" and "bundleVersion" at every depth. A value that cannot be encoded (text that is
// not UTF-8, nesting deeper than the codecs allow) has no hash: the operation fails with
// "CONFLICT" "Could not encode the layout" instead of yielding a text that could compare equal to
// another failure.
#pragma once

#include <string>

#include "core/app_error.h"
#include "core/bytes.h"
#include "core/hash.h"
#include "core/json.h"
#include "plist/value.h"

namespace zpk::snapshot {

using zpk::sha256_hex;
using plist::values_equal;

enum class PlistForm { Binary, Xml };

plist::Value sorted_keys(const plist::Value& value);
plist::Value structural_copy(const plist::Value& value);

Result<std::string> canonical_hash(const plist::Value& value);
// canonical_hash of the structural form of the array of all containers.
Result<std::string> state_hash(const plist::Array& containers);
// canonical_hash of the structural form of one value (normally one item).
Result<std::string> dict_hash(const plist::Value& value);

bool round_trip_equal(const plist::Value& value, PlistForm form);

// {"binaryRoundTripEqual", "canonicalSha256", "rawFormat", "rawSha256", "structuralSha256",
//  "xmlRoundTripEqual"}.
Result<Json> fidelity(BytesView raw, const plist::Array& containers);

}  // namespace zpk::snapshot
