// Test helper: a simulated iPhone behind a simulated usbmuxd (tests/sim/iphone_sim.py), started
// in a temporary folder for the scope of one object and stopped when it is destroyed.
//
//   zpk::testing::SimPhone phone({{"supervised", true}});
//   auto handle = co_await find_device(phone.udid, phone.socket_path);
//
// The scenario is the JSON object described in tests/sim/README.md. Every connection, request
// and close the simulator sees is in its log; events() reads it, wait_until polls it. It needs
// no test framework, so the benchmarks start their phone with it too.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/json.h"
#include "support/child_process.h"
#include "support/file_contents.h"

namespace zpk::testing {

struct SimPhone {
  std::filesystem::path dir;
  std::string socket_path;
  std::string udid;
  std::filesystem::path pair_record_path;
  pid_t pid = -1;

  explicit SimPhone(const Json& scenario = Json::object()) {
    // Unix socket paths must stay under 108 bytes: a short folder directly under /tmp.
    std::string pattern = "/tmp/zpk-sim-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) fatal("mkdtemp failed");
    dir = pattern;
    const auto scenario_file = dir / "scenario.json";
    std::ofstream(scenario_file) << dump_compact(scenario);

    const std::string script = std::string(ZPK_SOURCE_DIR) + "/tests/sim/iphone_sim.py";
    const auto out = dir / "sim.out";
    pid = spawn_python3({script, "--dir", dir.string(), "--scenario", scenario_file.string()}, out);
    if (pid < 0) fatal("cannot start python3");

    const auto ready = dir / "ready.json";
    switch (wait_for_ready_file(pid, ready)) {
      case ReadyWait::Ready: break;
      case ReadyWait::Exited: fatal("the simulated iPhone stopped: " + slurp(out));
      case ReadyWait::TimedOut: fatal("the simulated iPhone never started");
    }
    const auto info = parse_json(slurp(ready));
    if (!info) fatal("unreadable ready.json");
    socket_path = (*info)["socket"].get<std::string>();
    udid = (*info)["udid"].get<std::string>();
    pair_record_path = (*info)["pair_record"].get<std::string>();
  }

  ~SimPhone() { stop(); }
  SimPhone(const SimPhone&) = delete;
  SimPhone& operator=(const SimPhone&) = delete;

  // Every event of the log, in order.
  std::vector<Json> events() const {
    std::vector<Json> out;
    std::istringstream in(slurp(dir / "log.jsonl"));
    for (std::string line; std::getline(in, line);) {
      if (auto j = parse_json(line)) out.push_back(std::move(*j));
    }
    return out;
  }

  // The requests, each as "channel:message" (a usbmuxd Connect as "usbmux:Connect:<port>").
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    for (const Json& e : events()) {
      if (e.value("event", "") != "request") continue;
      std::string r = e.value("channel", "") + ":" + e.value("message", "");
      if (e.contains("port")) r += ":" + std::to_string(e["port"].get<int>());
      out.push_back(std::move(r));
    }
    return out;
  }

  // Polls the log until `ready` holds or `limit` passes; returns whether it held.
  bool wait_until(const std::function<bool(const std::vector<Json>&)>& ready,
                  std::chrono::seconds limit = std::chrono::seconds(20)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (ready(events())) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Whether the simulator has seen the connection with this log id close.
  bool closed(int conn) const {
    return wait_until([conn](const std::vector<Json>& events) {
      for (const Json& e : events) {
        if (e.value("conn", 0) == conn && e.value("event", "") == "close") return true;
      }
      return false;
    });
  }

  std::string pair_record() const { return slurp(pair_record_path); }
  // The framed body of the last setIconState message the phone received, as received.
  std::string last_set_icon_state() const {
    return slurp(dir / "last_set_icon_state.bin");
  }

  void stop() {
    stop_child(pid, std::chrono::seconds(5));
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
      dir.clear();
    }
  }

 private:
  // A test that cannot start its phone fails with the exception's text; so does a benchmark.
  [[noreturn]] void fatal(const std::string& why) {
    stop();
    throw std::runtime_error(why);
  }
};

}  // namespace zpk::testing
