/*
 * Tests the device probe from its parts up to the whole. Checking the identifier, converting the
 * facts and combining the two supervision sources are tried directly on values; then probe_device
 * runs against a SimPhone, and its JSON, its errors and the phone's traffic are compared. A full
 * probe takes DEVICE_LOCK, reads the general values and the chaperone value in one lockdown
 * session, and asks the configuration service through a second one. Trouble with supervision is
 * recorded inside the answer, whereas trouble with the general values on a trusted phone ends the
 * probe.
 */
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/lock.h"
#include "device/probe.h"
#include "runtime/runtime.h"
#include "support/must.h"
#include "support/plist_values.h"
#include "support/run_coroutine.h"
#include "support/sim_phone.h"

namespace zpk::device {
namespace {

using plist::Dict;
using plist::Value;
using testing::dict;
using testing::run_coroutine;
using testing::SimPhone;

// Lengths from 20 to 64 are accepted, and both limits are tried from either side. The strings with
// a wrong character are 20 bytes long, so their length cannot be what refuses them: 19 letters and
// a "g", or 18 letters and one accented letter that takes two bytes.
TEST(Udid, LengthAndCharacters) {
  const struct {
    std::string udid;
    bool valid;
  } cases[] = {
      {std::string(20, 'a'), true},
      {std::string(64, 'F'), true},
      {"00008110-001A2B3C4D5E802E", true},
      {"00008110-001a2b3c4d5e802e", true},
      {std::string(19, 'a'), false},
      {std::string(65, 'a'), false},
      {std::string(19, 'a') + "g", false},
      {std::string(19, 'a') + " ", false},
      {std::string(18, 'a') + "\xc3\xa4", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_udid(c.udid), c.valid) << c.udid;
  // check_udid turns the plain yes or no into the error the user sees.
  EXPECT_EQ(check_udid("short").error(), AppError("CONFLICT", "Invalid device identifier"));
}

// A fact of the wrong type becomes null just like an absent one: DeviceName is given as data and
// comes out as null. Entries that are not among the facts, such as Other, are left out.
TEST(DeviceInfo, FactsAreConvertedOrNull) {
  const Value values(dict({{"ProductType", "iPhone15,2"}, {"PasswordProtected", true},
                           {"DeviceName", plist::Data{"x"}}, {"Other", 1}}));
  EXPECT_EQ(dump_compact(device_info("u", values, true)),
            R"({"buildVersion":null,"deviceClass":null,"deviceName":null,"paired":true,)"
            R"("passwordProtected":true,"productType":"iPhone15,2","productVersion":null,)"
            R"("udid":"u"})");
  // Even a value that is not a dictionary gives the full set of facts, each of them null, so a
  // reader of the JSON finds the same members.
  const Json none = device_info("u", Value("not a dictionary"), false);
  for (const char* fact : {"productType", "productVersion", "buildVersion", "deviceClass",
                           "deviceName", "passwordProtected"}) {
    EXPECT_TRUE(none[fact].is_null()) << fact;
  }
}

// The result has three states: true if either source says true, otherwise false if either says
// false, otherwise null. So a false chaperone value with a failed cloud read gives false, while a
// failed chaperone read with a configuration that lacks IsSupervised gives null.
TEST(Supervision, EitherSourceSayingTrueWins) {
  const auto v = [](Value x) { return Result<Value>(std::move(x)); };
  // The message is a filler: only the code reaches the result, under the failed source's own Error
  // key, which takes the place of that source's usual members.
  const auto failed = [](const char* code) { return Result<Value>(std::unexpected(AppError(code, "m"))); };
  const auto cloud = [](Dict config) {
    return Result<Value>(Value(dict({{"CloudConfiguration", config}, {"Status", "Acknowledged"}})));
  };
  // cloudConfigPresent needs a CloudConfiguration with something in it. An empty one counts as not
  // present, while one holding only AllowPairing is present with an unknown supervision state.
  const struct {
    Result<Value> chaperone;
    Result<Value> cloud;
    Json expected;
  } cases[] = {
      {v(true), cloud(dict({{"IsSupervised", false}})),
       {{"lockdownChaperoned", true}, {"cloudConfigPresent", true},
        {"cloudConfigIsSupervised", false}, {"supervised", true}}},
      {v(false), cloud(dict({{"IsSupervised", true}})),
       {{"lockdownChaperoned", false}, {"cloudConfigPresent", true},
        {"cloudConfigIsSupervised", true}, {"supervised", true}}},
      {v(false), failed("TIMEOUT"),
       {{"lockdownChaperoned", false}, {"cloudConfigError", "TIMEOUT"}, {"supervised", false}}},
      {failed("UNSUPPORTED"), v(dict({{"Status", "Acknowledged"}})),
       {{"lockdownChaperonedError", "UNSUPPORTED"}, {"cloudConfigPresent", false},
        {"cloudConfigIsSupervised", nullptr}, {"supervised", nullptr}}},
      {v("yes"), cloud(dict({})),
       {{"lockdownChaperoned", nullptr}, {"cloudConfigPresent", false},
        {"cloudConfigIsSupervised", nullptr}, {"supervised", nullptr}}},
      {failed("TIMEOUT"), cloud(dict({{"AllowPairing", true}})),
       {{"lockdownChaperonedError", "TIMEOUT"}, {"cloudConfigPresent", true},
        {"cloudConfigIsSupervised", nullptr}, {"supervised", nullptr}}},
      {failed("TIMEOUT"), cloud(dict({{"IsSupervised", false}})),
       {{"lockdownChaperonedError", "TIMEOUT"}, {"cloudConfigPresent", true},
        {"cloudConfigIsSupervised", false}, {"supervised", false}}},
      {v(true), v(Value(plist::Array{})),
       {{"lockdownChaperoned", true}, {"cloudConfigPresent", false},
        {"cloudConfigIsSupervised", nullptr}, {"supervised", true}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(supervision_of(c.chaperone, c.cloud), c.expected) << c.expected;
  }
}

// The identifier is passed separately so that a test can ask for one that is not the phone's own.
Result<Json> probe(const SimPhone& phone, const std::string& udid) {
  return run_coroutine(probe_device(udid, phone.socket_path));
}
Result<Json> probe(const SimPhone& phone) { return probe(phone, phone.udid); }

TEST(Probe, ATrustedPhone) {
  SimPhone phone;
  const Json r = MUST(probe(phone));
  EXPECT_EQ(dump_compact(r),
            R"({"buildVersion":"21F90","deviceClass":"iPhone","deviceName":"Test iPhone",)"
            R"("paired":true,"passwordProtected":true,"productType":"iPhone15,2",)"
            R"("productVersion":"17.5.1","readiness":"ready","supervision":{)"
            R"("cloudConfigIsSupervised":false,"cloudConfigPresent":true,)"
            R"("lockdownChaperoned":false,"supervised":false},)"
            R"("udid":"00008110-001A2B3C4D5E802E"})");
  // One step after the other: the values, the chaperone value, then the configuration service.
  std::vector<std::string> lockdown;
  // Requests to usbmux are left out, which reduces the log to the order of the probe's steps.
  for (const std::string& req : phone.requests()) {
    if (req.rfind("lockdown:", 0) == 0 || req.rfind("mcinstall:", 0) == 0) lockdown.push_back(req);
  }
  // StartSession appears twice because the configuration service is started from a lockdown
  // session of its own, after the one that served both GetValue requests.
  EXPECT_EQ(lockdown, (std::vector<std::string>{"lockdown:StartSession", "lockdown:GetValue",
                                                "lockdown:GetValue", "lockdown:StartSession",
                                                "lockdown:StartService",
                                                "mcinstall:GetCloudConfiguration"}));
  // The lock is global, so one left held here would keep later probes waiting.
  EXPECT_FALSE(DEVICE_LOCK.held());
}

// A failing supervision source never makes the probe fail: readiness stays "ready" in each case.
// Where the chaperone read drops the connection, the configuration step still runs and reports its
// own UNSUPPORTED, since it does not depend on that connection.
TEST(Probe, SupervisionFromEitherSource) {
  const struct {
    Json scenario;
    Json supervision;
  } cases[] = {
      {{{"supervised", true}},
       {{"cloudConfigIsSupervised", true}, {"cloudConfigPresent", true},
        {"lockdownChaperoned", true}, {"supervised", true}}},
      {{{"chaperoned", "yes"}, {"cloud_configuration", nullptr}},
       {{"cloudConfigIsSupervised", nullptr}, {"cloudConfigPresent", false},
        {"lockdownChaperoned", nullptr}, {"supervised", nullptr}}},
      // An "Error" in the configuration reply is read like any other reply.
      {{{"chaperoned", true}, {"overrides",
         {{"mcinstall:GetCloudConfiguration", {{"reply", {{"Error", "Denied"}}}}}}}},
       {{"cloudConfigIsSupervised", nullptr}, {"cloudConfigPresent", false},
        {"lockdownChaperoned", true}, {"supervised", true}}},
      {{{"overrides", {{"lockdown:GetValue:DeviceIsChaperoned", {{"drop", true}}},
                       {"mcinstall:GetCloudConfiguration", {{"raw", "bm90IGEgcGxpc3Q8"}}}}}},
       {{"cloudConfigError", "UNSUPPORTED"}, {"lockdownChaperonedError", "DISCONNECTED"},
        {"supervised", nullptr}}},
      {{{"chaperoned", false},
        {"overrides", {{"lockdown:StartService:com.apple.mobile.MCInstall",
                        {{"reply", {{"Error", "InvalidService"}}}}}}}},
       {{"cloudConfigError", "UNSUPPORTED"}, {"lockdownChaperoned", false}, {"supervised", false}}},
  };
  for (const auto& c : cases) {
    SimPhone phone(c.scenario);
    const Json r = MUST(probe(phone));
    EXPECT_EQ(r["readiness"], "ready") << c.scenario;
    EXPECT_EQ(r["supervision"], c.supervision) << c.scenario;
  }
}

TEST(Probe, AnUntrustedPhoneStillAnswers) {
  // No pairing record at all, and a record the phone no longer accepts. Both have to end in the
  // same fallback, a read without a session.
  for (const Json& scenario : {Json{{"paired", false}}, Json{{"host_trusted", false}}}) {
    SimPhone phone(scenario);
    const Json r = MUST(probe(phone));
    // Compared with a trusted phone, passwordProtected is null and the supervision member is
    // absent altogether, not filled with nulls.
    EXPECT_EQ(dump_compact(r),
              R"({"buildVersion":"21F90","deviceClass":"iPhone","deviceName":"Test iPhone",)"
              R"("paired":false,"passwordProtected":null,"productType":"iPhone15,2",)"
              R"("productVersion":"17.5.1","readiness":"untrusted",)"
              R"("udid":"00008110-001A2B3C4D5E802E"})")
        << scenario;
    // The values were read without a session.
    for (const Json& e : phone.events()) {
      if (e.value("message", "") == "GetValue") {
        EXPECT_FALSE(e["tls"].get<bool>());
      }
    }
  }
  // Here the read without a session is refused as well. The probe still succeeds and says
  // "untrusted", with null facts, so the user learns what to do instead of getting an error.
  SimPhone mute(Json{{"paired", false},
                     {"overrides", {{"lockdown:GetValue:", {{"reply", {{"Error", "GetProhibited"}}}}}}}});
  const Json r = MUST(probe(mute));
  EXPECT_EQ(r["readiness"], "untrusted");
  EXPECT_FALSE(r.contains("supervision"));
  for (const char* fact : {"productType", "productVersion", "buildVersion", "deviceClass",
                           "deviceName", "passwordProtected"}) {
    EXPECT_TRUE(r[fact].is_null()) << fact;
  }
}

// Unlike the supervision steps, these failures end the probe. In the last case the phone is
// unpaired, so the probe falls back to a read without a session, and it is the refused connection
// of that fallback that gets reported.
TEST(Probe, Failures) {
  const struct {
    Json scenario;
    AppError error;
  } cases[] = {
      {{{"locked", true}}, {"DEVICE_LOCKED", "Unlock the iPhone and try again"}},
      {{{"devices", Json::array()}}, {"DISCONNECTED", "No matching iPhone is connected by USB"}},
      {{{"overrides", {{"lockdown:GetValue:", {{"drop", true}}}}}},
       {"DISCONNECTED", "The connection to the iPhone dropped"}},
      {{{"paired", false}, {"overrides", {{"usbmux:Connect:62078", {{"merge", {{"Number", 2}}}}}}}},
       {"UNSUPPORTED", "iPhone communication failed: bad device"}},
  };
  for (const auto& c : cases) {
    SimPhone phone(c.scenario);
    EXPECT_EQ(probe(phone).error(), c.error) << c.scenario;
    // The guard has to free the lock on the error paths too; otherwise the probe of the next case
    // would be left waiting for it.
    EXPECT_FALSE(DEVICE_LOCK.held());
  }
}

// The strings are taken by value because the spawned coroutine outlives the call that created it.
// The promise is a reference and has to outlive the coroutine; it is set once, when the probe is
// done.
asio::awaitable<void> probe_into(std::string udid, std::string socket,
                                 std::promise<Result<Json>>& out) {
  out.set_value(co_await probe_device(udid, socket));
}

TEST(Probe, TwoProbesAtOnceTakeTurnsOnTheLock) {
  // Delaying a single GetValue reply holds the leading probe in mid-conversation, which gives the
  // other one time to interfere if the lock did not keep it out.
  SimPhone phone(Json{{"overrides", {{"lockdown:GetValue:", {{"delay", 0.3}, {"times", 1}}}}}});
  // Declared before the block so that the runtime, whose tasks write to them, is destroyed first.
  std::promise<Result<Json>> first, second;
  {
    runtime::Runtime rt(4, 1);
    runtime::spawn(rt, probe_into(phone.udid, phone.socket_path, first));
    runtime::spawn(rt, probe_into(phone.udid, phone.socket_path, second));
    EXPECT_EQ(MUST(first.get_future().get())["readiness"], "ready");
    EXPECT_EQ(MUST(second.get_future().get())["readiness"], "ready");
  }
  // The second probe's traffic starts only after the first one's has ended.
  std::vector<std::string> sessions;
  // Keeps one request from the start of a probe and one from its end. Overlapping probes would
  // show two ListDevices in a row; which of the two goes first does not matter.
  for (const std::string& r : phone.requests()) {
    if (r == "usbmux:ListDevices" || r == "mcinstall:GetCloudConfiguration") sessions.push_back(r);
  }
  EXPECT_EQ(sessions, (std::vector<std::string>{"usbmux:ListDevices", "mcinstall:GetCloudConfiguration",
                                                "usbmux:ListDevices",
                                                "mcinstall:GetCloudConfiguration"}));
  EXPECT_FALSE(DEVICE_LOCK.held());
}

TEST(Probe, AMalformedUdidIsRefusedBeforeAnyTraffic) {
  SimPhone phone;
  const auto guard = try_lock_device();  // a probe that waited for the lock would hang here
  ASSERT_TRUE(guard.has_value());
  EXPECT_EQ(probe(phone, "not-a-udid").error(), AppError("CONFLICT", "Invalid device identifier"));
  // Not even ListDevices was sent, so the identifier is checked ahead of both the lock and the
  // search for the phone.
  EXPECT_TRUE(phone.requests().empty());
}

}  // namespace
}  // namespace zpk::device
