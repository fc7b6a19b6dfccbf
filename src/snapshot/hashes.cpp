#include "snapshot/hashes.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

#include "plist/codec.h"

namespace zpk::snapshot {

using plist::Array;
using plist::Dict;
using plist::Value;

namespace {

// The keys that the structural form leaves out.
constexpr std::string_view kVolatileKeys[] = {"iconModDate", "bundleVersion"};

struct CopyRule {
  bool drop_volatile = false;  // leave out kVolatileKeys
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
      if (rule.drop_volatile && std::ranges::find(kVolatileKeys, k) != std::end(kVolatileKeys)) {
        continue;
      }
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

// The canonical form's bytes are written straight from the value, in sorted order, without a
// sorted copy; the structural form's leave the volatile keys out on the way.
constexpr plist::MemberOrder kCanonical{.sorted = true};
constexpr plist::MemberOrder kStructural{.sorted = true, .omitted = kVolatileKeys};

Result<std::string> hash_of(const plist::CodecResult<Bytes>& bytes) {
  if (!bytes) return fail("CONFLICT", "Could not encode the layout");
  return sha256_hex(*bytes);
}

// `top` (a value, or an array of values given alone) written in the form and read back.
template <class Top>
std::optional<Value> written_and_read(const Top& top, PlistForm form) {
  const auto bytes = form == PlistForm::Binary ? plist::write_binary(top) : plist::write_xml(top);
  if (!bytes) return std::nullopt;
  auto back = plist::read(*bytes);
  if (!back) return std::nullopt;
  return std::move(*back);
}

// round_trip_equal of the array of all containers, without building that array.
bool containers_round_trip_equal(const Array& containers, PlistForm form) {
  const auto back = written_and_read(containers, form);
  const Array* a = back ? back->as_array() : nullptr;
  return a && a->size() == containers.size() &&
         std::equal(a->begin(), a->end(), containers.begin(),
                    [](const Value& x, const Value& y) { return values_equal(x, y); });
}

}  // namespace

Value sorted_keys(const Value& value) {
  return copy_with(value, {.sort = true});
}

Value structural_copy(const Value& value) {
  return copy_with(value, {.drop_volatile = true});
}

Result<std::string> canonical_hash(const Value& value) {
  return hash_of(plist::write_binary(value, kCanonical));
}

Result<std::string> state_hash(const Array& containers) {
  return hash_of(plist::write_binary(containers, kStructural));
}

Result<std::string> dict_hash(const Value& value) {
  return hash_of(plist::write_binary(value, kStructural));
}

bool round_trip_equal(const Value& value, PlistForm form) {
  const auto back = written_and_read(value, form);
  return back && values_equal(*back, value);
}

Result<Json> fidelity(BytesView raw, const Array& containers) {
  Json out = Json::object();
  out["rawSha256"] = sha256_hex(raw);
  out["canonicalSha256"] = ZPK_TRY(hash_of(plist::write_binary(containers, kCanonical)));
  out["structuralSha256"] = ZPK_TRY(state_hash(containers));
  out["binaryRoundTripEqual"] = containers_round_trip_equal(containers, PlistForm::Binary);
  out["xmlRoundTripEqual"] = containers_round_trip_equal(containers, PlistForm::Xml);
  out["rawFormat"] = raw.size() > 5 && raw.starts_with("bplist") ? "binary" : "xml";
  return out;
}

}  // namespace zpk::snapshot
