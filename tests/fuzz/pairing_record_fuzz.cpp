// libFuzzer target of the pairing-record reader: the input is the record as usbmuxd hands it
// over (a property list). It is read as opening lockdown reads it, through the cache of
// credentials: the record, then the TLS configuration made from its certificates and keys.
// Beyond never crashing: the same bytes read again give the very credentials the cache kept,
// and a record that does not read leaves nothing in the cache.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "device/lockdown.h"
#include "device/pairing_cache.h"

namespace {

constexpr std::string_view kUdid = "00008110-001A2B3C4D5E802E";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zpk::device;
  const zpk::BytesView bytes(reinterpret_cast<const char*>(data), size);
  PairingCache cache;
  const auto first = pairing_credentials(kUdid, bytes, cache);
  if (!first) {
    if (cache.find(kUdid) != nullptr) std::abort();
    return 0;
  }
  const auto again = pairing_credentials(kUdid, bytes, cache);
  if (!again || *again != *first || (*first)->bytes != bytes) std::abort();
  return 0;
}
