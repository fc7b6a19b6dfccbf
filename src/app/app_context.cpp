/*
 * Draws the window icon, then fills in the shell settings and the updater settings of one
 * AppContext. The pixels are painted straight into the context's own array before the shell
 * settings are built, and those settings then refer to that same array.
 */
#include "app/app_context.h"

#include <algorithm>

#include "shell/asset_server.h"
#include "shell/embedded_files.h"

#ifndef ZPK_UPDATE_ENDPOINT
#define ZPK_UPDATE_ENDPOINT ""
#endif
#ifndef ZPK_UPDATE_PUBKEY
#define ZPK_UPDATE_PUBKEY ""
#endif

namespace zpk::app {
namespace {

// A rounded tile holding three rows of cobbles.
void draw_icon(std::array<std::uint8_t, kIconSize * kIconSize * 4>& rgba) {
  for (int y = 0; y < kIconSize; ++y) {
    for (int x = 0; x < kIconSize; ++x) {
      std::uint8_t* px = &rgba[(y * kIconSize + x) * 4];
      // How far the pixel lies outside the square from 6 to 25, zero within it, so that only the
      // corners are rounded. At (0, 0) both are 6 and 72 exceeds 36: transparent. At (0, 16) the
      // sum is exactly 36: opaque.
      const int dx = std::max({6 - x, x - 25, 0});
      const int dy = std::max({6 - y, y - 25, 0});
      const bool inside = dx * dx + dy * dy <= 36;
      // Six pixels filled out of every eight, starting at 5: columns 5 to 10, 13 to 18 and 21 to
      // 26, and the same for rows. The lower bounds are needed because a negative remainder would
      // also be below 6.
      const bool cobble =
          x >= 5 && x < 27 && y >= 5 && y < 27 && (x - 5) % 8 < 6 && (y - 5) % 8 < 6;
      px[0] = cobble ? 0xf3 : 0x2f;
      px[1] = cobble ? 0xf3 : 0x6f;
      px[2] = cobble ? 0xf5 : 0xde;
      px[3] = inside ? 0xff : 0x00;
    }
  }
}

}  // namespace

void build_context(AppContext& context) {
  draw_icon(context.icon);
  context.shell = shell::ShellContext{
      .product_name = std::string(kProductName),
      .application_id = std::string(kIdentifier),
      .window =
          shell::WindowSettings{
              .label = std::string(kMainWindowLabel),
              .title = std::string(kProductName),
              .width = 1480,
              .height = 920,
              .min_width = 1024,
              .min_height = 680,
              .start_url = std::string(shell::kStartUrl),
          },
      .icon = shell::WindowIcon{.rgba = context.icon, .size = kIconSize},
      .files = shell::embedded_files(),
      .content_security_policy = shell::kContentSecurityPolicy,
  };
  context.updater = update::UpdaterSettings{.endpoint = ZPK_UPDATE_ENDPOINT,
                                            .public_key = ZPK_UPDATE_PUBKEY};
}

}  // namespace zpk::app
