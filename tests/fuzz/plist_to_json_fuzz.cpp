// libFuzzer target of plist_to_json, the one way values from the phone become JSON. Whatever a
// property-list reader accepts must convert, print in both forms, and read back as JSON that
// prints as exactly the same text: nothing the program writes may be refused when it is read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/json.h"
#include "plist/codec.h"
#include "plist/to_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace plist = zpk::plist;
  const auto value = plist::read(zpk::BytesView(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  const zpk::Json json = plist::plist_to_json(*value);
  const std::string compact = zpk::dump_compact(json);
  const std::string disk = zpk::dump_disk(json);
  const auto back = zpk::parse_json(compact);
  if (!back || zpk::dump_compact(*back) != compact) std::abort();
  const auto back_from_disk = zpk::parse_json(disk);
  if (!back_from_disk || zpk::dump_compact(*back_from_disk) != compact) std::abort();
  return 0;
}
