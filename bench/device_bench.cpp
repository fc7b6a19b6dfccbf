// Reading the simulated iPhone (tests/sim/iphone_sim.py): a capture of the realistic icon state,
// and the first fetch of a Home Screen's icons.
//
//   capture   the processor time of this process per capture (every thread of it: the TLS
//             sessions, parsing, hashing, the snapshot files), and beside it the simulator's own,
//             read from its process clock. The phone holds the 1x icon state and lists its 330
//             apps, as make_apps.py gives them, from the installation proxy.
//   icons     snapshot_icons of a snapshot of 300 apps whose icons are PNG files of about 20 KB,
//             with the icon cache emptied before every fetch, against the floors of icon_floor.h:
//             the same frames moved over a plain Unix socket between this process and a peer,
//             and that transfer followed by the same durable file writes as the cache's. Wall and
//             processor time (of this process; neither the simulator's nor the peer's), with the
//             data folder on a disk's file system (ext4 where the benchmark runs on Debian) and
//             on tmpfs.
//
//   device_bench FIXTURES_FOLDER DISK_FOLDER [harness options, see harness.h]
// DISK_FOLDER holds the data folders on disk (the build folder will do); tmpfs is /dev/shm.
#include <stdlib.h>
#include <sys/statfs.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <asio/thread_pool.hpp>

#include "app/icon_command.h"
#include "device/framing.h"
#include "device/icons.h"
#include "device/springboard.h"
#include "harness.h"
#include "icon_floor.h"
#include "paths/data_root.h"
#include "plist/codec.h"
#include "preserve/preservation.h"
#include "snapshot/capture.h"
#include "snapshot/data_paths.h"
#include "snapshot/snapshot_store.h"
#include "support/file_contents.h"
#include "support/run_coroutine.h"
#include "support/sim_phone.h"

namespace {

namespace fs = std::filesystem;
using zpk::Json;
using zpk::bench::Clock;
using zpk::bench::Contender;
using zpk::bench::Exchange;
using zpk::bench::Figure;
using zpk::bench::Goal;
using zpk::bench::Meter;
using zpk::bench::Row;
using zpk::bench::seconds_of;
using zpk::testing::run_coroutine;
using zpk::testing::SimPhone;

constexpr int kIconApps = 300;
constexpr int kIconBytes = 20'000;
constexpr std::size_t kLayoutApps = 330;  // the apps of the 1x icon state

template <class T>
T must(zpk::Result<T> result, const std::string& what) {
  if (!result) throw std::runtime_error(what + ": " + result.error().message);
  return std::move(*result);
}

// A folder of its own under `parent`, removed with everything in it at the end.
struct Scratch {
  fs::path path;
  explicit Scratch(const fs::path& parent) {
    std::string pattern = (parent / "zpk-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
    path = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

void use_data_folder(const fs::path& folder) {
  ::setenv(zpk::paths::kDataDirVariable, folder.c_str(), 1);
}

// The name of the file system that holds `folder`.
std::string file_system_of(const fs::path& folder) {
  struct statfs st {};
  if (::statfs(folder.c_str(), &st) != 0) return "unknown";
  switch (static_cast<unsigned long>(st.f_type)) {
    case 0xEF53: return "ext4";  // the ext2/3/4 driver
    case 0x01021994: return "tmpfs";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x794C7630: return "overlayfs";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "fs 0x%lx", static_cast<unsigned long>(st.f_type));
      return text;
    }
  }
}

// The processor time of another process of ours, in seconds.
Meter process_cpu_of(pid_t pid, std::string name) {
  clockid_t id{};
  if (::clock_getcpuclockid(pid, &id) != 0) throw std::runtime_error("no clock for " + name);
  return Meter{std::move(name), [id] { return seconds_of(id); }};
}

struct Bench {
  asio::thread_pool pool{4};  // as many threads for blocking work as the runtime's

