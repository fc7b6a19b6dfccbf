// What the writer's tests share: a data folder of their own, a lock of their own, a write
// context pointed at one simulated phone with short waits, and plans made the way the preview
// commands make them, from a read of that phone.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <asio/thread_pool.hpp>

#include "arrange/layouts.h"
#include "core/json.h"
#include "device/lock.h"
#include "paths/data_root.h"
#include "planning/plan.h"
#include "plist/codec.h"
#include "snapshot/capture.h"
#include "snapshot/data_paths.h"
#include "snapshot/snapshot_store.h"
#include "support/file_contents.h"
#include "support/must.h"
#include "support/run_coroutine.h"
#include "support/scoped_env.h"
#include "support/sim_phone.h"
#include "support/temp_folder.h"
#include "writer/write_context.h"

namespace zpk::writer {

using namespace std::chrono_literals;
using testing::SimPhone;

struct WriterHarness : ::testing::Test {
  testing::TempFolder tmp;
  testing::ScopedEnv root{paths::kDataDirVariable, (tmp / "data").string()};
  asio::thread_pool pool{2};
  device::DeviceLock lock;

  WriteContext context(const SimPhone& phone) {
    WriteContext c{snapshot::CaptureContext{pool}};
    c.capture.socket_path = phone.socket_path;
    c.capture.lock = &lock;
    c.capture.lock_wait = 2s;
    c.delivery.reply = 300ms;
    c.read_back_wait = 10ms;
    return c;
  }

  template <class T>
  static T run(asio::awaitable<T> task) {
    return testing::run_coroutine(std::move(task));
  }

  // A "read" snapshot of the phone, as device_read_layout makes it; its folder.
  std::string read(const SimPhone& phone) {
    const Json result = MUST(run(snapshot::capture(phone.udid, "read", context(phone).capture)));
    return result["snapshot"]["snapshotDir"].get<std::string>();
  }

  // The arrangement that swaps the first two items of the Dock of the layout in `snapshot_dir`.
  static Json swapped_dock(const std::string& snapshot_dir) {
    const snapshot::StoredState stored = MUST(snapshot::load_state(snapshot_dir));
    Json arrangement = testing::identity_arrangement(stored.layout.containers);
    std::swap(arrangement["dock"][0], arrangement["dock"][1]);
    return arrangement;
  }

  // The plan of a preview that swaps the Dock's first two items on a fresh read.
  planning::Plan swap_plan(const SimPhone& phone) {
    const std::string dir = read(phone);
    planning::ArrangementPreview preview = MUST(planning::plan_arrangement(dir, swapped_dock(dir)));
    EXPECT_FALSE(preview.unchanged);
    return std::move(preview.plan);
  }

  // The journal named by a result's "journal", parsed.
  static Json journal_of(const Json& result) {
    return parse_json(testing::slurp(json_text(result, "journal"))).value_or(Json());
  }

  // Every journal file of the device, parsed.
  std::vector<Json> journals(const SimPhone& phone) const {
    std::vector<Json> out;
    const auto folder = tmp / "data" / "devices" / snapshot::device_ref(phone.udid) / "journal";
    if (!std::filesystem::exists(folder)) return out;
    for (const std::string& name : testing::names_in(folder)) {
      out.push_back(parse_json(testing::slurp(folder / name)).value_or(Json()));
    }
    return out;
  }

  // The one journal written since the last call, which removes it; null when there is none or
  // there are several.
  Json only_journal(const SimPhone& phone) const {
    const std::vector<Json> all = journals(phone);
    std::error_code ignored;
    std::filesystem::remove_all(
        tmp / "data" / "devices" / snapshot::device_ref(phone.udid) / "journal", ignored);
    EXPECT_EQ(all.size(), 1u);
    return all.size() == 1 ? all[0] : Json();
  }

  static std::vector<std::string> states_of(const Json& journal) {
    std::vector<std::string> out;
    for (const Json& e : journal.value("events", Json::array()))
      out.push_back(e.value("state", ""));
    return out;
  }

  static std::size_t count(const SimPhone& phone, const std::string& request) {
    const auto all = phone.requests();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), request));
  }
};

// The simulator's own layout fixture.
inline plist::Array fixture_layout() {
  const std::string bytes =
      testing::slurp(std::string(ZPK_SOURCE_DIR) + "/tests/sim/fixtures/iconstate.plist");
  plist::Value value = MUST(plist::read(bytes));
  return std::move(*value.as_array());
}

}  // namespace zpk::writer
