#include "snapshot/hashes.h"

#include <algorithm>

#include "plist/codec.h"

namespace zpk::snapshot {

using plist::Array;
using plist::Dict;
using plist::Value;

namespace {

struct CopyRule {
  bool drop_volatile = false;  // leave out "iconModDate" and "bundleVersion"
  bool sort = false;           // order every dictionary's keys by bytes
};

Value copy_with(const Value& value, CopyRule rule) {
  if (const Array* a = value.as_array()) {
    Array out;
    out.reserve(a->size());
    for (const Value& e : *a) out.push_back(copy_with(e, rule));
    return out;
  }
  if (const Dict* d = value.as_dict()) {
    Dict out;
    out.entries.reserve(d->size());
    for (const auto& [k, v] : *d) {
      if (rule.drop_volatile && (k == "iconModDate" || k == "bundleVersion")) continue;
      out.entries.emplace_back(k, copy_with(v, rule));
    }
    // Keys are unique within a dictionary, so the order is total.
    if (rule.sort) {
      std::sort(out.entries.begin(), out.entries.end(),
                [](const Dict::Entry& x, const Dict::Entry& y) { return x.first < y.first; });
    }
    return out;
  }
  return value;
}

// sorted_keys(structural_copy(value)) in one copy.
Value sorted_structural_copy(const Value& value) {
  return copy_with(value, {.drop_volatile = true, .sort = true});
}

// The hash of a value whose dictionaries are already sorted.
Result<std::string> hash_of_sorted(const Value& sorted) {
  const auto bytes = plist::write_binary(sorted);
  if (!bytes) return fail("CONFLICT", "Could not encode the layout");
  return sha256_hex(*bytes);
}

}  // namespace

Value sorted_keys(const Value& value) {
  return copy_with(value, {.sort = true});
}

Value structural_copy(const Value& value) {
  return copy_with(value, {.drop_volatile = true});
}

Result<std::string> canonical_hash(const Value& value) {
  return hash_of_sorted(sorted_keys(value));
}

Result<std::string> state_hash(const Array& containers) {
  Array sorted;
  sorted.reserve(containers.size());
  for (const Value& c : containers) sorted.push_back(sorted_structural_copy(c));
  return hash_of_sorted(Value(std::move(sorted)));
}

Result<std::string> dict_hash(const Value& value) {
  return hash_of_sorted(sorted_structural_copy(value));
}

bool round_trip_equal(const Value& value, PlistForm form) {
  const auto bytes =
      form == PlistForm::Binary ? plist::write_binary(value) : plist::write_xml(value);
  if (!bytes) return false;
  const auto back = plist::read(*bytes);
  return back && values_equal(*back, value);
}

Result<Json> fidelity(BytesView raw, const Array& containers) {
  const Value all(containers);
  Json out = Json::object();
  out["rawSha256"] = sha256_hex(raw);
  out["canonicalSha256"] = ZPK_TRY(canonical_hash(all));
  out["structuralSha256"] = ZPK_TRY(dict_hash(all));
  out["binaryRoundTripEqual"] = round_trip_equal(all, PlistForm::Binary);
  out["xmlRoundTripEqual"] = round_trip_equal(all, PlistForm::Xml);
  out["rawFormat"] = raw.size() > 5 && raw.starts_with("bplist") ? "binary" : "xml";
  return out;
}

}  // namespace zpk::snapshot