  zpk::snapshot::CaptureContext capture_context(const SimPhone& phone) {
    zpk::snapshot::CaptureContext c{pool};
    c.socket_path = phone.socket_path;
    return c;
  }
  Json capture(const SimPhone& phone) {
    return must(run_coroutine(zpk::snapshot::capture(phone.udid, "read", capture_context(phone))),
                "capture");
  }
};

std::vector<Row> capture_rows(Bench& bench, const SimPhone& phone, const fs::path& data) {
  const auto once = [&bench, &phone, data] {
    use_data_folder(data);
    const Json result = bench.capture(phone);
    if (result["summary"]["pageCount"] != 15 || result["inventoryCount"] != kLayoutApps) {
      throw std::runtime_error("not the 1x layout with its apps");
    }
  };
  return {
      Row{"capture, 1x layout: our CPU",
          {Contender{"ours", once}},
          Figure{"ours", "", ""},
          Goal{"<", 0.045},
          Clock::ProcessCpu},
      Row{"capture, 1x layout: simulator's CPU",
          {Contender{"simulator", once}},
          Figure{"simulator", "", ""},
          std::nullopt,
          Clock::Wall,
          process_cpu_of(phone.pid, "the simulator's process cpu")},
  };
}

// The frames of a first fetch of these icons, as they cross the wire: each request as the
// program frames it, each reply as the phone sends it, read once through the program's own
// connection (the setup of the floors, not measured).
asio::awaitable<zpk::Result<std::vector<Exchange>>> fetch_frames(
    std::string udid, std::string socket, std::vector<std::string> ids) {
  namespace device = zpk::device;
  ZPK_CO_TRY(const device::DeviceHandle handle, co_await device::find_device(udid, socket));
  ZPK_CO_TRY(device::DeviceStream springboard,
             co_await device::with_timeout(std::chrono::seconds(30),
                                           device::springboard_connect(handle)));
  std::vector<Exchange> exchanges;
  for (const std::string& id : ids) {
    zpk::plist::Dict request;
    request.set("command", "getIconPNGData");
    request.set("bundleId", id);
    auto body = co_await device::send_plist_request(springboard, request);
    if (!body) co_return std::unexpected(device::map_err(body.error()));
    const auto value = zpk::plist::read(*body);
    const zpk::plist::Dict* reply = value ? value->as_dict() : nullptr;
    const zpk::plist::Value* png = reply ? reply->find("pngData") : nullptr;
    const auto* data = png ? std::get_if<zpk::plist::Data>(&png->v) : nullptr;
    const std::size_t at = data ? body->find(data->bytes) : std::string::npos;
    if (at == std::string::npos) co_return zpk::fail("BENCH", "no icon in the reply for " + id);
    const auto xml = zpk::plist::write_xml(zpk::plist::Value(request));
    if (!xml) co_return zpk::fail("BENCH", "the request for " + id + ": " + xml.error().detail);
    Exchange e;
    e.request = device::frame(*xml);
    e.reply = device::frame(*body);
    e.icon_at = 4 + at;
    e.icon_size = data->bytes.size();
    e.file_name = zpk::device::icon_path("", id).filename().string();
    exchanges.push_back(std::move(e));
  }
  co_return exchanges;
}

// One data folder on one file system, holding a snapshot of the 300-app phone.
struct IconFolder {
  Scratch scratch;
  std::string file_system;
  std::string snapshot_dir;
  fs::path icons;
};

// The floors: the frames of the fetch, the peer that answers them (both made with the first
// rows) and the buffers the replies are read into.
struct Floors {
  std::vector<Exchange> exchanges;
  std::unique_ptr<zpk::bench::FramePeer> peer;
  std::vector<std::string> replies;
};

std::size_t least_icon_bytes() { return std::size_t{kIconApps} * kIconBytes * 9 / 10; }

std::vector<Row> icon_rows(Bench& bench, const SimPhone& phone, IconFolder& folder,
                           Floors& floors, double goal) {
  const fs::path data = folder.scratch.path;
  use_data_folder(data);
  const Json capture = bench.capture(phone);
  folder.snapshot_dir = capture["snapshot"]["snapshotDir"];
  folder.icons = data / "devices" / zpk::snapshot::device_ref(phone.udid) / "icons";
  const auto stored = must(zpk::snapshot::load_state(folder.snapshot_dir), "the snapshot");
  const std::set<std::string> ids =
      zpk::device::icon_ids(zpk::preserve::leaves(stored.layout.containers));
  if (ids.size() != kIconApps) throw std::runtime_error("not the 300-app layout");
  if (!floors.peer) {
    floors.exchanges = must(run_coroutine(fetch_frames(phone.udid, phone.socket_path,
                                                       {ids.begin(), ids.end()})),
                            "the frames of the icons");
    floors.peer = std::make_unique<zpk::bench::FramePeer>(floors.exchanges);
  }

  const IconFolder* f = &folder;
  const Contender ours{
      "ours",
      [&bench, &phone, f] {
        zpk::app::IconContext context{bench.pool};
        context.socket_path = phone.socket_path;
        const Json reply =
            must(run_coroutine(zpk::app::snapshot_icons(phone.udid, f->snapshot_dir, context)),
                 "snapshot_icons");
        if (reply.size() != kIconApps) throw std::runtime_error("icons missing from the reply");
      },
      [data, f] {
        use_data_folder(data);
        fs::remove_all(f->icons);  // every fetch is a first fetch
      }};
  Floors* fl = &floors;
  const auto transfer = [fl] {
    if (zpk::bench::move_frames(fl->peer->socket_path, fl->exchanges, fl->replies) <
        least_icon_bytes()) {
      throw std::runtime_error("the icons are smaller than asked for");
    }
  };
  const Contender raw{"raw transfer", transfer};
  const fs::path floor_icons = data / "floor-icons";
  const Contender durable{"transfer + files",
                          [fl, transfer, floor_icons] {
                            transfer();
                            zpk::bench::write_durably(floor_icons, fl->exchanges, fl->replies);
                          },
                          [floor_icons] { fs::remove_all(floor_icons); }};

  const std::string title = std::to_string(kIconApps) + " icons, " + folder.file_system;
  std::vector<Row> rows;
  for (const auto& [clock, name] :
       {std::pair{Clock::Wall, "wall"}, std::pair{Clock::ProcessCpu, "CPU"}}) {
    rows.push_back(Row{title + ": " + name,
                       {ours, raw},
                       Figure{"ours", "raw transfer", "of the raw transfer"},
                       Goal{"<", goal},
                       clock});
    // No row's title holds another's: --only, and --callgrind through it, pick rows by a part of
    // their title.
    rows.push_back(Row{title + ", with files: " + name,
                       {ours, durable},
                       Figure{"ours", "transfer + files", "of transfer + files"},
                       std::nullopt,
                       clock});
  }
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: device_bench FIXTURES_FOLDER DISK_FOLDER [options]\n";
    return 1;
  }
  try {
    const fs::path fixtures = argv[1];
    const fs::path disk = fs::absolute(argv[2]);
    Bench bench;
    std::optional<Json> layout_scenario =
        zpk::parse_json(zpk::testing::slurp(fixtures / "apps_1x.json"));
    if (!layout_scenario) throw std::runtime_error("unreadable apps_1x.json");
    (*layout_scenario)["layout_file"] = (fixtures / "icon_state_1x.bplist").string();
    SimPhone layout_phone(*layout_scenario);
    SimPhone icon_phone(Json{{"layout_apps", kIconApps}, {"icon_bytes", kIconBytes}});

    Scratch capture_data(disk);
    IconFolder on_disk{Scratch(disk), file_system_of(disk), {}, {}};
    IconFolder in_memory{Scratch("/dev/shm"), file_system_of("/dev/shm"), {}, {}};
    std::cerr << "data folders: " << on_disk.scratch.path << " (" << on_disk.file_system << "), "
              << in_memory.scratch.path << " (" << in_memory.file_system << ")\n";
    if (on_disk.file_system != "ext4") {
      std::cerr << "note: " << disk << " is not on ext4 but on " << on_disk.file_system << "\n";
    }

    std::vector<Row> rows = capture_rows(bench, layout_phone, capture_data.path);
    Floors floors;
    for (Row& r : icon_rows(bench, icon_phone, on_disk, floors, 5)) rows.push_back(std::move(r));
    for (Row& r : icon_rows(bench, icon_phone, in_memory, floors, 3)) rows.push_back(std::move(r));
    return zpk::bench::bench_main(argc - 2, argv + 2, rows);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
