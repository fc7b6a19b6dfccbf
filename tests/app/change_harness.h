// What the tests of the change commands share: a signed-in account against the fake backend,
// whose compatibility table enables the simulated phone's model and build, a data folder of
// their own, and the context of the writes pointed at one simulated phone with short waits.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "auth/harness.h"
#include "paths/data_root.h"
#include "snapshot/capture.h"
#include "snapshot/data_paths.h"
#include "support/must.h"
#include "support/scoped_env.h"
#include "support/sim_phone.h"
#include "support/temp_folder.h"
#include "writer/write_context.h"

namespace zpk::app {

using namespace std::chrono_literals;
using testing::SimPhone;

// The simulated phone's model and build.
inline const Json kEnablingRow = {
    {"product_type", "iPhone15,2"}, {"build_version", "21F90"}, {"write_enabled", true}};

struct ChangeCommands : ::testing::Test {
  testing::TempFolder tmp;
  testing::ScopedEnv root{paths::kDataDirVariable, (tmp / "data").string()};
  auth::Harness h;

  void SetUp() override {
    h.sign_in();
    h.backend.set_compat(Json::array({kEnablingRow}));
  }

  writer::WriteContext context(const std::string& socket_path) {
    writer::WriteContext c{snapshot::CaptureContext{h.blocking}};
    c.capture.socket_path = socket_path;
    c.delivery.reply = 300ms;
    c.read_back_wait = 10ms;
    return c;
  }
  writer::WriteContext context(const SimPhone& phone) { return context(phone.socket_path); }

  // A "read" snapshot of the phone; its folder.
  std::string read(const SimPhone& phone) {
    const Json result = MUST(h.run(snapshot::capture(phone.udid, "read", context(phone).capture)));
    return result["snapshot"]["snapshotDir"].get<std::string>();
  }

  std::size_t stored_plans() {
    std::lock_guard lock(h.state.plans.mutex);
    return h.state.plans.entries.size();
  }
};

}  // namespace zpk::app
