/*
 * Drives the device commands against simulated phones, the fake backend and a data folder of the
 * test's own, from the refusals that come before any device traffic to the snapshots that reads
 * leave on disk. The order of the checks matters as much as their texts: the session comes first,
 * then the shape of the identifier, and only then the phone. Tests therefore look at what the
 * phone was asked as well as at the answer. Snapshot folders returned by one command are passed on
 * to the next, as a caller would do.
 */
#include "app/device_commands.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/icon_command.h"
#include "auth/harness.h"
#include "paths/data_root.h"
#include "prereq/prereq_commands.h"
#include "snapshot/data_paths.h"
#include "snapshot/snapshot_files.h"
#include "support/expect_error.h"
#include "support/must.h"
#include "support/scoped_env.h"
#include "support/sim_phone.h"
#include "support/temp_folder.h"

namespace zpk::app {
namespace {

namespace fs = std::filesystem;
using testing::expect_error;
using testing::ScopedEnv;
using testing::SimPhone;
using testing::TempFolder;

// The simulated phone's model and build.
const Json kEnablingRow = {{"product_type", "iPhone15,2"}, {"build_version", "21F90"},
                           {"write_enabled", true}};

// There is no SetUp: a test starts signed out and signs in itself, which lets the first test see
// the session refusals. The member order counts, since the path in root is built from tmp, and h
// is destroyed before both.
struct DeviceCommands : ::testing::Test {
  TempFolder tmp;
  ScopedEnv root{paths::kDataDirVariable, (tmp / "data").string()};
  auth::Harness h;

