// The updater's transfers: one GET over libcurl into memory, with limits of its own.
//
// Only https is spoken, redirects are followed only to https addresses (at most
// kMaxRedirects), the server's certificate and host name are verified, and every transfer is
// bounded in size, in total time and in how long it may stall (connecting included), so that a
// slow, stalled or endless server cannot hold up its caller for ever. The environment's proxy
// settings are libcurl's defaults and stay in force. Blocks the calling thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

#include "core/bytes.h"

namespace zpk::update {

inline constexpr long kMaxRedirects = 5;

struct FetchLimits {
  std::chrono::milliseconds total;  // from the start until the last byte
  std::chrono::seconds stall;       // connecting longer, or no byte for this long, ends it
  std::size_t max_bytes;            // a longer body ends the transfer
};

struct Transport {
#ifdef ZPK_TEST_BUILD
  // Test builds only: a PEM file of the CA that signed the test server's certificate, in place
  // of the system's roots; verification stays on.
  std::string ca_file;
#endif
};

// The body of a 2xx reply to GET `url`. Any other status, a transport failure, a limit reached
// or a non-https address is an error, whose text says which.
std::expected<Bytes, std::string> fetch(const Transport& transport, const std::string& url,
                                        const FetchLimits& limits);

}  // namespace zpk::update
