// The compiled-in configuration the application is built from: its identity, its one window,
// the page's content security policy, the window icon and the embedded front end. Nothing of it
// is read at run time.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "shell/app_shell.h"
#include "update/updater.h"

namespace zpk::app {

inline constexpr std::string_view kProductName = "Cobbleton";
inline constexpr std::string_view kVersion = "0.1.9";
inline constexpr std::string_view kIdentifier = "app.cobbleton.desktop";
inline constexpr std::string_view kPackageName = "zpk-desktop";
inline constexpr std::string_view kMainWindowLabel = "main";

inline constexpr int kIconSize = 32;

struct AppContext {
  std::array<std::uint8_t, kIconSize * kIconSize * 4> icon{};  // RGBA
  shell::ShellContext shell;
  update::UpdaterSettings updater;  // the build settings; empty when the build has none
};

// Fills `context`: the window "main" titled "Cobbleton", 1480 by 920 and at least 1024 by 680
// (logical pixels), starting at the embedded index.html; the policy; the icon; the files; the
// updater's endpoint and public key. The
// shell context refers to the icon inside `context`, so the object must stay where it is.
void build_context(AppContext& context);

}  // namespace zpk::app
