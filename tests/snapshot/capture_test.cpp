/*
 * Runs captures against a simulated phone and checks both the reply and the folder left on disk.
 * The fixture redirects the data folder into a temporary one and builds a context from the phone's
 * socket and a clock that gains one second per reading, so times and folder names can be foretold.
 * A test may shorten the context's limits before it passes the context on. The tests and the
 * captures compete for the same device lock, so a lock left held would make a later capture answer
 * BUSY.
 */
#include "snapshot/capture.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/hash.h"
#include "core/time.h"
#include "paths/data_root.h"
#include "snapshot/data_paths.h"
#include "snapshot/snapshot_store.h"
#include "support/file_contents.h"
#include "support/must.h"
#include "support/run_coroutine.h"
#include "support/scoped_env.h"
#include "support/sim_phone.h"
#include "support/temp_folder.h"

namespace zpk::snapshot {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::names_in;
using testing::run_coroutine;
using testing::ScopedEnv;
using testing::SimPhone;
using testing::slurp;
using testing::TempFolder;

// 2026-01-02T03:04:05.123456Z, then one second later on every reading.
struct TickingClock {
  // The count doubles as the offset in seconds: the first reading gives 03:04:05, the second
  // 03:04:06.
  int readings = 0;
  SystemTime operator()() {
    return SystemTime(1767323045s + std::chrono::seconds(readings++)) + 123456us;
  }
};

// The match is exact, so the text must be the service, a colon and the request, as in
// "installation_proxy:Browse".
bool has_request(const SimPhone& phone, const std::string& request) {
  const auto all = phone.requests();
  return std::find(all.begin(), all.end(), request) != all.end();
}

struct Capture : ::testing::Test {
  TempFolder tmp;
  // Built from tmp, so it has to be declared after it; destruction in reverse order then ends the
  // override before the folder goes.
  ScopedEnv root{paths::kDataDirVariable, (tmp / "data").string()};
  asio::thread_pool pool{2};
  // Shared by the contexts of one test, so that time runs on from one capture to the next instead
  // of starting again.
  std::shared_ptr<TickingClock> ticks = std::make_shared<TickingClock>();

