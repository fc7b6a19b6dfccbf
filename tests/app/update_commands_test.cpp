/*
 * Runs the update check and the installation end to end against a local HTTPS server, with
 * throwaway signing keys and a small program file in a temporary folder. The fixture points one
 * service at that server. A test publishes a manifest and an archive, runs a command to its result
 * on the runtime, and then looks at the program file, the noted restarts, the device lock and the
 * server's request log. Settings and limits are changed directly on the shared service, so a test
 * sets them before it starts the command that should see them. The device lock is shared by the
 * whole process and must be free again when a test ends.
 */
#include "app/update_commands.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "app/command_table.h"
#include "app/dispatch.h"
#include "core/base64.h"
#include "runtime/runtime.h"
#include "snapshot/capture.h"
#include "support/expect_error.h"
#include "support/file_contents.h"
#include "support/must.h"
#include "support/release_signing.h"
#include "support/silent_listener.h"
#include "support/temp_folder.h"
#include "support/update_server.h"

namespace zpk::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ArchiveEntry;
using testing::expect_error;
using testing::make_archive;
using testing::SigningKey;

// A missing manifest, a bad signature, a stalled download and a failed restart all end in this
// same text. An assertion on it therefore can't tell which step failed; the request counts and the
// state of the program file do that.
constexpr const char* kUnreachable =
    "Couldn't reach the update service. Check your internet connection and try again.";
// Serves both as the route the archive is published on and as the exact text that archive_requests
// counts. It stays the same whatever version a test offers.
constexpr const char* kArchivePath = "/files/cobbleton-0.2.0.tar.gz";
// Both program texts are 21 bytes long, so a size check alone can't tell the old program from the
// new one.
const std::string kOld = "#!/bin/sh\necho 0.1.9\n";
const std::string kNew = "#!/bin/sh\necho 0.2.0\n";

// Members are destroyed in reverse order, so the runtime and the pool go before the service, the
// folders and the server that their tasks work with.
struct UpdateCommands : ::testing::Test {
  // The release key and a stranger's, made by the minisign tool once for the suite.
  static inline testing::TempFolder* keys = nullptr;
  // Its public half goes into the service's settings, so a signature made with it is the one that
  // verifies.
  static inline SigningKey* release_key = nullptr;
  // Makes well-formed signatures that don't match the configured public key.
  static inline SigningKey* other_key = nullptr;
  // The folder comes first because both keys are made inside it.
  static void SetUpTestSuite() {
    keys = new testing::TempFolder();
    release_key = new SigningKey(testing::make_signing_key(keys->path, "release"));
    other_key = new SigningKey(testing::make_signing_key(keys->path, "other"));
  }
  // Reverse of the creation order: the keys go before the folder they were made in.
  static void TearDownTestSuite() {
    delete other_key;
    delete release_key;
    delete keys;
  }

  testing::UpdateServer server;
  testing::TempFolder tmp;
  // A copy of the program that an installation replaces, alone in its folder.
  fs::path program = tmp / "app" / "cobbleton";
  update::UpdaterService service;
  // Guards the list while the restart callback adds to it on whichever thread runs the command.
  // The assertions read the list without it, so they must come after the command's future has been
  // waited for.
  std::mutex restarts_mutex;
  std::vector<fs::path> restarts;
  // Members in this order: the runtime's tasks may use the pool, which goes last.
  asio::thread_pool blocking{2};
  runtime::Runtime rt{2, 1};

  void SetUp() override {
    // The program gets a subfolder of its own, so that a listing of it shows anything an
    // installation leaves behind.
    fs::create_directory(tmp / "app");
    testing::put(program, kOld);
    fs::permissions(program, fs::perms(0755));
    service.settings = {.endpoint = server.endpoint(), .public_key = release_key->public_base64()};
    service.transport.ca_file = server.ca_file();
    // Short, so that the stall cases end quickly. Tests that need another time overwrite it before
    // they start their command.
    service.limits.archive.stall = 1s;
    service.program = [this] { return std::expected<fs::path, std::string>(program); };
    // In place of the program's restart, which would replace this test: noted, then reported
    // as failed, so the command goes on as after a failed start.
    service.restart = [this](const fs::path& p) {
      const std::scoped_lock lock(restarts_mutex);
      restarts.push_back(p);
      return std::string("the test does not restart");
    };
  }
  // Lets work still on the pool finish while the members it may use are alive.
  void TearDown() override { blocking.join(); }

