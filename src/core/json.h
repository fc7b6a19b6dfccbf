// JSON conventions of the whole program.
//
// `Json` (nlohmann::json) orders object members by key in ascending byte order: every generic
// object the program builds (replies, summaries, snapshot files) therefore comes out sorted.
// Records with a fixed field order (AppError, the account status) use nlohmann::ordered_json.
//
// Text that is not valid UTF-8 never makes serialisation fail: each invalid byte is written as
// U+FFFD. Serialisation therefore never throws out of a command.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zpk {

using Json = nlohmann::json;

// The on-disk form: two spaces of indentation per level, ": " between key and value, no
// newline after the last closing bracket.
std::string dump_disk(const Json& value);
std::string dump_disk(const nlohmann::ordered_json& value);

// The compact form used on the wire (replies to the front end, request bodies).
std::string dump_compact(const Json& value);
std::string dump_compact(const nlohmann::ordered_json& value);

// The deepest nesting of arrays and objects that parse_json accepts. Copying, printing and
// comparing a value recurse once per level, so a text from outside (an invocation, a file, an
// HTTP body) must not decide how deep they go. Everything the program writes stays far below:
// values converted from property lists nest at most 512 deep.
inline constexpr std::size_t kMaxJsonDepth = 1024;

// Parses one JSON document; nullopt when the text is not JSON or nests arrays and objects deeper
// than kMaxJsonDepth (checked before any value is built). Never throws.
std::optional<Json> parse_json(std::string_view text);

// The member `key` of a JSON object; none when absent or when `object` is not an object.
const Json* json_member(const Json& object, std::string_view key);

// Whether the member `key` is an array with at least one element.
bool json_has_entries(const Json& object, std::string_view key);

// The member `key` when it is a string, else the empty text.
std::string json_text(const Json& object, std::string_view key);

}  // namespace zpk
