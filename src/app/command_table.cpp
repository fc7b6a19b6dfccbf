/*
 * Lists the commands the front end can invoke and adapts each one to the shape the dispatcher
 * calls. A row gives the name, the argument types and a body; the dispatcher checks the arguments
 * against the row first, so a body reads them by name without checking again. Main-thread bodies
 * return their result directly, while tasks are coroutines that can wait for the phone or the
 * network. The bodies keep nothing of their own: the shared state, the socket path, the updater
 * and the thread pool come in through Env.
 */
#include "app/command_table.h"

#include <vector>

#include "app/app_state.h"
#include "app/compat_notify.h"
#include "app/device_commands.h"
#include "app/general_commands.h"
#include "app/icon_command.h"
#include "app/plan_commands.h"
#include "app/uninstall_commands.h"
#include "app/update_commands.h"
#include "auth/commands.h"
#include "prereq/prereq_commands.h"

namespace zpk::app {
namespace {

using enum ArgType;

// ---- main thread ----------------------------------------------------------------------------

Result<Reply> app_version_main(Env&, const Args&) {
  return app_version();
}
Result<Reply> host_platform_main(Env&, const Args&) {
  return host_platform();
}
Result<Reply> open_site_page_main(Env&, const Args& args) {
  // The row checks only that the page is a string; which pages exist is left to open_site_page.
  return open_site_page(args.text("page"));
}
Result<Reply> open_apple_devices_store_main(Env&, const Args&) {
  // No store is opened: the answer is the same error that apple_devices_task gives.
  return fail(prereq::apple_devices_unsupported());
}
Result<Reply> auth_saved_login_main(Env& env, const Args&) {
  return auth::auth_saved_login(*env.state);
}

// ---- tasks ----------------------------------------------------------------------------------

asio::awaitable<Result<Reply>> apple_software_status_task(Env& env, Args) {
  // Nothing is awaited here, so once started this body runs to its end without giving up its
  // thread.
  co_return prereq::apple_software_status(env.usbmuxd_socket);
}
// Serves two rows, install_apple_devices and open_apple_devices, which both end in this error.
asio::awaitable<Result<Reply>> apple_devices_task(Env&, Args) {
  co_return fail(prereq::apple_devices_unsupported());
}

// Tasks take Args by value so that the coroutine's frame owns them across suspensions. Env comes
// by reference and has to outlive the task.
asio::awaitable<Result<Reply>> auth_state_task(Env& env, Args) {
  co_return co_await auth::auth_state(*env.state);
}
// "remember" has no default: a call that leaves it out is refused before this body runs, so
// declining means sending false.
asio::awaitable<Result<Reply>> auth_sign_in_task(Env& env, Args args) {
  co_return co_await auth::auth_sign_in(*env.state, args.text("email"), args.text("password"),
                                        args.flag("remember"));
}
asio::awaitable<Result<Reply>> auth_sign_up_task(Env& env, Args args) {
  co_return co_await auth::auth_sign_up(*env.state, args.text("email"), args.text("password"));
}
asio::awaitable<Result<Reply>> auth_sign_out_task(Env& env, Args) {
  co_return co_await auth::auth_sign_out(*env.state);
}
asio::awaitable<Result<Reply>> auth_request_password_reset_task(Env& env, Args args) {
  co_return co_await auth::auth_request_password_reset(*env.state, args.text("email"));
}
asio::awaitable<Result<Reply>> auth_resend_confirmation_task(Env& env, Args args) {
  co_return co_await auth::auth_resend_confirmation(*env.state, args.text("email"));
}
asio::awaitable<Result<Reply>> update_check_task(Env& env, Args) {
  co_return co_await update_check(*env.updater, env.rt->blocking);
}
asio::awaitable<Result<Reply>> update_install_task(Env& env, Args) {
  co_return co_await update_install(*env.updater, env.rt->blocking);
}
// Takes only the account client from the shared state, unlike the other device commands, which
// pass the whole state on.
asio::awaitable<Result<Reply>> device_discover_task(Env& env, Args) {
  co_return co_await prereq::device_discover(env.state->auth, env.usbmuxd_socket);
}
asio::awaitable<Result<Reply>> device_probe_task(Env& env, Args args) {
  co_return co_await device_probe(*env.state, args.text("udid"), env.usbmuxd_socket);
}
asio::awaitable<Result<Reply>> device_read_layout_task(Env& env, Args args) {
  // device_read_layout takes the context by reference, so this local has to live until the read is
  // over. The co_await keeps the frame, and the context with it, in place until then.
  const snapshot::CaptureContext context{.pool = env.rt->blocking,
                                         .socket_path = env.usbmuxd_socket};
  co_return co_await device_read_layout(*env.state, args.text("udid"), context);
}
asio::awaitable<Result<Reply>> device_icons_task(Env& env, Args args) {
  // The lock belongs to the shared state and not to this call: icon commands running at the same
  // time can take turns only on one and the same object.
  const IconContext context{.pool = env.rt->blocking,
                            .socket_path = env.usbmuxd_socket,
                            .writes = &env.state->icon_writes};
  co_return co_await device_icons(*env.state, args.text("udid"), args.text("snapshotDir"),
                                  context);
}
asio::awaitable<Result<Reply>> device_snapshots_task(Env& env, Args args) {
  co_return co_await device_snapshots(*env.state, args.text("deviceRef"));
}
asio::awaitable<Result<Reply>> device_apps_task(Env& env, Args args) {
  co_return co_await device_apps(*env.state, args.text("snapshotDir"));
}

// The phone changes run with every production deadline and wait.
writer::WriteContext write_context(Env& env) {
  // Gives only the nested capture context; anything else in WriteContext keeps its default value.
  // Each call builds a new one, so a commit does not depend on the context its prepare step ran
  // with.
  return writer::WriteContext{
      snapshot::CaptureContext{.pool = env.rt->blocking, .socket_path = env.usbmuxd_socket}};
}

// "arrangement" is declared as Value, which lets through any JSON, null included. The dispatcher
// has therefore checked only that it is present, not its shape.
asio::awaitable<Result<Reply>> device_prepare_apply_task(Env& env, Args args) {
  co_return co_await device_prepare_apply(*env.state, args.text("udid"), args.text("snapshotDir"),
                                          args.value("arrangement"), write_context(env));
}
asio::awaitable<Result<Reply>> device_prepare_restore_task(Env& env, Args args) {
  co_return co_await device_prepare_restore(*env.state, args.text("udid"),
                                            args.text("snapshotDir"), write_context(env));
}
// The phone and the snapshot are not named again: the plan token is what ties this commit to an
// earlier prepare. A false acknowledgement is a valid argument and is passed on, not refused here.
asio::awaitable<Result<Reply>> device_commit_apply_task(Env& env, Args args) {
  co_return co_await device_commit_apply(*env.state, args.text("planToken"),
                                         args.flag("acknowledgeExperimental"), write_context(env));
}
// The bundle identifiers are copied into a new vector. An empty array satisfies TextArray, so an
// empty list can arrive here.
asio::awaitable<Result<Reply>> device_prepare_uninstall_task(Env& env, Args args) {
  co_return co_await device_prepare_uninstall(*env.state, args.text("udid"),
                                              args.text("snapshotDir"), args.texts("bundleIds"),
                                              write_context(env));
}
asio::awaitable<Result<Reply>> device_commit_uninstall_task(Env& env, Args args) {
  co_return co_await device_commit_uninstall(*env.state, args.text("planToken"),
                                             args.flag("acknowledgeDataLoss"), write_context(env));
}
asio::awaitable<Result<Reply>> compat_notify_task(Env& env, Args args) {
  co_return co_await compat_notify(*env.state, args.text("udid"), env.usbmuxd_socket);
}

// Sets only the main body, as task below sets only the task body. The dispatcher chooses between
// them by `runs`, so the two have to agree; building rows through these helpers keeps them paired.
Command main_thread(std::string_view name, std::vector<Parameter> args, MainBody body) {
  return Command{.name = name, .runs = Runs::MainThread, .args = std::move(args), .main = body};
}
Command task(std::string_view name, std::vector<Parameter> args, TaskBody body) {
  return Command{.name = name, .runs = Runs::Task, .args = std::move(args), .task = body};
}

}  // namespace

// A new command needs a row whose names and types match what its body reads: "bundleIds" is
// declared TextArray because the uninstall body fetches it with texts. Names have to be unique,
// since the lookup stops at the first match and a later row of the same name would never run.
std::span<const Command> command_table() {
  // Built on the first call, and only once even if several threads arrive together. It must not
  // change afterwards: the returned span and the Command pointer held by a running task both point
  // into it.
  static const std::vector<Command> table = {
      task("auth_state", {}, auth_state_task),
      task("auth_sign_in", {{"email", Text}, {"password", Text}, {"remember", Bool}},
           auth_sign_in_task),
      main_thread("auth_saved_login", {}, auth_saved_login_main),
      task("auth_sign_up", {{"email", Text}, {"password", Text}}, auth_sign_up_task),
      task("auth_sign_out", {}, auth_sign_out_task),
      task("auth_request_password_reset", {{"email", Text}}, auth_request_password_reset_task),
      task("auth_resend_confirmation", {{"email", Text}}, auth_resend_confirmation_task),
      task("update_check", {}, update_check_task),
      task("update_install", {}, update_install_task),
      main_thread("app_version", {}, app_version_main),
      main_thread("host_platform", {}, host_platform_main),
      main_thread("open_site_page", {{"page", Text}}, open_site_page_main),
      main_thread("open_apple_devices_store", {}, open_apple_devices_store_main),
      task("apple_software_status", {}, apple_software_status_task),
      task("install_apple_devices", {}, apple_devices_task),
      task("open_apple_devices", {}, apple_devices_task),
      task("device_discover", {}, device_discover_task),
      task("device_probe", {{"udid", Text}}, device_probe_task),
      task("device_read_layout", {{"udid", Text}}, device_read_layout_task),
      task("device_icons", {{"udid", Text}, {"snapshotDir", Text}}, device_icons_task),
      task("device_snapshots", {{"deviceRef", Text}}, device_snapshots_task),
      task("device_apps", {{"snapshotDir", Text}}, device_apps_task),
      task("device_prepare_apply", {{"udid", Text}, {"snapshotDir", Text}, {"arrangement", Value}},
           device_prepare_apply_task),
      task("device_prepare_restore", {{"udid", Text}, {"snapshotDir", Text}},
           device_prepare_restore_task),
      task("device_commit_apply", {{"planToken", Text}, {"acknowledgeExperimental", Bool}},
           device_commit_apply_task),
      task("device_prepare_uninstall",
           {{"udid", Text}, {"snapshotDir", Text}, {"bundleIds", TextArray}},
           device_prepare_uninstall_task),
      task("device_commit_uninstall", {{"planToken", Text}, {"acknowledgeDataLoss", Bool}},
           device_commit_uninstall_task),
      task("compat_notify", {{"udid", Text}}, compat_notify_task),
  };
  return table;
}

}  // namespace zpk::app