  template <class T>
  T run(asio::awaitable<T> task) {
    // The test thread blocks here while the runtime's threads drive the task. An exception leaving
    // the task is thrown again by get().
    return asio::co_spawn(rt.io, std::move(task), asio::use_future).get();
  }
  Result<Json> check() { return run(update_check(service, blocking)); }
  Result<Json> install() { return run(update_install(service, blocking)); }

  // A manifest offering `version` for this platform, whose archive is `archive` signed as
  // `signature` says, at `url` when given, else on the server with the route's extra members.
  void offer(const std::string& version, const Bytes& archive, const std::string& signature,
             Json route = Json::object(), const std::optional<std::string>& url = {}) {
    // Published even when the url leads elsewhere; a request for this path would then show that
    // the command did not follow the manifest.
    server.put_file(kArchivePath, archive, std::move(route));
    // The manifest carries the whole signature text, comment lines included, as one base64 string.
    // Callers pass the plain text and the encoding happens here.
    server.put_manifest({{"version", version},
                         {"notes", "What is new in " + version},
                         {"pub_date", "2025-06-01T12:00:00Z"},
                         {"platforms",
                          {{"linux-x86_64",
                            {{"url", url.value_or(server.url(kArchivePath))},
                             {"signature", base64_encode(signature)}}}}}});
  }
  void offer_good(const std::string& version) {
    // The archive holds the same new program whatever version is offered, so the manifest's
    // version alone makes the difference between an update and none.
    const Bytes archive = make_archive({{"cobbleton", kNew, ArchiveEntry::Kind::File, 0755}});
    offer(version, archive, testing::sign(*release_key, archive));
  }

  std::size_t archive_requests() {
    std::size_t n = 0;
    // A match adds 1 and anything else 0. The log covers the whole test, not the last command, so
    // tests that loop over cases compare the total once at the end.
    for (const auto& path : server.requests()) n += path == kArchivePath;
    return n;
  }
  // The program is as it was and its folder holds nothing else. Its size comes first: a wrong
  // program may be too large to read.
  void expect_untouched() {
    // A failed ASSERT leaves this helper but not the calling test, which goes on with its next
    // case.
    ASSERT_EQ(fs::file_size(program), kOld.size());
    EXPECT_EQ(testing::slurp(program), kOld);
    // Catches a partial download, an unpacked file or a backup left beside the program.
    EXPECT_EQ(testing::names_in(tmp / "app"), std::vector<std::string>{"cobbleton"});
    EXPECT_TRUE(restarts.empty());
    // Holds only when no other task has the lock, so a test that runs two commands at once must
    // wait for both before calling this.
    EXPECT_FALSE(device::DEVICE_LOCK.held());
  }
};

TEST_F(UpdateCommands, TheSameOrAnOlderVersionIsNoUpdate) {
  // These fit an installed version of 0.1.9 under semantic versioning: 0.1.9+rebuild ranks equal
  // because build metadata is ignored, and 0.1.9-rc.2 ranks lower because it is a prerelease.
  for (const char* version : {"0.1.9", "0.1.8", "0.0.1", "0.1.9+rebuild", "0.1.9-rc.2"}) {
    SCOPED_TRACE(version);
    offer_good(version);
    // Having no update is a successful check with a null answer, whereas an installation has
    // nothing to do and must fail with its own message.
    EXPECT_EQ(MUST(check()), Json(nullptr));
    expect_error(install(), "UPDATE_FAILED", "No update is available right now.");
    expect_untouched();
  }
  EXPECT_EQ(archive_requests(), 0u);
}

TEST_F(UpdateCommands, ANewerReleaseIsOfferedWithItsNotes) {
  // Numeric comparison makes 0.1.10 newer than 0.1.9; comparing the text would put it below.
  offer_good("0.1.10");
  // The extra parentheses keep the macro from splitting the initializer at its commas.
  EXPECT_EQ(MUST(check()), (Json{{"notes", "What is new in 0.1.10"}, {"version", "0.1.10"}}));

  // A prerelease of 0.2.0 still ranks above 0.1.9. The manifest has no notes, which come back as
  // null, and its signature is a mere filler that a check does not verify.
  server.put_manifest({{"version", "0.2.0-beta.1+build.5"},
                       {"platforms", {{"linux-x86_64", {{"url", server.url(kArchivePath)},
                                                        {"signature", "AAAA"}}}}}});
  EXPECT_EQ(MUST(check()), (Json{{"notes", nullptr}, {"version", "0.2.0-beta.1+build.5"}}));
  // A check downloads no archive and takes no lock.
  EXPECT_EQ(archive_requests(), 0u);
  EXPECT_FALSE(device::DEVICE_LOCK.held());
}

