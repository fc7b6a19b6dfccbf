#include "auth/secret_service.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "auth/keychain.h"
#include "support/must.h"

extern char** environ;

namespace zpk::auth {
namespace {

using namespace std::chrono_literals;

// These tests need an environment of their own (a private D-Bus session, or none at all), and
// GLib connects to the session bus once per process. Each test therefore runs its body again in
// a child process made for it; the child is told apart by this variable.
constexpr const char* kChildVariable = "ZPK_SECRET_SERVICE_CHILD";

bool in_child() {
  return std::getenv(kChildVariable) != nullptr;
}

// Runs the current test again in a child process, prefixed by `wrapper` (a command that runs
// its arguments), with `extra` added to the environment. Returns the child's exit status.
int rerun_in_child(std::vector<std::string> wrapper, std::map<std::string, std::string> extra) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::vector<std::string> args = std::move(wrapper);
  args.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
  args.push_back(std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name());

  extra[kChildVariable] = "1";
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (!extra.contains(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [k, v] : extra) env.push_back(k + "=" + v);

  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(SecretService, StoresMigratesReadsAndDeletesRealItems) {
  if (!in_child()) {
    const std::string script = std::string(ZPK_SOURCE_DIR) + "/tests/auth/keyring_session.sh";
    ASSERT_EQ(rerun_in_child({"sh", script}, {}), 0);
    return;
  }
  const CredentialStore store = secret_service_store();

  // Raw operations, text outside ASCII included.
  EXPECT_EQ(store.read(kService, "nothing-here").error().failure, StoreFailure::NoEntry);
  EXPECT_EQ(store.remove(kService, "nothing-here").error().failure, StoreFailure::NoEntry);
  const std::string secret = "t\xC3\xB6k\xC3\xA9n \xE2\x9C\x93";
  MUST(store.write(kService, "probe", secret));
  EXPECT_EQ(MUST(store.read(kService, "probe")), secret);
  MUST(store.write(kService, "probe", "replaced"));
  EXPECT_EQ(MUST(store.read(kService, "probe")), "replaced");
  EXPECT_EQ(store.read(kFormerService, "probe").error().failure, StoreFailure::NoEntry);
  MUST(store.remove(kService, "probe"));
  EXPECT_EQ(store.read(kService, "probe").error().failure, StoreFailure::NoEntry);

  // A token of the former edition moves to the current service.
  MUST(store.write(kFormerService, kRefreshAccount, "former-token"));
  EXPECT_EQ(load_refresh(store), "former-token");
  EXPECT_EQ(MUST(store.read(kService, kRefreshAccount)), "former-token");
  EXPECT_EQ(store.read(kFormerService, kRefreshAccount).error().failure, StoreFailure::NoEntry);

  // Both present: the current one is read; clearing deletes both.
  MUST(store.write(kFormerService, kRefreshAccount, "older"));
  MUST(store_refresh(store, "current-token"));
  EXPECT_EQ(load_refresh(store), "current-token");
  EXPECT_EQ(MUST(store.read(kFormerService, kRefreshAccount)), "older");
  clear_refresh(store);
  EXPECT_EQ(load_refresh(store), std::nullopt);
  clear_refresh(store);  // nothing left: still quiet

  // The saved login.
  store_saved_login(store, "u@x.io", "p\xC3\xA4ss");
  EXPECT_EQ(load_saved_login(store), (SavedLogin{"u@x.io", "p\xC3\xA4ss"}));
  clear_saved_login(store);
  EXPECT_EQ(load_saved_login(store), std::nullopt);
}

TEST(SecretService, WithoutASessionBusTheStoreIsUnavailable) {
  if (!in_child()) {
    const auto missing = std::filesystem::temp_directory_path() / "zpk-no-bus-here";
    ASSERT_EQ(rerun_in_child({}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + missing.string()},
                                  {"DISPLAY", ""}}),
              0);
    return;
  }
  const CredentialStore store = secret_service_store();
  EXPECT_EQ(store.read(kService, kRefreshAccount).error().failure, StoreFailure::Unavailable);
  EXPECT_EQ(store_refresh(store, "t").error(),
            AppError("HOST", "The macOS Keychain is unavailable"));
  EXPECT_EQ(load_refresh(store), std::nullopt);
  EXPECT_EQ(load_saved_login(store), std::nullopt);
  clear_refresh(store);
}

// A bus that accepts connections and never says a word, as a hung keyring service would.
class SilentBus {
 public:
  SilentBus()
      : path_(std::filesystem::temp_directory_path() /
              ("zpk-silent-" + std::to_string(::getpid()))) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
    std::filesystem::remove(path_);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd_, 8) != 0) {
      throw std::runtime_error("cannot listen on " + path_.string());
    }
  }
  ~SilentBus() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    std::filesystem::remove(path_);
  }
  std::string address() const { return "unix:path=" + path_.string(); }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

TEST(SecretService, ASilentKeyringCannotHoldTheCallerPastTheTimeLimit) {
  if (!in_child()) {
    SilentBus bus;  // the kernel queues the connections; nobody ever answers them
    ASSERT_EQ(rerun_in_child({}, {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}}), 0);
    return;
  }
  const CredentialStore store = secret_service_store(300ms);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(store.read(kService, kRefreshAccount).error().failure, StoreFailure::Unavailable);
  EXPECT_EQ(store_refresh(store, "t").error(),
            AppError("HOST", "The macOS Keychain is unavailable"));
  EXPECT_EQ(load_saved_login(store), std::nullopt);
  // Generous: each of the calls above is cut off after 0.3 s.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
}

}  // namespace
}  // namespace zpk::auth
