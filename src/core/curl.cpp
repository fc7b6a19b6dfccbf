/*
 * Shared helpers for curl transfers: one-time initialisation, a size-limited body sink and error
 * texts.
 */
#include "core/curl.h"

#include <mutex>

namespace zpk::curl {

std::expected<void, std::string> global_init() {
  static std::once_flag once;
  static CURLcode init = CURLE_OK;
  // Runs once even when threads race; later calls report the same stored result.
  std::call_once(once, [] { init = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (init != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(init)));
  return {};
}

std::size_t write_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  // Comparing with the remaining room avoids a sum that could overflow. Returning 0 for a
  // non-empty chunk makes curl abort the transfer, and overflow records why.
  if (n > sink->limit - sink->body.size()) {
    sink->overflow = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

std::string failure_text(CURLcode code, const char* error_buffer) {
  if (error_buffer != nullptr && error_buffer[0] != '\0') return error_buffer;
  return curl_easy_strerror(code);
}

}  // namespace zpk::curl
