#include "update/fetch.h"

#include "core/curl.h"

namespace zpk::update {

std::expected<Bytes, std::string> fetch(const Transport& transport, const std::string& url,
                                        const FetchLimits& limits) {
  if (!url.starts_with("https://")) return std::unexpected("not an https address: " + url);
  if (auto init = curl::global_init(); !init) return std::unexpected(std::move(init).error());
  curl::Easy easy(curl_easy_init());
  if (!easy) return std::unexpected("curl_easy_init failed");

  curl::BodySink sink{.body = {}, .limit = limits.max_bytes};
  char error_text[CURL_ERROR_SIZE] = {};
  curl::Options opt(easy.get());
  opt.set(CURLOPT_URL, url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, "https")
      .set(CURLOPT_REDIR_PROTOCOLS_STR, "https")
      .set(CURLOPT_FOLLOWLOCATION, 1L)
      .set(CURLOPT_MAXREDIRS, kMaxRedirects)
      .set(CURLOPT_HTTPGET, 1L)
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      .set(CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()))
      // Connecting, to the first host and to each one a redirect leads to, takes in resolving
      // the name, the TCP connection, any proxy's tunnel and the TLS handshake. The low-speed
      // check below starts only after it, so it has a bound of its own: the stall time.
      .set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.stall.count()))
      // Once connected: below one byte per second for the stall time, the reply's first byte
      // included, and the server has stopped sending.
      .set(CURLOPT_LOW_SPEED_LIMIT, 1L)
      .set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stall.count()))
      // A name resolution still running at a time-out is left to end on its own, not waited for.
      .set(CURLOPT_QUICK_EXIT, 1L)
      .set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes))
      .set(CURLOPT_WRITEFUNCTION, curl::write_body)
      .set(CURLOPT_WRITEDATA, &sink)
      .set(CURLOPT_ERRORBUFFER, error_text);
#ifdef ZPK_TEST_BUILD
  if (!transport.ca_file.empty()) opt.set(CURLOPT_CAINFO, transport.ca_file.c_str());
#else
  (void)transport;
#endif
  if (opt.code() != CURLE_OK) return std::unexpected(curl_easy_strerror(opt.code()));

  const CURLcode done = curl_easy_perform(easy.get());
  if (sink.overflow || done == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected("the reply is larger than " + std::to_string(limits.max_bytes) +
                           " bytes");
  }
  if (done != CURLE_OK) return std::unexpected(curl::failure_text(done, error_text));
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return std::unexpected("the server answered with status " + std::to_string(status));
  }
  return std::move(sink.body);
}

}  // namespace zpk::update
