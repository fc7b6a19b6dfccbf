// Test helper of the plistlib cross-check: converts between property-list files and a typed JSON
// description that Python can build and compare exactly.
//
//   plist_tool describe FILE             prints the typed JSON of the value read from FILE
//   plist_tool write binary|xml IN OUT   writes the value described in IN to OUT
//
// Typed JSON: ["dict", [[key, v], ...]], ["array", [v, ...]], ["string", text], ["int", decimal],
// ["real", hex float], ["bool", b], ["date", hex float seconds since 2001], ["data", hex],
// ["uid", decimal].
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "core/hash.h"
#include "core/json.h"
#include "plist/codec.h"
#include "support/file_contents.h"

namespace {

using zpk::Json;
namespace plist = zpk::plist;

// Hexadecimal notation carries a finite double without rounding, and strtod in build reads it back
// to the same bits. 1.5 prints as 0x1.8p+0 with common C libraries. The buffer is far longer than
// the longest such text.
std::string hex_float(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%a", d);
  return buf;
}

// Turns a value into typed JSON by recursion. The type name stands beside each value because JSON
// alone can't tell a date from a real or data from a string.
Json describe(const plist::Value& v) {
  switch (v.kind()) {
    case plist::Kind::Array: {
      Json items = Json::array();
      for (const plist::Value& e : *v.as_array()) items.push_back(describe(e));
      return Json::array({"array", items});
    }
    case plist::Kind::Dict: {
      // Entries are a list of pairs, not a JSON object, so that their order and any repeated key
      // survive the comparison.
      Json entries = Json::array();
      for (const auto& [k, e] : *v.as_dict()) entries.push_back(Json::array({k, describe(e)}));
      return Json::array({"dict", entries});
    }
    case plist::Kind::Bool:
      return Json::array({"bool", *v.as_bool()});
    case plist::Kind::Data:
      return Json::array({"data", zpk::hex_lower(v.as_data()->bytes)});
    case plist::Kind::Date:
      return Json::array({"date", hex_float(v.as_date()->seconds)});
    case plist::Kind::Real:
      return Json::array({"real", hex_float(*v.as_real())});
    case plist::Kind::Integer: {
      const plist::Integer& n = *v.as_integer();
      // bits holds the raw 64-bit pattern, and is_unsigned says how to read it: all ones is
      // 18446744073709551615 when set and -1 when not. Decimal text avoids the number limits of
      // JSON readers.
      return Json::array({"int", n.is_unsigned
                                     ? std::to_string(n.bits)
                                     : std::to_string(static_cast<std::int64_t>(n.bits))});
    }
    case plist::Kind::String:
      return Json::array({"string", *v.as_string()});
    case plist::Kind::Uid:
      return Json::array({"uid", std::to_string(v.as_uid()->value)});
  }
  // The switch has no default, which lets a compiler warn when a kind is added but not handled.
  return nullptr;
}

// The inverse of describe. A wrong outer shape, an unknown type name or a failure in a nested
// value gives nullopt for the whole description. The body is expected to match its type name,
// since the conversions below rely on it.
std::optional<plist::Value> build(const Json& j) {
  if (!j.is_array() || j.size() != 2 || !j[0].is_string()) return std::nullopt;
  const std::string type = j[0];
  const Json& body = j[1];
  if (type == "array") {
    plist::Array out;
    for (const Json& e : body) {
      auto v = build(e);
      if (!v) return std::nullopt;
      out.push_back(std::move(*v));
    }
    return plist::Value(std::move(out));
  }
  if (type == "dict") {
    plist::Dict out;
    for (const Json& e : body) {
      auto v = build(e[1]);
      if (!v) return std::nullopt;
      // Appending directly keeps the described order and doesn't merge repeated keys, as set
      // would.
      out.entries.emplace_back(e[0].get<std::string>(), std::move(*v));
    }
    return plist::Value(std::move(out));
  }
  if (type == "bool") return plist::Value(body.get<bool>());
  if (type == "string") return plist::Value(body.get<std::string>());
  if (type == "real") return plist::Value(std::strtod(body.get<std::string>().c_str(), nullptr));
  if (type == "date") {
    return plist::Value(plist::Date{std::strtod(body.get<std::string>().c_str(), nullptr)});
  }
  if (type == "uid") {
    return plist::Value(plist::Uid{std::stoull(body.get<std::string>())});
  }
  if (type == "int") {
    const std::string text = body;
    // The sign chooses the parser because neither covers the whole range: stoll reaches down to
    // -2^63 and stoull up to 2^64 - 1. For small positive numbers of_unsigned gives the same
    // representation as of.
    if (text.starts_with("-")) return plist::Value(plist::Integer::of(std::stoll(text)));
    return plist::Value(plist::Integer::of_unsigned(std::stoull(text)));
  }
  if (type == "data") {
    const std::string hex = body;
    std::string bytes;
    // Two hex digits make one byte, so "00ff" gives the bytes 0 and 255.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return plist::Value(plist::Data{std::move(bytes)});
  }
  return std::nullopt;
}

// Exit code 2 marks a wrong call, which keeps it apart from 1 for input that can't be read, built
// or written.
int usage() {
  std::cerr << "usage: plist_tool describe FILE | plist_tool write binary|xml IN OUT\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "describe") {
    const auto v = plist::read(zpk::testing::slurp(argv[2]));
    if (!v) {
      std::cerr << "read failed: " << v.error().detail << "\n";
      return 1;
    }
    std::cout << zpk::dump_compact(describe(*v));
    return 0;
  }
  if (argc == 5 && std::string(argv[1]) == "write") {
    const auto j = zpk::parse_json(zpk::testing::slurp(argv[3]));
    // Invalid JSON and a description that build rejects end in the same empty result and share one
    // message.
    const auto v = j ? build(*j) : std::nullopt;
    if (!v) {
      std::cerr << "bad description\n";
      return 1;
    }
    const std::string form = argv[2];
    // "xml" selects the XML writer; every other word selects the binary one.
    const auto bytes = form == "xml" ? plist::write_xml(*v) : plist::write_binary(*v);
    if (!bytes) {
      std::cerr << "write failed: " << bytes.error().detail << "\n";
      return 1;
    }
    // The output file is touched only after encoding has succeeded, so a failed write leaves an
    // earlier file as it was.
    zpk::testing::put(argv[4], *bytes);
    return 0;
  }
  return usage();
}
