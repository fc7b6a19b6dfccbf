#include "auth/http.h"

#include <chrono>

#include <gtest/gtest.h>

#include "support/silent_listener.h"
#include "support/stalled_resolver.h"

namespace zpk::auth::http {
namespace {

using namespace std::chrono_literals;

// Before any reply the total time still ends a request: a reply that never comes is tested with
// the account's requests.
TEST(Perform, EveryPhaseBeforeTheReplyEndsWithinTheTimeout) {
  testing::SilentListener silent;
  testing::StalledResolver resolver;
  const Client client = make_client({.timeout = 1000ms, .ca_file = {}}).value();
  const std::pair<const char*, std::string> cases[] = {
      {"a name that is never resolved",
       "https://backend." + std::string(testing::kStalledDomain) + "/auth/v1/token"},
      {"a host that never completes TLS", silent.url("/auth/v1/token")},
  };
  for (const auto& [what, url] : cases) {
    SCOPED_TRACE(what);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(perform(client, {.method = Method::Get, .url = url, .headers = {}, .body = {}}));
    // The timeout, and a margin for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, client.options.timeout + 5s);
  }
}

}  // namespace
}  // namespace zpk::auth::http
