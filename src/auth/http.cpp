/*
 * Turns one Request into one blocking libcurl transfer, and its outcome into a Response or a
 * TransportError. make_client initialises the library and has to succeed first; perform then sets
 * up a fresh handle, header list and body sink, which stay on its stack until the transfer ends.
 */
#include "auth/http.h"

#include "core/curl.h"

namespace zpk::auth::http {

namespace {

using curl::Easy;
using curl::HeaderList;

}  // namespace

std::expected<Client, std::string> make_client(ClientOptions options) {
  if (auto init = curl::global_init(); !init) return std::unexpected(std::move(init).error());
  return Client{std::move(options)};
}

// The views cover string literals, so perform can pass data() to curl as a null-terminated string.
std::string_view method_name(Method method) {
  switch (method) {
    case Method::Get:
      return "GET";
    case Method::Post:
      return "POST";
    case Method::Patch:
      return "PATCH";
    case Method::Delete:
      return "DELETE";
  }
  return "GET";
}

std::expected<Response, TransportError> perform(const Client& client, const Request& request) {
  Easy easy(curl_easy_init());
  if (!easy) return std::unexpected(TransportError{"curl_easy_init failed"});

  HeaderList headers;
  const auto add_header = [&headers](const std::string& line) {
    // The returned head belongs to a list that still contains the old nodes. The old pointer is
    // therefore released before the reset, which would otherwise free nodes the new head reaches.
    curl_slist* head = curl_slist_append(headers.get(), line.c_str());
    if (head == nullptr) return false;  // the list is unchanged
    (void)headers.release();
    headers.reset(head);
    return true;
  };
  for (const Header& h : request.headers) {
    if (!add_header(h.name + ": " + h.value)) {
      return std::unexpected(TransportError{"out of memory"});
    }
  }
  // curl would otherwise add "Expect: 100-continue" to large bodies.
  if (!add_header("Expect:")) return std::unexpected(TransportError{"out of memory"});

  curl::BodySink sink{.body = {}, .limit = kMaxBodyBytes};
  char error_text[CURL_ERROR_SIZE] = {};
  curl::Options opt(easy.get());
  opt.set(CURLOPT_URL, request.url.c_str())
      .set(CURLOPT_PROTOCOLS_STR, "https")
      .set(CURLOPT_NOSIGNAL, 1L)
      .set(CURLOPT_SSL_VERIFYPEER, 1L)
      .set(CURLOPT_SSL_VERIFYHOST, 2L)
      // The total time bounds every phase: name resolution, connecting, TLS, the request and
      // the reply. A name resolution still running at the time-out is left to end on its own,
      // not waited for.
      .set(CURLOPT_TIMEOUT_MS, static_cast<long>(client.options.timeout.count()))
      .set(CURLOPT_QUICK_EXIT, 1L)
      .set(CURLOPT_HTTPHEADER, headers.get())
      .set(CURLOPT_WRITEFUNCTION, curl::write_body)
      .set(CURLOPT_WRITEDATA, &sink)
      .set(CURLOPT_ERRORBUFFER, error_text);
#ifdef ZPK_TEST_BUILD
  if (!client.options.ca_file.empty()) opt.set(CURLOPT_CAINFO, client.options.ca_file.c_str());
#endif
  // CURLOPT_POSTFIELDS keeps only the pointer, so the body must stay alive until the transfer
  // ends. It also selects POST, which is why other methods replace the verb: a PATCH with a body
  // is a POST transfer whose request line says PATCH.
  if (request.body) {
    opt.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()))
        .set(CURLOPT_POSTFIELDS, request.body->data());
    if (request.method != Method::Post) {
      opt.set(CURLOPT_CUSTOMREQUEST, method_name(request.method).data());
    }
  } else if (request.method == Method::Get) {
    opt.set(CURLOPT_HTTPGET, 1L);
  } else if (request.method == Method::Post) {
    // Without a fields pointer curl would ask its read callback for the body of a POST.
    opt.set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0}).set(CURLOPT_POSTFIELDS, "");
  } else {
    opt.set(CURLOPT_CUSTOMREQUEST, method_name(request.method).data());
  }
  if (opt.code() != CURLE_OK) {
    return std::unexpected(TransportError{curl_easy_strerror(opt.code())});
  }

  const CURLcode done = curl_easy_perform(easy.get());
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  // The status decides, not the curl code, because a transfer can still fail after the status has
  // arrived.
  if (status <= 0 || status > 999) {
    std::string detail = curl::failure_text(done, error_text);
    if (done == CURLE_OK) detail = "no status line";
    return std::unexpected(TransportError{std::move(detail)});
  }
  Response response;
  response.status = static_cast<std::uint16_t>(status);
  // A 200 whose connection breaks halfway through the body becomes status 200 with a nullopt body.
  if (done == CURLE_OK && !sink.overflow) response.body = std::move(sink.body);
  return response;
}

}  // namespace zpk::auth::http
