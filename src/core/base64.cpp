/*
 * Converts between bytes and base64 by regrouping bits, three bytes to four digits and back. The
 * encoder fills a presized buffer, while the decoder gathers bits one digit at a time.
 */
#include "core/base64.h"

#include <cstdint>

namespace zpk {

namespace {
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string base64_encode(std::string_view bytes) {
  // Written in place into a buffer of the final size: icons of megabytes pass through here.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* p = out.data();
  std::size_t i = 0;
  const auto at = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k]));
  };
  for (; i + 3 <= bytes.size(); i += 3, p += 4) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46 and gives "TWFu".
    const std::uint32_t n = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
    p[0] = kBase64[n >> 18];
    p[1] = kBase64[(n >> 12) & 63];
    p[2] = kBase64[(n >> 6) & 63];
    p[3] = kBase64[n & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // Missing bytes count as zero bits: "Ma" gives "TWE=" and "M" gives "TQ==".
    const std::uint32_t n = (at(i) << 16) | (rest == 2 ? at(i + 1) << 8 : 0);
    p[0] = kBase64[n >> 18];
    p[1] = kBase64[(n >> 12) & 63];
    if (rest == 2) p[2] = kBase64[(n >> 6) & 63];  // the rest stays "="
  }
  return out;
}

bool base64_decode(std::string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t acc = 0;
  int bits = 0;
  bool padding = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '=') {
      padding = true;
      continue;
    }
    const int d = base64_digit(c);
    // A digit after "=" is refused, so "TQ==TQ==" fails; out then keeps the bytes decoded so far.
    if (d < 0 || padding) return false;
    // Old bits fall off the top of acc; only the low ones counted by bits are still needed.
    acc = (acc << 6) | static_cast<std::uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  // Leftover bits are dropped: "TQ" yields "M" and leaves four.
  return true;
}

}  // namespace zpk
