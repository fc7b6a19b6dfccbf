#include "app/command_table.h"

#include <vector>

#include "app/general_commands.h"
#include "prereq/prereq_commands.h"

namespace zpk::app {
namespace {

using enum ArgType;

constexpr const char* kUsbmuxdSocket = "/var/run/usbmuxd";

// ---- main thread ----------------------------------------------------------------------------

Result<Json> app_version_main(Env&, const Args&) {
  return app_version();
}
Result<Json> host_platform_main(Env&, const Args&) {
  return host_platform();
}
Result<Json> open_site_page_main(Env&, const Args& args) {
  return open_site_page(args.text("page"));
}
Result<Json> open_apple_devices_store_main(Env&, const Args&) {
  return fail(prereq::apple_devices_unsupported());
}

// ---- tasks ----------------------------------------------------------------------------------

asio::awaitable<Result<Json>> apple_software_status_task(Env&, Args) {
  co_return prereq::apple_software_status(kUsbmuxdSocket);
}
asio::awaitable<Result<Json>> apple_devices_task(Env&, Args) {
  co_return fail(prereq::apple_devices_unsupported());
}

Command main_thread(std::string_view name, std::vector<ArgSpec> args, MainBody body) {
  return Command{.name = name, .runs = Runs::MainThread, .args = std::move(args), .main = body};
}
Command task(std::string_view name, std::vector<ArgSpec> args, TaskBody body) {
  return Command{.name = name, .runs = Runs::Task, .args = std::move(args), .task = body};
}

}  // namespace

std::span<const Command> command_table() {
  static const std::vector<Command> table = {
      main_thread("app_version", {}, app_version_main),
      main_thread("host_platform", {}, host_platform_main),
      main_thread("open_site_page", {{"page", Text}}, open_site_page_main),
      main_thread("open_apple_devices_store", {}, open_apple_devices_store_main),
      task("apple_software_status", {}, apple_software_status_task),
      task("install_apple_devices", {}, apple_devices_task),
      task("open_apple_devices", {}, apple_devices_task),
  };
  return table;
}

}  // namespace zpk::app
