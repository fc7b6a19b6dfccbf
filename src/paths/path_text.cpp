/*
 * Decodes bytes as UTF-8, either to test them or to repair them. One scanner, sequence_at, judges
 * the bytes at a position, and both public loops advance by the length it reports, which is at
 * least 1, so they end. The test stops at the first bad sequence; the repair goes on behind it.
 */
#include "paths/path_text.h"

#include <cstddef>

namespace zpk::paths {

namespace {

// Length of the well-formed sequence at bytes[i] (1 to 4), or 0 with `bad` set to the length
// of the maximal ill-formed prefix that stands for one replacement character.
std::size_t sequence_at(std::string_view bytes, std::size_t i, std::size_t& bad) {
  const auto b0 = static_cast<unsigned char>(bytes[i]);
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  // These bounds apply to the second byte only. For ED A0 80, a surrogate, hi is 0x9F, so A0 is
  // refused and ED alone is the bad prefix.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  std::size_t n = 1;
  for (std::size_t k = 0; k < need; ++k, ++n) {
    if (i + n >= bytes.size()) {
      bad = n;
      return 0;
    }
    const auto b = static_cast<unsigned char>(bytes[i + n]);
    const unsigned char l = k == 0 ? lo : 0x80;
    const unsigned char h = k == 0 ? hi : 0xBF;
    if (b < l || b > h) {
      // The offending byte is not counted, so it is scanned afresh: E2 82 41 gives a bad length of
      // 2, and the letter A survives.
      bad = n;
      return 0;
    }
  }
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad = 0;
    const std::size_t n = sequence_at(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t bad = 0;
    const std::size_t n = sequence_at(bytes, i, bad);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace zpk::paths
