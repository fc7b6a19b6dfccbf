// Byte buffers. Bytes from the phone, files and the network are held in std::string, which may
// contain any byte (NUL included); the aliases say where a buffer means bytes, not text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zpk {

using Bytes = std::string;
using BytesView = std::string_view;

inline void put_be32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}
inline void put_le32(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 24));
}
// Reads 4 bytes at p; the caller has checked that they are there.
inline std::uint32_t get_be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) |
         std::uint32_t{u[3]};
}
inline std::uint32_t get_le32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{u[3]} << 24) | (std::uint32_t{u[2]} << 16) | (std::uint32_t{u[1]} << 8) |
         std::uint32_t{u[0]};
}

}  // namespace zpk