  snapshot::CaptureContext capture_context(const SimPhone& phone) {
    snapshot::CaptureContext c{h.blocking};
    c.socket_path = phone.socket_path;
    return c;
  }
  Result<Json> read_layout(const SimPhone& phone, std::string udid) {
    return h.run(device_read_layout(h.state, std::move(udid), capture_context(phone)));
  }
  Result<Json> read_layout(const SimPhone& phone) { return read_layout(phone, phone.udid); }
  Result<Json> probe(const SimPhone& phone, std::string udid) {
    return h.run(device_probe(h.state, std::move(udid), phone.socket_path));
  }
  // Counts over the whole test, not since the last call.
  std::size_t compat_fetches() { return h.backend.requests_to("ios_compatibility").size(); }
};

TEST_F(DeviceCommands, EveryCommandRequiresASessionBeforeTouchingThePhone) {
  SimPhone phone;
  IconContext icons{h.blocking};
  icons.socket_path = phone.socket_path;
  // All six commands run while this list is built, so the check of the phone's requests at the end
  // covers every one of them. The folder given to the last two is the data root, not a snapshot,
  // and the answer is still the session error.
  const std::vector<std::pair<const char*, Result<Json>>> answers = {
      {"discover", h.run(prereq::device_discover(h.auth(), phone.socket_path))},
      {"probe", probe(phone, phone.udid)},
      {"read", read_layout(phone)},
      {"snapshots", h.run(device_snapshots(h.state, snapshot::device_ref(phone.udid)))},
      {"apps", h.run(device_apps(h.state, (tmp / "data").string()))},
      {"icons", h.run(device_icons(h.state, phone.udid, (tmp / "data").string(), icons))},
  };
  for (const auto& [name, answer] : answers) {
    SCOPED_TRACE(name);
    expect_error(answer, "AUTH_REQUIRED", "Please sign in");
  }
  EXPECT_TRUE(phone.requests().empty());
}

TEST_F(DeviceCommands, UdidsOutsideTheRuleAreRefusedBeforeAnyDeviceTraffic) {
  h.sign_in();
  SimPhone phone;
  IconContext icons{h.blocking};
  icons.socket_path = phone.socket_path;
  // The first is one character short of the 20 dashes accepted below, and the second is too long.
  // The other three are 25 bytes, the length of a real identifier here, so only their characters
  // can be at fault: a g, a space, and an accented letter that takes two UTF-8 bytes.
  const std::vector<std::string> udids = {std::string(19, 'a'), std::string(65, 'a'),
                                         "0000811g-001A2B3C4D5E802E", "00008110 001A2B3C4D5E802E",
                                         "00008110-001A2B3C4D5E80\xc3\xa9"};
  for (const std::string& udid : udids) {
    SCOPED_TRACE(udid);
    expect_error(probe(phone, udid), "CONFLICT", "Invalid device identifier");
    expect_error(read_layout(phone, udid), "CONFLICT", "Invalid device identifier");
    expect_error(h.run(device_icons(h.state, udid, (tmp / "data").string(), icons)), "CONFLICT",
                 "Invalid device identifier");
  }
  // This has to come before the next call, which passes the rule and goes on to look for the
  // phone.
  EXPECT_TRUE(phone.requests().empty());
  // Only dashes pass the rule; no attached phone has that identifier.
  expect_error(read_layout(phone, std::string(20, '-')), "DISCONNECTED",
               "No matching iPhone is connected by USB");
}

TEST_F(DeviceCommands, TheProbeCarriesTheCompatibilityDecision) {
  h.sign_in();
  // The row names the simulated phone's own model and build; that match is what makes the verdict
  // "validated" below.
  h.backend.set_compat(Json::array({kEnablingRow}));
  {
    SimPhone phone;
    const Json reply = MUST(probe(phone, phone.udid));
    EXPECT_EQ(reply["paired"], true);
    EXPECT_EQ(reply["readiness"], "ready");
    EXPECT_EQ(reply["writeSupport"], "validated");
    EXPECT_TRUE(reply.contains("supervision"));
    // The next block expects 1 again: the count is cumulative, so a second fetch for the
    // supervised phone would show as 2.
    EXPECT_EQ(compat_fetches(), 1u);
  }
  {
    // A supervised phone is unknown whatever the table says, and the table is not consulted.
    SimPhone phone(Json{{"supervised", true}});
    const Json reply = MUST(probe(phone, phone.udid));
    EXPECT_EQ(reply["supervision"]["supervised"], true);
    EXPECT_EQ(reply["writeSupport"], "unknown");
    EXPECT_EQ(compat_fetches(), 1u);
  }
  {
    // A phone that does not trust this computer still answers, with the table's verdict.
    SimPhone phone(Json{{"host_trusted", false}});
    const Json reply = MUST(probe(phone, phone.udid));
    EXPECT_EQ(reply["paired"], false);
    EXPECT_EQ(reply["readiness"], "untrusted");
    EXPECT_FALSE(reply.contains("supervision"));
    EXPECT_EQ(reply["writeSupport"], "validated");
  }
  // A probe must not keep DEVICE_LOCK after its answer, or later reads and writes would find it
  // taken.
  EXPECT_TRUE(device::try_lock_device().has_value());
}

TEST_F(DeviceCommands, ReadsBecomeSnapshotsThatListNewestFirst) {
  h.sign_in();
  SimPhone phone;
  const std::string ref = snapshot::device_ref(phone.udid);
  // A phone that was never read gives an empty list, not an error.
  EXPECT_EQ(MUST(h.run(device_snapshots(h.state, ref))), Json::array());

  const Json first = MUST(read_layout(phone));
  const Json second = MUST(read_layout(phone));
  EXPECT_EQ(first["deviceRef"], ref);
  // Two reads in quick succession must not share a folder, or the list below would have one entry
  // instead of two.
  EXPECT_NE(first["snapshot"]["snapshotDir"], second["snapshot"]["snapshotDir"]);
  EXPECT_FALSE(first["summary"]["dock"].empty());

  const Json list = MUST(h.run(device_snapshots(h.state, ref)));
  ASSERT_EQ(list.size(), 2u);
  // The second read is expected at index 0, so the order is the reverse of the calls.
  EXPECT_EQ(list[0]["snapshotDir"], second["snapshot"]["snapshotDir"]);
  EXPECT_EQ(list[1]["snapshotDir"], first["snapshot"]["snapshotDir"]);
  for (const Json& entry : list) EXPECT_EQ(entry["label"], "read");

  const Json apps = MUST(h.run(device_apps(h.state, second["snapshot"]["snapshotDir"])));
  ASSERT_FALSE(apps.empty());
  EXPECT_TRUE(std::any_of(apps.begin(), apps.end(),
                          [](const Json& row) { return row["onHomeScreen"] == true; }));
}

TEST_F(DeviceCommands, PairingRecordsOfEveryShapeAreReadWhenTheRootSignedThePhone) {
  h.sign_in();
  // Real records: SHA-1, empty names, no key identifiers; then their odd cases, and the named
  // SHA-256 form.
  const Json accepted[] = {
      Json::object(),
      {{"validity", "expired"}},
      {{"validity", "not_yet_valid"}},
      {{"device_key_bits", 1024}},
      {{"certificates", "modern"}},
  };
  // Neither the validity dates nor a short device key decide the matter: an expired, a not yet
  // valid and a 1024-bit certificate all still give "ready", and a full read succeeds too.
  for (const Json& scenario : accepted) {
    SCOPED_TRACE(scenario.dump());
    SimPhone phone(scenario);
    const Json probed = MUST(probe(phone, phone.udid));
    EXPECT_EQ(probed["readiness"], "ready");
    EXPECT_EQ(probed["paired"], true);
    const Json read = MUST(read_layout(phone));
    EXPECT_TRUE(fs::is_directory(read["snapshot"]["snapshotDir"].get<std::string>()));
  }
  // The phone's certificate signed by another root, or by the host's key: the phone is not the
  // one this computer paired with. Phones of their own, so no earlier read's folder is in view.
  const Json refused[] = {
      {{"foreign_root", true}, {"udid", "00008110-0000000000000F01"}},
      {{"device_signer", "host"}, {"udid", "00008110-0000000000000F02"}},
  };
  for (const Json& scenario : refused) {
    SCOPED_TRACE(scenario.dump());
    SimPhone phone(scenario);
    // Compare the phone that does not trust this computer, which the probe answers with readiness
    // "untrusted". A wrong signer is an error of the probe itself.
    expect_error(probe(phone, phone.udid), "UNSUPPORTED", "iPhone communication failed: TLS error");
    expect_error(read_layout(phone), "UNSUPPORTED", "iPhone communication failed: TLS error");
    // The refused read must leave nothing behind, not even the phone's empty snapshot folder.
    EXPECT_FALSE(fs::exists(MUST(snapshot::snapshots_folder(snapshot::device_ref(phone.udid)))));
  }
}

TEST_F(DeviceCommands, TwoReadsAtOnceTakeTurnsOnTheLock) {
  h.sign_in();
  SimPhone phone;
  const auto context = capture_context(phone);
  // Both reads are started before either is waited for, so they compete for the same lock. MUST on
  // both results means that the one that comes second has to wait its turn and succeed, not fail
  // because the phone is busy. The names a and b say nothing about which one gets the lock first.
  auto a = h.start(device_read_layout(h.state, phone.udid, context));
  auto b = h.start(device_read_layout(h.state, phone.udid, context));
  const Json first = MUST(a.get());
  const Json second = MUST(b.get());
  EXPECT_NE(first["snapshot"]["snapshotDir"], second["snapshot"]["snapshotDir"]);
  EXPECT_EQ(MUST(h.run(device_snapshots(h.state, first["deviceRef"]))).size(), 2u);
}

TEST_F(DeviceCommands, SnapshotListsAndAppListsRefuseWhatTheyCannotRead) {
  h.sign_in();
  // Each value breaks the form in one way: a prefix in capitals, digits in capitals, then 11 and
  // 13 characters after the dash where the accepted form has 12.
  const std::vector<std::string> refs = {"DEV-0123456789ab", "dev-0123456789AB",
                                         "dev-0123456789a", "dev-0123456789abc"};
  for (const std::string& ref : refs) {
    SCOPED_TRACE(ref);
    expect_error(h.run(device_snapshots(h.state, ref)), "CONFLICT", "Invalid device reference");
  }
  // With the data root in place, the first case is about the absent snapshot folder alone. It gets
  // the same answer as a path that really lies outside the root.
  fs::create_directories(tmp / "data");
  expect_error(h.run(device_apps(h.state, (tmp / "data" / "no-such-snapshot").string())),
               "CONFLICT", "Path is outside the app's data folder");
  expect_error(h.run(device_apps(h.state, (tmp / "elsewhere").string())), "CONFLICT",
               "Path is outside the app's data folder");
}

TEST_F(DeviceCommands, DiscoveryListsOnlyUsbPhonesInTheServicesOrder) {
  h.sign_in();
  // The network phone sits between the two USB phones, so the test shows both that it is dropped
  // and that the others keep their order.
  SimPhone phone(Json{{"devices", Json::array({
                          {{"udid", "00008110-00000000000000A1"}, {"connection", "USB"},
                           {"device_id", 3}},
                          {{"udid", "00008110-00000000000000B2"}, {"connection", "Network"},
                           {"device_id", 4}, {"network_address", "192.168.1.20"}},
                          {{"udid", "00008110-00000000000000C3"}, {"connection", "USB"},
                           {"device_id", 5}},
                      })}});
  // The full comparison also fixes the shape of a row: the service's device_id must not appear in
  // it.
  EXPECT_EQ(MUST(h.run(prereq::device_discover(h.auth(), phone.socket_path))),
            (Json::array({{{"connectionType", "USB"}, {"udid", "00008110-00000000000000A1"}},
                          {{"connectionType", "USB"}, {"udid", "00008110-00000000000000C3"}}})));
  // Nothing listens at this path, so the connection itself fails. That is reported as an error,
  // never as an empty list of phones.
  expect_error(h.run(prereq::device_discover(h.auth(), (tmp / "no-usbmuxd").string())),
               "APPLE_SERVICE_UNAVAILABLE", "Cannot reach the macOS iPhone service (usbmux)");
}

}  // namespace
}  // namespace zpk::app
