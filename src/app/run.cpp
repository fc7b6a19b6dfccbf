#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "app/app_context.h"
#include "app/app_state.h"
#include "app/command_table.h"
#include "app/dispatch.h"
#include "auth/auth.h"
#include "auth/http.h"
#include "device/usbmux.h"
#include "runtime/runtime.h"
#include "shell/app_shell.h"
#include "shell/window_placement.h"
#include "update/updater.h"

namespace zpk::app {
namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
constexpr int kFatalStatus = 101;

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kFatalStatus);
}

void setup_main_window(shell::App& app) {
  if (GtkWindow* window = shell::window_by_label(app, kMainWindowLabel)) {
    shell::place_main_window(window);
  }
}

#ifdef ZPK_TEST_BUILD
// Test builds only: the end-to-end test points the program at a simulated iPhone and a fake
// backend through these variables. Release builds read none of them.
std::optional<std::string> test_setting(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}
#endif

// The account's HTTP client; start-up stops when it cannot be built.
auth::http::Client http_client() {
#ifdef ZPK_TEST_BUILD
  auth::http::ClientOptions options;
  options.ca_file = test_setting("ZPK_TEST_BACKEND_CA").value_or("");
  auto client = auth::http::make_client(std::move(options));
#else
  auto client = auth::http::make_client();
#endif
  if (!client) fatal("http client: " + client.error());
  return std::move(*client);
}

auth::AuthDeps auth_deps() {
  auth::AuthDeps deps;
#ifdef ZPK_TEST_BUILD
  const auto url = test_setting("ZPK_TEST_BACKEND_URL");
  const auto key = test_setting("ZPK_TEST_BACKEND_KEY");
  if (url && key) deps.backend = std::make_pair(*url, *key);
#endif
  return deps;
}

std::string usbmuxd_socket() {
#ifdef ZPK_TEST_BUILD
  if (auto path = test_setting("ZPK_TEST_USBMUXD_SOCKET")) return *path;
#endif
  return std::string(device::kUsbmuxdSocketPath);
}

// The updater service with its default options. Test builds may point it at a test server and
// its CA instead of the context's settings.
update::UpdaterService* updater_service() {
  auto* updater = new update::UpdaterService();
#ifdef ZPK_TEST_BUILD
  updater->transport.ca_file = test_setting("ZPK_TEST_UPDATE_CA").value_or("");
#endif
  return updater;
}

update::UpdaterSettings updater_settings(const AppContext& context) {
#ifdef ZPK_TEST_BUILD
  const auto endpoint = test_setting("ZPK_TEST_UPDATE_ENDPOINT");
  const auto key = test_setting("ZPK_TEST_UPDATE_PUBKEY");
  if (endpoint && key) return update::UpdaterSettings{.endpoint = *endpoint, .public_key = *key};
#endif
  return context.updater;
}

struct ContextJob {
  AppContext* context;
  bool failed = false;
};

void* build_context_thread(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    build_context(*job->context);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread 'context' failed: %s\n", e.what());
    job->failed = true;
  } catch (...) {
    std::fprintf(stderr, "thread 'context' failed\n");
    job->failed = true;
  }
  return nullptr;
}

// Builds the context on a thread started for this alone, with an 8 MiB stack, and waits for it.
void build_context_on_own_thread(AppContext& context) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, kContextStack);
  ContextJob job{.context = &context};
  pthread_t thread{};
  if (err == 0) err = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (err != 0)
    fatal("unable to create thread with 8MiB stack: " + std::string(std::strerror(err)));
  pthread_join(thread, nullptr);
  if (job.failed) fatal("creating the application context failed");
}

}  // namespace

void run() {
  // 1. The shell's builder, with its default settings.
  shell::ShellBuilder builder;

  // 2. The updater service, the only service added to the shell. It takes its settings from
  //    the application context, once that is built.
  update::UpdaterService* updater = updater_service();

  // 3. The setup step that places the main window.
  builder.setup = setup_main_window;

  // 4. The managed state, with the runtime whose blocking pool the account uses. Like everything
  //    below, it lives as long as the process.
  auto* rt = new runtime::Runtime();
  auto* state = new AppState(rt->blocking, http_client(), auth_deps());
  auto* env = new Env{
      .state = state, .rt = rt, .usbmuxd_socket = usbmuxd_socket(), .updater = updater};

  // 5. The command dispatcher.
  builder.handler = [env](shell::Invocation& invocation) {
    return command_dispatch(command_table(), *env, invocation);
  };

  // 6. The application context, built on a thread of its own.
  auto* context = new AppContext();
  build_context_on_own_thread(*context);
  updater->settings = updater_settings(*context);

  // 7. The shell's event loop, on this thread, for the rest of the process.
  const auto ran = shell::run_shell(std::move(builder), context->shell);
  fatal("error while running Cobbleton: " +
        (ran ? std::string("the event loop ended") : ran.error()));
}

}  // namespace zpk::app
