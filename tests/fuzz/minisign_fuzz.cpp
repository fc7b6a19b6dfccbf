// libFuzzer target of the minisign readers: the input is a public-key file, a signature file and
// the signed data, in this order, separated by kSeparator. Both files are read as the updater
// reads them and, when both read, the signature is checked over the data. Beyond never
// crashing: a signature that holds for the data holds for nothing else (the data with one byte
// more, or under another trusted comment).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "target_support.h"
#include "update/minisign.h"

namespace {

namespace minisign = zpk::update::minisign;
using zpk::fuzz::take_part;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const auto key = minisign::parse_public_key(take_part(rest));
  const auto signature = minisign::parse_signature(take_part(rest));
  const std::string_view signed_data = rest;
  if (!key || !signature || !minisign::verify(*key, *signature, signed_data)) return 0;

  if (minisign::verify(*key, *signature, std::string(signed_data) + '\n')) std::abort();
  minisign::Signature other = *signature;
  other.trusted_comment += ' ';
  if (minisign::verify(*key, other, signed_data)) std::abort();
  return 0;
}
