// The settings of the window's web view. The benchmarks' bare window (bench/bare_window.cpp)
// makes its web view with them too, so that it shows the page as the program does; they are kept
// here, inline, so that it needs nothing else of the shell.
#pragma once

#include <webkit2/webkit2.h>

namespace zpk::shell {

// A new settings object, owned by the caller. Developer tools and console output to the standard
// output only in test builds.
inline WebKitSettings* new_web_settings(bool test_build) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, test_build);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, test_build);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page is flat: boxes, text and small images, without video, WebGL or 3D. Painted on the
  // processor it looks the same, and neither process builds a GL compositor: on a software GL
  // driver (no GPU, a virtual machine) that compositor costs the web process about 350 MiB once
  // a 15-page layout shows its icons, and a first start seconds of compiling shaders.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

}  // namespace zpk::shell