TEST_F(UpdateCommands, EveryFailedCheckIsOneError) {
  const auto unconfigured = [](update::UpdaterSettings& s) { s.endpoint.clear(); };
  const auto keyless = [](update::UpdaterSettings& s) { s.public_key.clear(); };
  // Valid base64 whose content is no key, so decoding succeeds and reading the key has to fail.
  const auto bad_key = [](update::UpdaterSettings& s) { s.public_key = base64_encode("no key"); };
  const auto other_path = [this](update::UpdaterSettings& s) { s.endpoint = server.url("/latest.json"); };
  const auto no_server = [](update::UpdaterSettings& s) {
    // Nothing is expected to listen on port 1 of the loopback address, so the connection is
    // refused at once instead of timing out.
    s.endpoint = "https://127.0.0.1:1/updates/mac/latest.json";
  };
  const auto plain_http = [this](update::UpdaterSettings& s) {
    s.endpoint = "http" + server.endpoint().substr(5);
  };
  const std::vector<std::pair<const char*, std::function<void(update::UpdaterSettings&)>>> setups = {
      {"no endpoint", unconfigured}, {"no key", keyless},         {"a bad key", bad_key},
      {"another path", other_path}, {"no server", no_server},    {"plain http", plain_http},
  };
  // A good update stays on offer through all the settings cases, so the changed setting is the one
  // thing that can make a command fail.
  offer_good("0.2.0");
  for (const auto& [what, change] : setups) {
    SCOPED_TRACE(what);
    // Restored at the end of the round, so that one case's damage doesn't carry over into the
    // next.
    const update::UpdaterSettings saved = service.settings;
    change(service.settings);
    expect_error(check(), "UPDATE_FAILED", kUnreachable);
    expect_error(install(), "UPDATE_FAILED", kUnreachable);
    expect_untouched();
    service.settings = saved;
  }

  // The version is newer, but the only entry is for another platform, so there is nothing this
  // machine could install.
  Json no_entry = {{"version", "0.2.0"}, {"platforms", {{"darwin-aarch64", Json::object()}}}};
  const std::pair<const char*, Json> manifests[] = {
      {"a missing manifest", {{"status", 404}, {"body", "not found"}}},
      {"a server error", {{"status", 503}}},
      {"a manifest that is no JSON", {{"body", "<html>"}}},
      {"a newer release without this platform", {{"body", dump_compact(no_entry)}}},
      {"a manifest that stalls", {{"size", 100}, {"stall_after", 0}}},
  };
  // The last manifest case runs into this limit twice, once for the check and once for the
  // installation.
  service.limits.manifest.stall = 1s;
  for (const auto& [what, route] : manifests) {
    SCOPED_TRACE(what);
    // Replaces the good manifest published above, so the order of the two loops matters.
    server.route(testing::UpdateServer::kManifestPath, route);
    expect_error(check(), "UPDATE_FAILED", kUnreachable);
    expect_error(install(), "UPDATE_FAILED", kUnreachable);
    expect_untouched();
  }
  EXPECT_EQ(archive_requests(), 0u);
}

