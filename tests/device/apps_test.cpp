/*
 * Checks the requests for the phone's installation service, the ordering of app lists, and whole
 * browse and uninstall exchanges with a simulated phone. An exchange test describes the phone's
 * behaviour in a JSON scenario, starts a SimPhone with it and runs a coroutine that finds the
 * device by its udid and socket path. The SimPhone has to stay alive until that coroutine is done,
 * since the coroutine connects to its socket. Results are mostly compared as lists of identifiers,
 * and the requests and events recorded by the simulator show what was sent.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/apps.h"
#include "device/timeout.h"
#include "plist/to_json.h"
#include "support/must.h"
#include "support/plist_values.h"
#include "support/run_coroutine.h"
#include "support/sim_phone.h"

namespace zpk::device {
namespace {

using namespace std::chrono_literals;
using plist::Dict;
using plist::Value;
using testing::dict;
using testing::run_coroutine;
using testing::SimPhone;

TEST(InstallationProxyRequests, BrowseAndUninstallAsThePhoneExpectsThem) {
  EXPECT_EQ(dump_compact(plist::plist_to_json(Value(browse_request()))),
            R"({"ClientOptions":{"ApplicationType":"Any","ReturnAttributes":["CFBundleIdentifier",)"
            R"("CFBundleDisplayName","CFBundleName","ApplicationType","CFBundleShortVersionString",)"
            R"("CFBundleVersion","IsPlaceholder","IsDemotedApp"],"ShowPlaceholders":true},)"
            R"("Command":"Browse"})");
  // The JSON text above has its keys sorted and so hides the order inside the dictionary: Command
  // prints last there although it is the first entry. The order is therefore checked by position.
  const Dict browse = browse_request();
  EXPECT_EQ(browse.entries[0].first, "Command");
  const Dict& options = *browse.find("ClientOptions")->as_dict();
  EXPECT_EQ(options.entries[0].first, "ApplicationType");
  EXPECT_EQ(options.entries[1].first, "ShowPlaceholders");
  EXPECT_EQ(options.entries[2].first, "ReturnAttributes");
  const Dict uninstall = uninstall_request("com.example.game");
  EXPECT_EQ(uninstall.entries[0].first, "Command");
  EXPECT_EQ(uninstall.entries[1].first, "ApplicationIdentifier");
  EXPECT_EQ(uninstall.entries[2].first, "ClientOptions");
  // The empty dictionary has to be present in the request, not left out.
  EXPECT_TRUE(uninstall.find("ClientOptions")->as_dict()->empty());
}

// Gives one element per app, in list order. The elements are Json, not text, because one test has
// a number as identifier. An entry without an identifier gives "-", so that it still takes up its
// place.
std::vector<Json> ids(const Json& list) {
  std::vector<Json> out;
  for (const Json& app : list["apps"]) {
    out.push_back(app.is_object() && app.contains("CFBundleIdentifier") ? app["CFBundleIdentifier"]
                                                                          : Json("-"));
  }
  return out;
}

TEST(AppList, StableByteOrderOfBundleIdentifiers) {
  const std::vector<Value> apps = {
      Value(dict({{"CFBundleIdentifier", "abc"}})),
      Value(dict({{"CFBundleIdentifier", "ab"}, {"n", 1}})),
      Value(dict({{"CFBundleIdentifier", "Zed"}})),
      Value(dict({{"CFBundleIdentifier", "ab"}, {"n", 2}})),
      Value(dict({{"CFBundleName", "no identifier"}})),
      Value(dict({{"CFBundleIdentifier", 5}})),
      Value(dict({{"CFBundleIdentifier", "\xc3\xa9t\xc3\xa9"}})),
  };
  const Json list = app_list(apps);
  // Entries without a text identifier come first, in their input order. The others sort by byte:
  // "Zed" before "ab", "ab" before the longer "abc", and the name starting with 0xC3 last.
  EXPECT_EQ(ids(list), (std::vector<Json>{"-", 5, "Zed", "ab", "ab", "abc", "\xc3\xa9t\xc3\xa9"}));
  // Both entries called "ab" have to keep their input order, n 1 before n 2; a sort that is not
  // stable could swap them.
  EXPECT_EQ(list["apps"][3]["n"], 1);
  EXPECT_EQ(list["apps"][4]["n"], 2);
  EXPECT_EQ(dump_compact(app_list({})), R"({"apps":[]})");
}

// The strings are taken by value so that the coroutine frame owns them while it is suspended. If
// the device is not found, the first step ends the coroutine with that error and browse is not
// reached.
asio::awaitable<Result<Json>> browse_phone(std::string udid, std::string socket) {
  ZPK_CO_TRY(const DeviceHandle h, co_await find_device(udid, socket));
  co_return co_await browse(h);
}

int count(const std::vector<std::string>& list, const std::string& item) {
  return static_cast<int>(std::count(list.begin(), list.end(), item));
}

TEST(Browse, AppsOfSeveralRepliesComeSorted) {
  const std::vector<Json> sorted = {"Zeta.tool", "com.apple.mobilemail", "com.apple.mobilesafari",
                                    "com.example.game", "com.example.notes"};
  // All three scenarios have to give the same sorted list, so the outcome must not depend on how
  // the phone divides the apps among its replies.
  for (const Json& scenario : {Json{{"browse_chunk", 3}},
                               Json{{"browse_chunk", 3}, {"browse_final_list", true}},
                               Json{{"browse_chunk", 1}}}) {
    SimPhone phone(scenario);
    const Json list = MUST(run_coroutine(browse_phone(phone.udid, phone.socket_path)));
    EXPECT_EQ(ids(list), sorted) << scenario;
    // Index 3 is com.example.game in the sorted order. The whole object is compared, so a lost or
    // an additional attribute fails as well.
    EXPECT_EQ(list["apps"][3],
              (Json{{"ApplicationType", "User"}, {"CFBundleDisplayName", "Game"},
                    {"CFBundleName", "Game"}, {"CFBundleShortVersionString", "1.0"},
                    {"CFBundleVersion", "1"}, {"CFBundleIdentifier", "com.example.game"},
                    {"IsDemotedApp", true}, {"IsPlaceholder", true}}));
    // However many replies carry the list, a single request has to fetch it.
    EXPECT_EQ(count(phone.requests(), "installation_proxy:Browse"), 1);
  }
}

TEST(Browse, EndsAtAReplyWithoutAListAndFailsOnErrors) {
  // The identifiers stand in reverse, so an expected result of a, b proves that the list was
  // sorted too.
  const Json two = Json::array({{{"CFBundleIdentifier", "b"}}, {{"CFBundleIdentifier", "a"}}});
  const struct {
    Json replies;
    // Holds the identifiers to expect, or the error with which browse has to end.
    Result<std::vector<Json>> outcome;
  } cases[] = {
      {Json::array({{{"CurrentList", Json::array()}, {"Status", "Complete"}}}),
       std::vector<Json>{}},
      {Json::array({{{"CurrentList", two}, {"Status", "BrowsingApplications"}},
                    {{"Status", "Complete"}},
                    {{"CurrentList", two}}}),
       std::vector<Json>{"a", "b"}},
      {Json::array({{{"CurrentList", two}}, {{"CurrentList", "not a list"}}}),
       std::vector<Json>{"a", "b"}},
      {Json::array({{{"CurrentList", two}}, {{"Error", "DeviceLocked"}}}),
       std::unexpected(AppError("DEVICE_LOCKED", "Unlock the iPhone and try again"))},
      {Json::array({{{"CurrentList", two}}, "close"}),  // then the phone hangs up
       std::unexpected(AppError("DISCONNECTED", "The connection to the iPhone dropped"))},
  };
  // In the second case the reply without a CurrentList ends the exchange, so the list sent after
  // it adds nothing: the result is a, b and not a, a, b, b. A CurrentList that is no array ends it
  // in the same way. An error or a lost connection fails the whole browse, even though two apps
  // have already arrived.
  for (const auto& c : cases) {
    Json replies = c.replies;
    // A final "close" is a marker, not a reply. It is taken off the list and becomes the close
    // flag of the override. Each case has at least one element, so back() and the index size() - 1
    // are valid.
    const bool close = replies.back() == "close";
    if (close) replies.erase(replies.size() - 1);
    SimPhone phone(Json{{"overrides", {{"installation_proxy:Browse",
                                        {{"replies", replies}, {"close", close}}}}}});
    const auto got = run_coroutine(browse_phone(phone.udid, phone.socket_path));
    if (c.outcome) {
      EXPECT_EQ(ids(MUST(Result<Json>(got))), *c.outcome) << c.replies;
    } else {
      EXPECT_EQ(got.error(), c.outcome.error()) << c.replies;
    }
  }
}

// Deletes the app on one installation-proxy connection and lists the apps again.
asio::awaitable<Result<Json>> uninstall_then_browse(std::string udid, std::string socket,
                                                    std::string bundle) {
  ZPK_CO_TRY(const DeviceHandle h, co_await find_device(udid, socket));
  {
    // The inner block destroys this connection before browse starts from the handle alone. The
    // limit of 30 seconds covers connecting, not the uninstall that follows.
    ZPK_CO_TRY(DeviceStream proxy, co_await with_timeout(30s, installation_proxy_connect(h)));
    auto done = co_await uninstall_app(proxy, bundle);
    // uninstall_app fails with a device error, while this coroutine returns an AppError, so
    // map_err has to convert it.
    if (!done) co_return std::unexpected(map_err(done.error()));
  }
  co_return co_await browse(h);
}

TEST(Uninstall, ProgressUntilCompleteThenTheAppIsGone) {
  // The phone reports 5, 40 and 80 percent first, so uninstall_app has to read on past these
  // replies. Returning at the first one would mean browsing before the app is gone.
  SimPhone phone(Json{{"uninstall", {{"com.example.game", {{"progress", {5, 40, 80}}}}}}});
  const Json after =
      MUST(run_coroutine(uninstall_then_browse(phone.udid, phone.socket_path, "com.example.game")));
  EXPECT_EQ(ids(after), (std::vector<Json>{"Zeta.tool", "com.apple.mobilemail",
                                           "com.apple.mobilesafari", "com.example.notes"}));
  for (const Json& e : phone.events()) {
    // An event without a message yields an empty text here and is passed over, like those with
    // another message.
    if (e.value("message", "") == "Uninstall") {
      EXPECT_EQ(e["body"], (Json{{"ApplicationIdentifier", "com.example.game"},
                                 {"ClientOptions", Json::object()}, {"Command", "Uninstall"}}));
    }
  }
}

TEST(Uninstall, Failures) {
  // Each plan is filed under the app's identifier in the scenario, and error is the exact AppError
  // that has to come back through the coroutine.
  const struct {
    Json plan;
    AppError error;
  } cases[] = {
      // A failure in the first reply, even one that also reports progress.
      {{{"progress", {0}}, {"error_at", 0}, {"error", {{"ErrorDescription", "MDM forbids it"}}}},
       {"UNSUPPORTED",
        "iPhone communication failed: installation proxy operation failed: MDM forbids it"}},
      {{{"progress", {20}}, {"error", {{"Error", "APIInternalError"}, {"ErrorDescription", "no"}}}},
       {"UNSUPPORTED", "iPhone communication failed: unknown error `APIInternalError (no)` "
                       "returned from device"}},
  };
  // The two cases reach their messages by different routes. A description alone is reported as a
  // failed installation proxy operation. With an Error text as well, both are joined into
  // `APIInternalError (no)` and reported as an unknown error.
  for (const auto& c : cases) {
    SimPhone phone(Json{{"uninstall", {{"com.example.game", c.plan}}}});
    EXPECT_EQ(run_coroutine(uninstall_then_browse(phone.udid, phone.socket_path,
                                                  "com.example.game"))
                  .error(),
              c.error)
        << c.plan;
  }
  // A non-text "ErrorDescription" is no failure: the exchange goes on to "Complete".
  SimPhone odd(Json{{"overrides", {{"installation_proxy:Uninstall",
                                    {{"replies", Json::array({{{"ErrorDescription", 3}},
                                                              {{"Status", "Complete"}}})}}}}}});
  // A value here means that the uninstall and the browse after it both succeeded.
  EXPECT_TRUE(run_coroutine(uninstall_then_browse(odd.udid, odd.socket_path, "com.example.game"))
                  .has_value());
}

}  // namespace
}  // namespace zpk::device
