// Test helper: starts tests/update/update_server.py in a temporary folder, tells it what each
// path answers and stops it again.
//
//   zpk::testing::UpdateServer server;                       // listening once constructed
//   server.put_file("/files/app.tar.gz", archive_bytes);
//   server.route("/updates/mac/latest.json", {{"body", manifest_text}});
//   ... fetch server.url("/files/app.tar.gz") trusting server.ca_file() ...
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/bytes.h"
#include "core/json.h"
#include "support/child_process.h"
#include "support/file_contents.h"
#include "support/temp_folder.h"

namespace zpk::testing {

class UpdateServer {
 public:
  static constexpr std::string_view kManifestPath = "/updates/mac/latest.json";

  UpdateServer() {
    write_routes();
    const std::string script = std::string(ZPK_SOURCE_DIR) + "/tests/update/update_server.py";
    const Json info = start_python_peer(pid_, {script, "--dir", dir_.path.string()},
                                        dir_ / "server.json", "update server");
    base_address_ = info.value("base_address", "");
    ca_file_ = info.value("ca_file", "");
  }
  ~UpdateServer() { stop_child(pid_); }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  std::string url(std::string_view path) const { return base_address_ + std::string(path); }
  std::string endpoint() const { return url(kManifestPath); }
  const std::string& ca_file() const { return ca_file_; }

  // What `path` answers from now on (see update_server.py for the members).
  void route(std::string_view path, Json reply) {
    routes_[std::string(path)] = std::move(reply);
    write_routes();
  }
  // `path` answers these bytes; `extra` adds members such as "stall_after".
  void put_file(std::string_view path, BytesView bytes, Json extra = Json::object()) {
    const std::string name = "file-" + std::to_string(++files_);
    put(dir_ / name, Bytes(bytes));
    extra["file"] = name;
    route(path, std::move(extra));
  }
  void put_manifest(const Json& manifest) { route(kManifestPath, {{"body", dump_compact(manifest)}}); }

  // Every path requested so far, in order.
  std::vector<std::string> requests() const {
    std::vector<std::string> out;
    std::ifstream in(dir_ / "requests.log");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  void write_routes() {
    const auto partial = dir_ / "routes.json.partial";
    put(partial, dump_compact(routes_));
    std::filesystem::rename(partial, dir_ / "routes.json");
  }

  TempFolder dir_;
  pid_t pid_ = -1;
  Json routes_ = Json::object();
  int files_ = 0;
  std::string base_address_;
  std::string ca_file_;
};

}  // namespace zpk::testing
