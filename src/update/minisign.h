// Signatures in the minisign format, checked with libsodium.
//
// A public-key file is two lines: "untrusted comment: ..." and the base64 of "Ed", an 8-byte
// key id and the 32-byte Ed25519 key. A signature file is four lines: "untrusted comment: ...",
// the base64 of the algorithm ("Ed": the signature covers the data itself; "ED": it covers the
// data's BLAKE2b-512 digest), the signer's key id and the 64-byte signature, then
// "trusted comment: <text>" and the base64 of the global signature, which covers the signature
// followed by the trusted comment's text. A signature holds only when the key ids match and both
// signatures verify.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/bytes.h"

namespace zpk::update::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm { Legacy, Prehashed };  // "Ed", "ED"

struct Signature {
  Algorithm algorithm = Algorithm::Prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The key of a public-key file's text. The error says what is wrong with the file.
std::expected<PublicKey, std::string> parse_public_key(std::string_view file);

// The signature of a signature file's text.
std::expected<Signature, std::string> parse_signature(std::string_view file);

// Checks `signature` over `data` with `key`: the key ids, then the signature over the data (or
// its digest), then the global signature over the trusted comment. The error names the first
// check that failed.
std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        BytesView data);

}  // namespace zpk::update::minisign
