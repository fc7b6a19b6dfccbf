/*
 * Runs fetch against a local HTTPS server and checks the body it returns, or that it fails and
 * does so in time. The fixture starts a server for each test; a test first sets what its paths
 * answer, then mostly calls get, which adds the fixture's transport and limits. A test that needs
 * other bounds assigns limits before the call. The timed tests pick their total and stall times so
 * that a quick end can be put down to one of the two.
 */
#include "update/fetch.h"

#include <chrono>

#include <gtest/gtest.h>

#include "support/silent_listener.h"
#include "support/stalled_resolver.h"
#include "support/update_server.h"

namespace zpk::update {
namespace {

using namespace std::chrono_literals;

struct Fetch : ::testing::Test {
  testing::UpdateServer server;
  // Declared after server because members are built in order and this one reads the server's CA
  // file.
  Transport transport{.ca_file = server.ca_file()};
  // The small size limit puts its edge within easy reach: the 1024 bytes of /exact pass, the 1025
  // of /large fail.
  FetchLimits limits{.total = 20s, .stall = 1s, .max_bytes = 1024};

  std::expected<Bytes, std::string> get(std::string_view path) {
    return fetch(transport, server.url(path), limits);
  }
};

TEST_F(Fetch, AnswersTheBodyOfASuccessfulReply) {
  server.route("/a", {{"body", "hello"}});
  server.route("/exact", {{"size", 1024}});
  server.route("/chunked", {{"body", "in pieces"}, {"chunked", true}});
  server.route("/moved", {{"redirect", server.url("/a")}});
  EXPECT_EQ(get("/a"), "hello");
  EXPECT_EQ(get("/exact"), Bytes(1024, 'x'));
  EXPECT_EQ(get("/chunked"), "in pieces");
  EXPECT_EQ(get("/moved"), "hello");
}

TEST_F(Fetch, FailsOnEveryOtherReply) {
  server.route("/missing", {{"status", 404}, {"body", "no"}});
  server.route("/broken", {{"status", 500}});
  server.route("/large", {{"size", 1025}});
  // A chunked reply over the limit must fail with the same error as /large, which is not chunked.
  server.route("/endless", {{"size", 4096}, {"chunked", true}});
  server.route("/to-http", {{"redirect", "http://127.0.0.1:1/a"}});
  server.route("/loop", {{"redirect", server.url("/loop")}});
  for (const char* path : {"/missing", "/broken", "/large", "/endless", "/to-http", "/loop"}) {
    EXPECT_FALSE(get(path)) << path;
  }
  EXPECT_EQ(get("/large").error(), "the reply is larger than 1024 bytes");
  EXPECT_EQ(get("/endless").error(), "the reply is larger than 1024 bytes");
}

TEST_F(Fetch, SpeaksNothingButVerifiedHttps) {
  server.route("/a", {{"body", "hello"}});
  const auto before = server.requests().size();
  EXPECT_FALSE(fetch(transport, "http://127.0.0.1:1/a", limits));
  EXPECT_FALSE(fetch(transport, "file:///etc/passwd", limits));
  EXPECT_EQ(server.requests().size(), before);
  // Without the test CA the server's certificate is not trusted.
  EXPECT_FALSE(fetch(Transport{}, server.url("/a"), limits));
}

TEST_F(Fetch, AStalledReplyEndsAfterTheStallTime) {
  // The 1000 bytes fit max_bytes, so the size limit cannot be what fails this fetch.
  server.route("/stalls", {{"size", 1000}, {"stall_after", 100}});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(get("/stalls"));
  const auto took = std::chrono::steady_clock::now() - start;
  // Below the 20 s total, so passing shows that the 1 s stall time ended the fetch.
  EXPECT_LT(took, 15s);
  // With a longer stall allowance, the total time still ends it.
  limits = {.total = 1500ms, .stall = 60s, .max_bytes = 1024};
  const auto again = std::chrono::steady_clock::now();
  EXPECT_FALSE(get("/stalls"));
  EXPECT_LT(std::chrono::steady_clock::now() - again, 15s);
}

// Before the first byte of a reply every phase has its bound too: a stalled one ends after the
// stall time, however long the total allowance.
TEST_F(Fetch, AServerThatNeverGetsToTheReplyEndsAfterTheStallTime) {
  testing::SilentListener silent;
  testing::StalledResolver resolver;
  server.route("/hangs", {{"hang", true}});
  server.route("/to-silent", {{"redirect", silent.url("/a")}});
  // With ten minutes in total, only the 1 s stall time can end each case within the 6 s allowed
  // below.
  limits = {.total = 10min, .stall = 1s, .max_bytes = 1024};
  const std::pair<const char*, std::string> cases[] = {
      {"a name that is never resolved",
       "https://updates." + std::string(testing::kStalledDomain) + "/a"},
      {"a host that never completes TLS", silent.url("/a")},
      {"a redirect to such a host", server.url("/to-silent")},
      {"a server that never answers the request", server.url("/hangs")},
  };
  for (const auto& [what, url] : cases) {
    SCOPED_TRACE(what);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(fetch(transport, url, limits));
    // The stall time, and a margin for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, limits.stall + 5s);
  }
}

}  // namespace
}  // namespace zpk::update
