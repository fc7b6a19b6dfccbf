#include "app/run.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "app/app_context.h"
#include "app/command_table.h"
#include "app/dispatch.h"
#include "runtime/runtime.h"
#include "shell/app_shell.h"
#include "shell/window_placement.h"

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

  // 2. The updater service is registered here, once the update commands exist; it is the only
  //    service added to the shell.

  // 3. The setup step that places the main window.
  builder.setup = setup_main_window;

  // 4. The managed state. Like everything below, it lives as long as the process.
  auto* env = new Env{.state = nullptr, .rt = new runtime::Runtime()};

  // 5. The command dispatcher.
  builder.handler = [env](shell::Invocation& invocation) {
    return command_dispatch(command_table(), *env, invocation);
  };

  // 6. The application context, built on a thread of its own.
  auto* context = new AppContext();
  build_context_on_own_thread(*context);

  // 7. The shell's event loop, on this thread, for the rest of the process.
  const auto ran = shell::run_shell(std::move(builder), context->shell);
  fatal("error while running Cobbleton: " +
        (ran ? std::string("the event loop ended") : ran.error()));
}

}  // namespace zpk::app
