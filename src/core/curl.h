// What every libcurl user of the program shares: owned easy handles and header lists, an option
// setter that keeps the first refusal, and the library's one-time initialisation. Each user
// (the account's client, the updater's transfers) sets its own options and limits on top.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include <curl/curl.h>

namespace zpk::curl {

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// Sets every option or reports the first one curl refused; later calls after a refusal do
// nothing.
class Options {
 public:
  explicit Options(CURL* handle) : handle_(handle) {}
  template <class V>
  Options& set(CURLoption option, V value) {
    if (code_ == CURLE_OK) code_ = curl_easy_setopt(handle_, option, value);
    return *this;
  }
  CURLcode code() const { return code_; }

 private:
  CURL* handle_;
  CURLcode code_ = CURLE_OK;
};

// Where a transfer's body goes, up to `limit` bytes; a longer body sets `overflow` and stops
// the transfer (curl ends it with CURLE_WRITE_ERROR). Pass write_body as CURLOPT_WRITEFUNCTION
// and the sink as CURLOPT_WRITEDATA.
struct BodySink {
  std::string body;
  std::size_t limit = 0;
  bool overflow = false;
};
std::size_t write_body(char* data, std::size_t size, std::size_t count, void* sink);

// Initialises libcurl once for the process (later calls answer the first outcome); the error is
// libcurl's text.
std::expected<void, std::string> global_init();

// The text of a failed transfer: curl's error buffer when it holds one, else the code's text.
std::string failure_text(CURLcode code, const char* error_buffer);

}  // namespace zpk::curl
