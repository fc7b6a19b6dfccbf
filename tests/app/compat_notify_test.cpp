/*
 * Runs compat_notify against a simulated phone and the fake backend and checks both ends: the row
 * posted to support_requests and the answer the caller gets. ChangeCommands signs in before each
 * test, so the signed-out case has to sign out first. Both refusal tests also check the side that
 * must stay silent: the backend when the phone gives no model, the phone when nobody is signed in.
 */
#include "app/compat_notify.h"

#include <string>

#include <gtest/gtest.h>

#include "app/change_harness.h"
#include "auth/commands.h"
#include "support/expect_error.h"

namespace zpk::app {
namespace {

using testing::expect_error;

struct CompatNotify : ChangeCommands {
  Result<Json> notify(const SimPhone& phone) {
    return h.run(compat_notify(h.state, phone.udid, phone.socket_path));
  }
};

TEST_F(CompatNotify, TheRowNamesThePhonesModelAndBuildAndNoUser) {
  const struct {
    const char* name;
    Json scenario;
    Json row;
  } cases[] = {
      {"trusted",
       Json::object(),
       {{"build_version", "21F90"}, {"product_type", "iPhone15,2"}, {"product_version", "17.5.1"}}},
      {"no version text",
       {{"values", {{"ProductVersion", 17}}}},
       {{"build_version", "21F90"}, {"product_type", "iPhone15,2"}, {"product_version", nullptr}}},
      // An untrusted phone still gives its model and build.
      {"untrusted",
       {{"host_trusted", false}},
       {{"build_version", "21F90"}, {"product_type", "iPhone15,2"}, {"product_version", "17.5.1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round expects exactly one request and the token access-0, so the backend starts over
    // and the account signs in again.
    h.backend.reset();
    h.sign_in();
    SimPhone phone(c.scenario);
    EXPECT_EQ(MUST(notify(phone)), Json(nullptr));
    const auto sent = h.backend.requests_to("/rest/v1/support_requests");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // The whole row is compared, so an extra field, such as a user id, fails here.
    EXPECT_EQ(sent[0].json(), c.row);
    EXPECT_EQ(sent[0].header("Prefer"), "return=minimal");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer access-0");
  }
}

TEST_F(CompatNotify, ARequestAlreadyRecordedCountsAsSuccess) {
  SimPhone phone;
  h.backend.script("support_requests", {{"status", 409}, {"json", {{"message", "duplicate"}}}});
  EXPECT_EQ(MUST(notify(phone)), Json(nullptr));
  // Only the 409 above turns into success; these two reach the caller as errors.
  for (const int status : {401, 500}) {
    h.backend.script("support_requests", {{"status", status}});
    const std::string phrase = status == 401 ? "401 Unauthorized" : "500 Internal Server Error";
    expect_error(notify(phone), "NETWORK", "Server returned " + phrase);
  }
}

TEST_F(CompatNotify, APhoneWithoutAModelSendsNothing) {
  // A number where text is expected counts as no model. A version of the wrong type, by contrast,
  // is sent as null.
  SimPhone phone(Json{{"values", {{"ProductType", 3}}}});
  expect_error(notify(phone), "HOST", "Couldn't read this iPhone's model and iOS version");
  EXPECT_TRUE(h.backend.requests_to("support_requests").empty());
}

TEST_F(CompatNotify, SignedOutNothingIsProbed) {
  MUST(h.run(auth::auth_sign_out(h.state)));
  SimPhone phone;
  expect_error(notify(phone), "AUTH_REQUIRED", "Please sign in");
  EXPECT_TRUE(phone.requests().empty());
}

}  // namespace
}  // namespace zpk::app
