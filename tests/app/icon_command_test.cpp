#include "app/icon_command.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/device_commands.h"
#include "auth/harness.h"
#include "core/base64.h"
#include "core/json.h"
#include "device/icons.h"
#include "paths/data_root.h"
#include "snapshot/data_paths.h"
#include "support/expect_error.h"
#include "support/file_contents.h"
#include "support/must.h"
#include "support/scoped_env.h"
#include "support/sim_phone.h"
#include "support/temp_folder.h"

namespace zpk::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::expect_error;
using testing::ScopedEnv;
using testing::SimPhone;
using testing::TempFolder;

// The identifiers of the simulated phone's Home Screen, in byte order: apps, apps inside a
// folder, a web clip and the app of a weather widget.
const std::vector<std::string> kIds = {
    "com.apple.MobileSMS",   "com.apple.calculator",      "com.apple.mobilemail",
    "com.apple.mobilephone", "com.apple.mobilesafari",    "com.apple.weather",
    "com.apple.webapp.6C1E1D2A", "com.example.game",      "com.example.notes",
};

std::vector<std::string> keys_of(const Json& reply) {
  std::vector<std::string> out;
  for (const auto& [key, value] : reply.items()) out.push_back(key);
  return out;
}

TEST(AcceptableIcon, OnlyPngDataBelowTwoMillionBytes) {
  const std::string signature = "\x89PNG";
  const struct {
    std::string bytes;
    bool accepted;
  } cases[] = {
      {signature, true},
      {signature.substr(0, 3), false},
      {"", false},
      {"\xff\xd8\xff\xe0JFIF", false},
      {signature + std::string(1'999'995, 'x'), true},   // 1,999,999 bytes
      {signature + std::string(1'999'996, 'x'), false},  // 2,000,000 bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    EXPECT_EQ(acceptable_icon(c.bytes), c.accepted);
  }
}

struct IconCommand : ::testing::Test {
  TempFolder tmp;
  ScopedEnv root{paths::kDataDirVariable, (tmp / "data").string()};
  auth::Harness h;
  device::DeviceLock lock;
  device::DeviceLock writes;

  void SetUp() override { h.sign_in(); }

  IconContext context(const SimPhone& phone) {
    IconContext c{h.blocking};
    c.socket_path = phone.socket_path;
    c.lock = &lock;
    c.writes = &writes;
    c.lock_wait = 2s;
    c.request_deadline = 1s;
    return c;
  }
  // A fresh read of the phone; its snapshot folder.
  std::string read(const SimPhone& phone) {
    snapshot::CaptureContext c{h.blocking};
    c.socket_path = phone.socket_path;
    const Json capture = MUST(h.run(device_read_layout(h.state, phone.udid, c)));
    return capture["snapshot"]["snapshotDir"];
  }
  Result<Json> icons(const SimPhone& phone, const std::string& snapshot_dir) {
    return h.run(device_icons(h.state, phone.udid, snapshot_dir, context(phone)));
  }
  fs::path folder(const SimPhone& phone) const {
    return tmp / "data" / "devices" / snapshot::device_ref(phone.udid) / "icons";
  }
  static std::vector<std::string> asked(const SimPhone& phone) {
    std::vector<std::string> out;
    for (const Json& e : phone.events()) {
      if (e.value("event", "") == "request" && e.value("message", "") == "getIconPNGData") {
        out.push_back(e["body"]["bundleId"]);
      }
    }
    return out;
  }
};

TEST_F(IconCommand, FetchesOnceAndAnswersFromTheCacheWithoutTheLock) {
  SimPhone phone;
  const std::string dir = read(phone);
  const Json first = MUST(icons(phone, dir));
  EXPECT_EQ(keys_of(first), kIds);
  EXPECT_EQ(asked(phone), kIds);
  for (const std::string& id : kIds) {
    std::string png;
    ASSERT_TRUE(base64_decode(first[id].get<std::string>(), png));
    EXPECT_EQ(png, testing::slurp(folder(phone) / (id + ".png"))) << id;
  }

  // Everything is cached: the answer comes at once while another task holds the lock, and the
  // phone is not asked again.
  auto held = device::try_lock_device(lock);
  ASSERT_TRUE(held.has_value());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(MUST(icons(phone, dir)), first);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(asked(phone).size(), kIds.size());
}