  // Limits and lock wait keep their defaults here; tests that need shorter ones change the
  // returned context.
  CaptureContext context(const SimPhone& phone) {
    CaptureContext c{pool};
    c.socket_path = phone.socket_path;
    // The lambda holds a share of the clock, so copies of the context still count their readings
    // in one place.
    c.clock = [ticks = ticks] { return (*ticks)(); };
    return c;
  }
  fs::path snapshots(const SimPhone& phone) const {
    return tmp / "data" / "devices" / device_ref(phone.udid) / "snapshots";
  }
  // The lock is free: it can be taken at once.
  static bool lock_is_free() { return device::try_lock_device().has_value(); }
};

// Two readings of the clock are expected per capture: 03:04:05 becomes observedAt and 03:04:06
// goes into the folder's name. A third reading between them, or a swapped order, breaks the
// expected name.
TEST_F(Capture, ACaptureWithTheAppListWritesACompleteSnapshotAndAnswersTheResult) {
  SimPhone phone;
  const Json result = MUST(run_coroutine(capture(phone.udid, "read", context(phone))));

  // The names are compared as a whole list, so an added member fails the test just as a missing
  // one does.
  std::vector<std::string> keys;
  for (const auto& [key, value] : result.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"device", "deviceRef", "fidelity", "inventoryCount",
                                            "metrics", "observedAt", "snapshot", "summary"}));
  EXPECT_EQ(result["deviceRef"], device_ref(phone.udid));
  EXPECT_EQ(result["observedAt"], "2026-01-02T03:04:05.123456+00:00");
  EXPECT_EQ(result["inventoryCount"], 5);
  EXPECT_EQ(result["metrics"]["homeScreenIconRows"], 6);
  EXPECT_EQ(result["device"].size(), 3u);
  EXPECT_TRUE(result["device"]["ProductType"].is_string());

  const fs::path dir = result["snapshot"]["snapshotDir"].get<std::string>();
  EXPECT_EQ(dir.parent_path(), snapshots(phone));
  // One hash has to appear in three places of the reply, and its first 12 digits end the folder's
  // name.
  const std::string raw_hash = result["snapshot"]["rawSha256"];
  EXPECT_EQ(raw_hash, result["fidelity"]["rawSha256"]);
  EXPECT_EQ(raw_hash, result["snapshot"]["files"]["iconstate.raw.plist"]);
  EXPECT_EQ(dir.filename().string(), "20260102T030406123456Z_read_" + raw_hash.substr(0, 12))
      << "the folder's time is read after the observation time";
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"iconstate.raw.plist", "inventory.json", "meta.json"}));

  // The metadata agrees with the reply, member for member.
  const Json meta = *parse_json(slurp(dir / "meta.json"));
  // Built from the reply and from the same fact functions the capture relies on, so the test needs
  // no fixed host or provider values.
  Json expected = {
      {"counts", result["summary"]["counts"]},
      {"device", result["device"]},
      {"deviceRef", result["deviceRef"]},
      {"fidelity", result["fidelity"]},
      {"files", result["snapshot"]["files"]},
      {"helperVersion", helper_version()},
      {"host", host_facts()},
      {"label", "read"},
      {"metrics", result["metrics"]},
      {"observedAt", result["observedAt"]},
      {"pageCount", result["summary"]["pageCount"]},
      {"provider", provider_facts()},
      {"schemaVersion", 1},
  };
  // Compares bytes, not parsed values: a change of layout or spacing in the file fails here even
  // when the members are equal.
  EXPECT_EQ(slurp(dir / "meta.json"), dump_disk(expected));
  EXPECT_EQ(MUST(load_inventory(dir.string()))->at("apps").size(), 5u);
  EXPECT_TRUE(load_state(dir.string()));

  EXPECT_TRUE(has_request(phone, "springboard:getIconState"));
  EXPECT_TRUE(has_request(phone, "springboard:getHomeScreenIconMetrics"));
  EXPECT_TRUE(has_request(phone, "installation_proxy:Browse"));
  // The second capture below needs the lock as well, so the first must have let go of it.
  EXPECT_TRUE(lock_is_free());

  // A second capture makes a second folder that sorts after the first.
  const Json again = MUST(run_coroutine(capture(phone.udid, "read", context(phone))));
  // The name starts with the time, so plain string order is time order: this folder's clock
  // reading is two seconds after the first one's.
  EXPECT_GT(again["snapshot"]["snapshotDir"].get<std::string>(), dir.string());
}

// "Not asked for" must stay distinguishable from "no apps": the inventory is nullopt and its count
// null rather than 0, and no inventory.json appears.
TEST_F(Capture, WithoutTheAppListNothingIsBrowsedAndNoInventoryIsWritten) {
  SimPhone phone;
  const CapturedSnapshot captured =
      MUST(run_coroutine(capture_locked(phone.udid, "post0", WithInventory::No, context(phone))));
  EXPECT_EQ(captured.inventory, std::nullopt);
  EXPECT_TRUE(captured.result["inventoryCount"].is_null());
  EXPECT_EQ(captured.snapshot_dir, captured.result["snapshot"]["snapshotDir"]);
  EXPECT_EQ(names_in(captured.snapshot_dir), (std::vector<std::string>{"iconstate.raw.plist", "meta.json"}));
  // The Dock and at least one page, which is also the least that parse_raw accepts.
  EXPECT_GE(captured.layout.containers.size(), 2u);
  EXPECT_FALSE(has_request(phone, "installation_proxy:Browse"));
}

// Metrics are optional: their timeout gives null in the reply and in meta.json, whereas a timeout
// of the icon state fails the whole capture.
TEST_F(Capture, MetricsThatDoNotArriveInTimeAreNull) {
  const Json silent_metrics = {{"overrides", {{"springboard:getHomeScreenIconMetrics", {{"silent", true}}}}}};
  SimPhone phone(silent_metrics);
  CaptureContext c = context(phone);
  // Keeps the wait for the silent answer down to a second.
  c.limits.metrics = 1s;
  const Json result = MUST(run_coroutine(capture(phone.udid, "read", c)));
  EXPECT_TRUE(result["metrics"].is_null());
  const fs::path dir = result["snapshot"]["snapshotDir"].get<std::string>();
  EXPECT_TRUE((*parse_json(slurp(dir / "meta.json")))["metrics"].is_null());
  EXPECT_EQ(result["inventoryCount"], 5) << "the capture went on after the metrics";
}

