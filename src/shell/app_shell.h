// The application shell on GTK 3 and WebKitGTK: one native window whose web view shows the
// embedded front end from the application's own origin, the page bridge to the application's
// command handler, the setup step run once the window exists, and the main-thread event loop.
//
// The page may only show the application's origin: navigation elsewhere and new windows are
// refused, so a file dropped on the window never opens in it. Messages from any other page are
// refused. Developer tools exist only in test builds; so does automation by WebKitWebDriver,
// which test builds accept when started with the argument "--automation".
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "shell/embedded_files.h"
#include "shell/invocation.h"

typedef struct _GtkWindow GtkWindow;

namespace zpk::shell {

struct WindowSettings {
  std::string label;  // the name the setup step looks the window up by
  std::string title;
  int width = 0;  // inner size, logical pixels
  int height = 0;
  int min_width = 0;  // minimum inner size, logical pixels
  int min_height = 0;
  std::string start_url;  // inside the application's origin
};

// A square icon of RGBA pixels, `size` by `size`.
struct WindowIcon {
  std::span<const std::uint8_t> rgba;
  int size = 0;
};

// What the shell builds the application from; it must outlive run_shell.
struct ShellContext {
  std::string product_name;
  std::string application_id;
  WindowSettings window;
  WindowIcon icon;
  std::span<const EmbeddedFile> files;
  std::string_view content_security_policy;
};

// The running application, as the setup step sees it.
struct App;

// The window with that label, or nullptr.
GtkWindow* window_by_label(App& app, std::string_view label);

struct ShellBuilder {
  std::function<void(App&)> setup;  // runs once on the main thread after the window exists
  InvokeHandler handler;            // every invocation from the page
};

// Opens the display, creates the window and its web view, runs the setup step, loads the start
// page and runs the event loop on the calling thread. When the last window closes the process
// ends at once with status 0, without clean-up. Returns only when the application cannot be
// built or started, with the reason.
std::expected<void, std::string> run_shell(ShellBuilder builder, const ShellContext& context);

}  // namespace zpk::shell