TEST_F(IconCommand, RefusedRepliesAreLeftOutAndAskedForAgain) {
  SimPhone phone(Json{
      {"icons_missing", {"com.apple.calculator"}},
      {"icon_data",
       {{"com.apple.mobilemail", base64_encode("\xff\xd8\xff\xe0JFIF")},
        {"com.apple.mobilephone", base64_encode("\x89PN")},
        {"com.apple.weather", base64_encode("\x89PNG")}}},
  });
  const std::string dir = read(phone);
  const Json first = MUST(icons(phone, dir));
  EXPECT_FALSE(first.contains("com.apple.calculator"));
  EXPECT_FALSE(first.contains("com.apple.mobilemail"));
  EXPECT_FALSE(first.contains("com.apple.mobilephone"));
  EXPECT_EQ(first["com.apple.weather"], base64_encode("\x89PNG"));
  EXPECT_EQ(first.size(), kIds.size() - 3);

  MUST(icons(phone, dir));
  const auto all = asked(phone);
  EXPECT_EQ(std::vector<std::string>(all.begin() + kIds.size(), all.end()),
            (std::vector<std::string>{"com.apple.calculator", "com.apple.mobilemail",
                                      "com.apple.mobilephone"}));
}

TEST_F(IconCommand, ATimeOutOrALostConnectionEndsTheLoopWithWhatWasFetched) {
  // Each case is a phone of its own, so that each starts with an empty cache.
  const struct {
    const char* name;
    const char* udid;
    Json action;
  } cases[] = {
      {"time-out", "00008110-0000000000000001", {{"delay", 3}, {"after", 2}, {"times", 3}}},
      {"lost connection", "00008110-0000000000000002", {{"drop", true}, {"after", 2}, {"times", 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimPhone phone(
        Json{{"udid", c.udid}, {"overrides", {{"springboard:getIconPNGData", c.action}}}});
    const std::string dir = read(phone);
    const Json first = MUST(icons(phone, dir));
    EXPECT_EQ(keys_of(first), (std::vector<std::string>{kIds[0], kIds[1]}));
    EXPECT_EQ(asked(phone).size(), 3u);
    EXPECT_TRUE(device::try_lock_device(lock).has_value());

    // The next call asks only for what is still missing.
    EXPECT_EQ(keys_of(MUST(icons(phone, dir))), kIds);
    const auto all = asked(phone);
    EXPECT_EQ(std::vector<std::string>(all.begin() + 3, all.end()),
              std::vector<std::string>(kIds.begin() + 2, kIds.end()));
  }
}

TEST_F(IconCommand, AnIdentifierOfAHundredHanLettersIsCached) {
  std::string id;
  for (int i = 0; i < 100; ++i) id += "\xe4\xb8\xad";  // 中: 300 bytes in all
  const fs::path layout = tmp / "long-name.plist";
  testing::put(layout, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array>
<array><dict><key>bundleIdentifier</key><string>)" + id + R"(</string>
<key>displayIdentifier</key><string>)" + id + R"(</string></dict></array>
<array><dict><key>bundleIdentifier</key><string>com.example.notes</string></dict></array>
</array></plist>)");
  SimPhone phone(Json{{"layout_file", layout.string()}});
  const std::string dir = read(phone);
  const Json first = MUST(icons(phone, dir));
  EXPECT_EQ(keys_of(first), (std::vector<std::string>{"com.example.notes", id}));
  EXPECT_TRUE(fs::is_regular_file(device::icon_path(folder(phone), id)));
  // Answered from the cache the next time.
  EXPECT_EQ(MUST(icons(phone, dir)), first);
  EXPECT_EQ(asked(phone).size(), 2u);
}

TEST_F(IconCommand, AHomeScreenOfManyAppsIsFetchedAndCachedWhole) {
  // More icons than one batch of files: every one written, none left half-way.
  SimPhone phone(Json{{"layout_apps", 150}, {"icon_bytes", 3000}});
  const std::string dir = read(phone);
  const Json first = MUST(icons(phone, dir));
  ASSERT_EQ(first.size(), 150u);
  for (const auto& [id, png] : first.items()) {
    std::string bytes;
    ASSERT_TRUE(base64_decode(png.get<std::string>(), bytes));
    EXPECT_GT(bytes.size(), 2500u) << id;
    EXPECT_EQ(bytes, testing::slurp(folder(phone) / (id + ".png"))) << id;
  }
  EXPECT_EQ(testing::names_in(folder(phone)).size(), 150u) << "no temporary file stays";
  EXPECT_EQ(MUST(icons(phone, dir)), first);
  EXPECT_EQ(asked(phone).size(), 150u);
}

TEST_F(IconCommand, CommandsAtOnceTakeTurnsWritingTheSameIcons) {
  // Two commands for one Home Screen, both before anything is cached: both fetch every icon and
  // write it under the same temporary name. Neither may take the other's file away.
  SimPhone phone(Json{{"layout_apps", 150}, {"icon_bytes", 3000}});
  const std::string dir = read(phone);
  auto turn = device::try_lock_device(writes);
  ASSERT_TRUE(turn.has_value());
  IconContext c = context(phone);
  c.lock_wait = 60s;  // each waits while the other fetches, and both while the turn is held
  auto first = h.start(device_icons(h.state, phone.udid, dir, c));
  auto second = h.start(device_icons(h.state, phone.udid, dir, c));
  ASSERT_TRUE(phone.wait_until([](const std::vector<Json>& events) {
    return std::count_if(events.begin(), events.end(), [](const Json& e) {
             return e.value("message", "") == "getIconPNGData";
           }) == 300;
  }, 60s));
  // Both have fetched and wait for their turn to write: nothing is written yet.
  EXPECT_EQ(first.wait_for(200ms), std::future_status::timeout);
  EXPECT_FALSE(fs::exists(folder(phone)));

  turn.reset();
  const Json a = MUST(first.get());
  const Json b = MUST(second.get());
  ASSERT_EQ(a.size(), 150u);
  EXPECT_EQ(a, b);
  for (const auto& [id, png] : a.items()) {
    std::string bytes;
    ASSERT_TRUE(base64_decode(png.get<std::string>(), bytes));
    EXPECT_EQ(bytes, testing::slurp(folder(phone) / (id + ".png"))) << id;
  }
  EXPECT_EQ(testing::names_in(folder(phone)).size(), 150u) << "no temporary file stays";
}

TEST_F(IconCommand, AnIconThatCannotBeWrittenEndsTheCommandAndTheIconsBeforeItStay) {
  SimPhone phone;
  const std::string dir = read(phone);
  // Something that is no file stands where the fourth icon's temporary file goes.
  const fs::path blocked = folder(phone) / (kIds[3] + ".png.tmp");
  fs::create_directories(blocked / "inside");
  expect_error(icons(phone, dir), "SNAPSHOT_FAILED", "Could not write a local file");
  for (std::size_t i = 0; i < kIds.size(); ++i) {
    EXPECT_EQ(fs::exists(folder(phone) / (kIds[i] + ".png")), i < 3) << kIds[i];
  }
  EXPECT_EQ(testing::names_in(folder(phone)).size(), 4u) << "three icons and what blocked";

  // Once the way is clear, only the icons that were not written are asked for again.
  fs::remove_all(blocked);
  EXPECT_EQ(keys_of(MUST(icons(phone, dir))), kIds);
  const auto all = asked(phone);
  EXPECT_EQ(std::vector<std::string>(all.begin() + kIds.size(), all.end()),
            std::vector<std::string>(kIds.begin() + 3, kIds.end()));
}

TEST_F(IconCommand, NothingFetchedCreatesNoFolder) {
  SimPhone phone(Json{{"icons_missing", kIds}});
  const std::string dir = read(phone);
  EXPECT_EQ(MUST(icons(phone, dir)), Json::object());
  EXPECT_FALSE(fs::exists(folder(phone)));
  EXPECT_FALSE(fs::exists(folder(phone).parent_path() / "icons"));
}

TEST_F(IconCommand, FailuresBeforeAndDuringThePhonePhase) {
  SimPhone phone;
  const std::string dir = read(phone);
  {
    // Another task holds the lock while icons are missing.
    auto held = device::try_lock_device(lock);
    IconContext c = context(phone);
    c.lock_wait = 100ms;
    expect_error(h.run(device_icons(h.state, phone.udid, dir, c)), "BUSY",
                 "The iPhone is busy with another task. Try again in a moment.");
  }
  // The phone is not attached.
  expect_error(h.run(device_icons(h.state, "00008110-FFFFFFFFFFFFFFFF", dir, context(phone))),
               "DISCONNECTED", "No matching iPhone is connected by USB");
  EXPECT_TRUE(device::try_lock_device(lock).has_value());
  // A folder outside the data folder.
  expect_error(icons(phone, tmp.path.string()), "CONFLICT",
               "Path is outside the app's data folder");
  // Metadata whose device reference is not one.
  Json meta = *parse_json(testing::slurp(fs::path(dir) / "meta.json"));
  meta["deviceRef"] = "DEV-0123456789ab";
  testing::put(fs::path(dir) / "meta.json", dump_compact(meta));
  expect_error(icons(phone, dir), "CONFLICT", "Invalid device reference");
  meta.erase("deviceRef");
  testing::put(fs::path(dir) / "meta.json", dump_compact(meta));
  expect_error(icons(phone, dir), "CONFLICT", "Invalid device reference");
  EXPECT_TRUE(asked(phone).empty());
}

}  // namespace
}  // namespace zpk::app