// The phone's reply lacks BuildVersion. The key must still be present with null, so that readers
// find the same three members whatever the phone sent.
TEST_F(Capture, AMissingDeviceFactIsNull) {
  const Json values = {{"ProductType", "iPhone14,2"}, {"ProductVersion", "17.5"}};
  const Json reply = {{"Request", "GetValue"}, {"Value", values}};
  SimPhone phone(Json{{"overrides", {{"lockdown:GetValue:", {{"reply", reply}}}}}});
  const Json result = MUST(run_coroutine(capture(phone.udid, "read", context(phone))));
  EXPECT_EQ(result["device"], Json({{"BuildVersion", nullptr}, {"ProductType", "iPhone14,2"},
                                    {"ProductVersion", "17.5"}}));
}

TEST_F(Capture, FailuresLeaveNoFolderAndFreeTheLock) {
  // Each row changes one thing in an otherwise working phone, or asks for a phone that is not
  // there. The two INCOMPLETE_READ errors are those parse_raw gives, passed on unchanged.
  const struct {
    const char* what;
    Json scenario;
    std::string udid;  // empty: the phone's own
    AppError error;
  } cases[] = {
      {"an icon state that is not a property list",
       {{"overrides", {{"springboard:getIconState", {{"raw", "bm90IGEgcGxpc3Q="}}}}}}, "",
       AppError("INCOMPLETE_READ", "Icon state is not a valid plist")},
      {"an icon state that is a dictionary",
       {{"overrides", {{"springboard:getIconState", {{"reply", {{"buttonBar", Json::array()}}}}}}}}, "",
       AppError("INCOMPLETE_READ", "SpringBoard returned a dictionary instead of a layout")},
      {"an icon state that never arrives",
       {{"overrides", {{"springboard:getIconState", {{"silent", true}}}}}}, "",
       AppError("TIMEOUT", "Timed out waiting for the iPhone")},
      {"a phone that is not attached", Json::object(), "00008110-FFFFFFFFFFFFFFFF",
       AppError("DISCONNECTED", "No matching iPhone is connected by USB")},
      {"a pairing record that never arrives",
       {{"overrides", {{"usbmux:ReadPairRecord", {{"silent", true}}}}}}, "",
       AppError("TIMEOUT", "Timed out waiting for the iPhone")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SimPhone phone(c.scenario);
    CaptureContext ctx = context(phone);
    // Both limits are cut so that the two silent rows end well inside the five seconds checked
    // below.
    ctx.limits.icon_state = 1s;
    ctx.limits.lockdown = 1s;
    const std::string udid = c.udid.empty() ? phone.udid : c.udid;
    const auto started = std::chrono::steady_clock::now();
    const auto result = run_coroutine(capture(udid, "read", ctx));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // Stops here on an unexpected success, since error() may be read only from a failed result.
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    // The rows share one temporary folder, so not even the data folder itself may be created; one
    // leftover would also fail the rows after it.
    EXPECT_FALSE(fs::exists(tmp / "data")) << "nothing was written";
    EXPECT_TRUE(lock_is_free());
  }
}

TEST_F(Capture, ABusyLockAnswersBusyWithoutTouchingThePhone) {
  SimPhone phone;
  // Held until the end of the test. A second attempt from the same process counts as busy too,
  // which is what lets one process play both sides.
  auto held = device::try_lock_device();
  ASSERT_TRUE(held);
  CaptureContext c = context(phone);
  c.lock_wait = 200ms;
  EXPECT_EQ(run_coroutine(capture(phone.udid, "read", c)).error().code, "BUSY");
  // An empty list shows that the lock is taken before the phone is contacted at all.
  EXPECT_TRUE(phone.requests().empty());
}

}  // namespace
}  // namespace zpk::snapshot