TEST_F(UpdateCommands, AnArchiveThatFailsAnyCheckIsNotInstalled) {
  using Kind = ArchiveEntry::Kind;
  const Bytes good = make_archive({{"cobbleton", kNew, Kind::File, 0755}});
  Bytes tampered = good;
  // Flips one bit in the middle, which keeps the length the same and leaves the signature as the
  // thing that must notice.
  tampered[tampered.size() / 2] ^= 0x01;
  // Signs the archive properly, so that a case built with it gets past the signature and has to be
  // stopped by its content or its transfer.
  const auto signed_archive = [](const Bytes& archive) {
    return std::pair{archive, testing::sign(*release_key, archive)};
  };
  // The first four cases fail on the signature, the next six on the content of a properly signed
  // archive, and the last three on the transfer.
  const struct {
    const char* what;
    std::pair<Bytes, std::string> release;
    Json route = Json::object();
  } cases[] = {
      {"a signature of other bytes", {good, testing::sign(*release_key, "other bytes")}},
      {"a tampered archive", {tampered, testing::sign(*release_key, good)}},
      {"a signature by another key", {good, testing::sign(*other_key, good)}},
      {"a signature that is no signature", {good, "untrusted comment: x\n"}},
      {"an entry climbing out",
       signed_archive(make_archive({{"cobbleton", kNew}, {"../escape", "x"}}))},
      {"an absolute entry",
       signed_archive(make_archive({{"cobbleton", kNew}, {"/tmp/zpk-update-escape", "x"}}))},
      {"a link pointing out",
       signed_archive(make_archive({{"cobbleton", "/bin/sh", Kind::Symlink}}))},
      {"a device", signed_archive(make_archive({{"cobbleton", kNew}, {"null", "", Kind::CharDevice}}))},
      {"no program in the archive", signed_archive(make_archive({{"README", kNew}}))},
      {"a sparse program of 3 GiB",
       signed_archive(testing::make_sparse_archive("cobbleton", kNew, std::uint64_t{3} << 30))},
      {"a server that stalls mid-download", signed_archive(good), {{"stall_after", 20}}},
      {"a server that answers an error", signed_archive(good), {{"status", 500}}},
      {"a redirect off https", signed_archive(good), {{"redirect", "http://127.0.0.1:1/a.tar.gz"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    offer("0.2.0", c.release.first, c.release.second, c.route);
    const auto start = std::chrono::steady_clock::now();
    expect_error(install(), "UPDATE_FAILED", kUnreachable);
    // Bounds the cases that could run long, such as writing out the 3 GiB program or waiting on a
    // stalled server.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    expect_untouched();
  }
  // This is where ../escape would land if it were unpacked next to the program in the app folder.
  EXPECT_FALSE(fs::exists(tmp / "escape"));
  EXPECT_FALSE(fs::exists("/tmp/zpk-update-escape"));
}

// A host that accepts the connection and never completes TLS holds the installation, and with
// it the device lock, no longer than the stall time.
TEST_F(UpdateCommands, AHostThatNeverCompletesTlsEndsWithinTheStallTime) {
  testing::SilentListener silent;
  const Bytes archive = make_archive({{"cobbleton", kNew, ArchiveEntry::Kind::File, 0755}});
  const std::string signature = testing::sign(*release_key, archive);
  service.limits.manifest.stall = 1s;
  service.limits.archive.stall = 2s;
  const auto install_command = [this] { return install(); };
  const auto check_command = [this] { return check(); };
  // The cases share state and run in this order: the third points the manifest endpoint at the
  // silent listener, and the fourth, which arranges nothing, relies on that.
  const struct {
    const char* what;
    std::function<void()> arrange;
    // Copied from the limits when the table is built, so the limits have to be set before it.
    std::chrono::seconds stall;
    std::function<Result<Json>()> command;
  } cases[] = {
      {"the archive's host",
       [&] { offer("0.2.0", archive, signature, Json::object(), silent.url(kArchivePath)); },
       service.limits.archive.stall, install_command},
      {"a redirect to the archive's host",
       [&] { offer("0.2.0", archive, signature, {{"redirect", silent.url(kArchivePath)}}); },
       service.limits.archive.stall, install_command},
      {"the manifest's host, checking",
       [&] { service.settings.endpoint = silent.url(testing::UpdateServer::kManifestPath); },
       service.limits.manifest.stall, check_command},
      {"the manifest's host, installing", [] {}, service.limits.manifest.stall, install_command},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    const auto start = std::chrono::steady_clock::now();
    expect_error(c.command(), "UPDATE_FAILED", kUnreachable);
    // The stall time, and a margin for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, c.stall + 5s);
    expect_untouched();
  }
  // The first case's url goes straight to the silent listener and the last two never get a
  // manifest, which leaves the redirect as the one request for the archive.
  EXPECT_EQ(archive_requests(), 1u) << "only the redirect reached the server";
}

TEST_F(UpdateCommands, AGoodUpdateReplacesTheProgramAndStartsIt) {
  offer_good("0.2.0");
  // The test's restart returns, as a restart that failed would: the command then fails and
  // frees the lock, with the new program already in place for the next start.
  expect_error(install(), "UPDATE_FAILED", kUnreachable);
  // The error text is the same as for a refused archive, so the file itself has to show that the
  // installation went through.
  EXPECT_EQ(testing::slurp(program), kNew);
  EXPECT_EQ(fs::status(program).permissions(), fs::perms(0755));
  EXPECT_EQ(testing::names_in(tmp / "app"), std::vector<std::string>{"cobbleton"});
  // One restart, started from the replaced program's own path.
  EXPECT_EQ(restarts, std::vector<fs::path>{program});
  EXPECT_FALSE(device::DEVICE_LOCK.held());
  EXPECT_EQ(archive_requests(), 1u);
}

TEST_F(UpdateCommands, AnInstallationDuringAPhoneTaskIsRefusedAtOnce) {
  offer_good("0.2.0");
  // A layout write holds the device lock.
  auto write = run(device::lock_device());
  ASSERT_TRUE(write);
  // Taken after the offer is published and the lock is held, so a difference can come only from
  // the installation below.
  const auto before = server.requests().size();
  expect_error(install(), "BUSY", "Wait for the iPhone task to finish, then install the update.");
  EXPECT_EQ(server.requests().size(), before) << "nothing was fetched";
  EXPECT_TRUE(device::DEVICE_LOCK.held()) << "the write keeps its lock";
  write->release();
  EXPECT_EQ(testing::slurp(program), kOld);
  EXPECT_TRUE(restarts.empty());
}

TEST_F(UpdateCommands, APhoneTaskStartedDuringAnInstallationWaitsAndIsBusy) {
  const Bytes archive = make_archive({{"cobbleton", kNew, ArchiveEntry::Kind::File, 0755}});
  // The download hangs after it has begun, which keeps the first installation running, and the
  // device lock held, while the other commands are tried.
  offer("0.2.0", archive, testing::sign(*release_key, archive), {{"stall_after", 20}});
  // Must outlast the refused installation and the 300 ms wait below; if the first installation
  // ended sooner, the lock would be free and the read would not be busy.
  service.limits.archive.stall = 4s;
  // Returns at once with a future, leaving the test thread free to act while the runtime carries
  // the installation forward.
  auto installing = asio::co_spawn(rt.io, update_install(service, blocking), asio::use_future);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  // A request for the archive shows that the installation has the lock and has read the manifest.
  // The deadline keeps a failed installation from hanging the test.
  while (archive_requests() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(archive_requests(), 1u);
  EXPECT_TRUE(device::DEVICE_LOCK.held());

  // A second installation is refused at once; a Home Screen read waits for the lock, here
  // briefly, and gives up.
  expect_error(install(), "BUSY", "Wait for the iPhone task to finish, then install the update.");
  snapshot::CaptureContext read{blocking};
  read.socket_path = (tmp / "no-usbmuxd").string();
  read.lock_wait = 300ms;
  const auto started = std::chrono::steady_clock::now();
  expect_error(run(snapshot::capture("00008110-001A2B3C4D5E802E", "read", read)), "BUSY",
               "The iPhone is busy with another task. Try again in a moment.");
  // The lower bound shows that the read waited for the lock instead of being refused straight
  // away.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);

  // Waits for the stall to end the first installation. This has to come before the next check,
  // which expects the lock to be free.
  expect_error(installing.get(), "UPDATE_FAILED", kUnreachable);
  expect_untouched();
}

TEST_F(UpdateCommands, BothCommandsAreTasksOfTheTable) {
  offer_good("0.2.0");
  // The state is null, so the dispatched update check has to manage with the runtime and the
  // updater alone.
  Env env{.state = nullptr, .rt = &rt, .usbmuxd_socket = "", .updater = &service};
  // The table's tasks use the runtime's own pool.
  for (const char* name : {"update_check", "update_install"}) {
    const Command* command = find_command(command_table(), name);
    ASSERT_NE(command, nullptr) << name;
    EXPECT_EQ(command->runs, Runs::Task);
    EXPECT_TRUE(command->args.empty());
  }
  // Carries the answer from the task's thread to this one. A second response would throw, since a
  // promise takes one value.
  std::promise<shell::Outcome> answer;
  shell::Invocation call{.name = "update_check",
                         .args = Json::object(),
                         .respond = [&answer](shell::Outcome o) { answer.set_value(std::move(o)); }};
  // True means that the command was accepted; its answer arrives later through respond.
  ASSERT_TRUE(command_dispatch(command_table(), env, call));
  const shell::Outcome got = answer.get_future().get();
  ASSERT_TRUE(std::holds_alternative<shell::Reply>(got));
  EXPECT_EQ(Json(std::get<shell::Reply>(got)),
            (Json{{"notes", "What is new in 0.2.0"}, {"version", "0.2.0"}}));
}

}  // namespace
}  // namespace zpk::app
