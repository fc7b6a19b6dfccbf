// libFuzzer target of one property-list reader, chosen by ZPK_FUZZ_READER at compile time.
// Beyond never crashing, whatever a reader accepts must encode in binary form and read back as
// exactly the same value, and must convert to XML and JSON without failing on the way. The XML
// target also checks that the direct XML reader takes only what expat reads to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "plist/codec.h"
#include "plist/codec_support.h"
#include "plist/to_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace plist = zpk::plist;
  const zpk::BytesView input(reinterpret_cast<const char*>(data), size);
#ifdef ZPK_FUZZ_XML_READERS_AGREE
  if (const auto direct = plist::detail::read_xml_direct(input)) {
    const auto expat = plist::detail::read_xml_with_expat(input);
    if (!expat || !plist::identical(*direct, *expat)) std::abort();
  }
#endif
  const auto value = plist::ZPK_FUZZ_READER(input);
  if (!value) return 0;
  const auto bytes = plist::write_binary(*value);
  if (!bytes) std::abort();
  const auto back = plist::read_binary(*bytes);
  if (!back || !plist::identical(*back, *value)) std::abort();
  (void)plist::write_xml(*value);
  (void)zpk::dump_compact(plist::plist_to_json(*value));
  return 0;
}
