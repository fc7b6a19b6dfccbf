/*
 * Parses minisign key and signature files into fixed-size arrays and verifies a signature over
 * data held in memory. Both parsers demand an exact number of lines and an exact decoded size for
 * each base64 line, so the fixed offsets they cut at are in range. verify works on the parsed
 * values alone and needs libsodium initialised, which it sees to itself.
 */
#include "update/minisign.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <sodium.h>

#include "core/base64.h"

namespace zpk::update::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kDigestBytes = crypto_generichash_BYTES_MAX;  // 64: BLAKE2b-512

// libsodium takes these arrays as bare pointers and reads its own constants' worth of bytes, so
// the sizes written as 64 and 32 here and in the header have to agree with it.
static_assert(crypto_sign_BYTES == 64 && crypto_sign_PUBLICKEYBYTES == 32);

// The file's lines without their line ends ("\n" or "\r\n"); a last line end is optional.
std::vector<std::string_view> lines_of(std::string_view file) {
  // The views point into `file`, which must outlive them. "a\nb\n" gives two lines, but "a\n\n"
  // gives "a" and an empty one, so a blank line at the end changes the count that the parsers
  // check.
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    const std::size_t end = file.find('\n');
    std::string_view line = file.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    file.remove_prefix(end + 1);
  }
  return lines;
}

// The bytes of a base64 line of exactly `size` bytes.
std::optional<Bytes> decode_exact(std::string_view line, std::size_t size) {
  Bytes out;
  if (line.empty() || !base64_decode(line, out) || out.size() != size) return std::nullopt;
  return out;
}

// Copies N bytes without looking at the size of `from`; the callers pass pieces of a decode_exact
// result, whose length is already established.
template <std::size_t N>
void copy_to(std::array<std::uint8_t, N>& to, BytesView from) {
  std::memcpy(to.data(), from.data(), N);
}

const unsigned char* bytes(BytesView v) { return reinterpret_cast<const unsigned char*>(v.data()); }

// The static runs sodium_init once, even when threads arrive together, and keeps the outcome, so a
// failure is not retried. The call returns 1 when the library was already initialised, hence the
// test for >= 0.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view file) {
  const auto lines = lines_of(file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) {
    return std::unexpected("a public key is an untrusted comment and a key line");
  }
  // Algorithm, key id and key lie at offsets 0, 2 and 10.
  const auto raw = decode_exact(lines[1], 2 + 8 + 32);
  if (!raw) return std::unexpected("the key line is not the base64 of 42 bytes");
  if (raw->compare(0, 2, "Ed") != 0) return std::unexpected("the key is not an Ed25519 key");
  PublicKey key;
  copy_to(key.key_id, BytesView(*raw).substr(2, 8));
  copy_to(key.key, BytesView(*raw).substr(10, 32));
  return key;
}

std::expected<Signature, std::string> parse_signature(std::string_view file) {
  const auto lines = lines_of(file);
  // The untrusted comment is checked for its prefix and then dropped, since neither signature
  // covers it.
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return std::unexpected(
        "a signature is an untrusted comment, a signature line, a trusted comment and a global "
        "signature line");
  }
  const auto raw = decode_exact(lines[1], 2 + 8 + 64);
  if (!raw) return std::unexpected("the signature line is not the base64 of 74 bytes");
  const auto global = decode_exact(lines[3], 64);
  if (!global) return std::unexpected("the global signature line is not the base64 of 64 bytes");

  Signature sig;
  const BytesView algorithm = BytesView(*raw).substr(0, 2);
  if (algorithm == "Ed") {
    sig.algorithm = Algorithm::Legacy;
  } else if (algorithm == "ED") {
    sig.algorithm = Algorithm::Prehashed;
  } else {
    return std::unexpected("unknown signature algorithm");
  }
  copy_to(sig.key_id, BytesView(*raw).substr(2, 8));
  copy_to(sig.signature, BytesView(*raw).substr(10, 64));
  // Kept byte for byte, trailing blanks included: verify feeds this text to the global signature
  // check, which would fail on a trimmed one.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_to(sig.global_signature, *global);
  return sig;
}

std::expected<void, std::string> verify(const PublicKey& key, const Signature& signature,
                                        BytesView data) {
  if (!sodium_ready()) return std::unexpected("libsodium cannot be initialised");
  // A matching id proves nothing by itself; this check only gives a clearer error than the failed
  // signature that another key would lead to.
  if (key.key_id != signature.key_id) {
    return std::unexpected("the signature was made with another key");
  }
  Bytes digest;
  // `digest` is declared outside the branch because `message` may come to view it and is still
  // read by the check below.
  BytesView message = data;
  if (signature.algorithm == Algorithm::Prehashed) {
    digest.resize(kDigestBytes);
    crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                       bytes(data), data.size(), nullptr, 0);
    message = digest;
  }
  if (crypto_sign_verify_detached(signature.signature.data(), bytes(message), message.size(),
                                  key.key.data()) != 0) {
    return std::unexpected("the signature does not match the data");
  }
  // The signed message is the 64 raw signature bytes with the comment's text directly behind them,
  // so a 10-byte comment makes 74 bytes. A trusted comment taken from another signature file fails
  // here.
  Bytes global(reinterpret_cast<const char*>(signature.signature.data()),
               signature.signature.size());
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(), bytes(global), global.size(),
                                  key.key.data()) != 0) {
    return std::unexpected("the trusted comment's signature does not match");
  }
  return {};
}

}  // namespace zpk::update::minisign
