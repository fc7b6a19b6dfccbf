#include "shell/window_placement.h"

#include <limits>

#include <gtk/gtk.h>

namespace zpk::shell {

Placement decide_placement(std::optional<WorkArea> work_area, std::optional<OuterSize> outer) {
  if (!work_area || !outer) return {};
  const WorkArea& area = *work_area;
  if (outer->width > area.width || outer->height > area.height) {
    return {.kind = Placement::Kind::Maximise};
  }
  const std::int64_t x = std::int64_t{area.x} + (area.width - outer->width) / 2;
  const std::int64_t y = std::int64_t{area.y} + (area.height - outer->height) / 2;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (x > kMax || y > kMax) return {};  // off every coordinate the display can address
  return {.kind = Placement::Kind::Move,
          .x = static_cast<std::int32_t>(x),
          .y = static_cast<std::int32_t>(y)};
}

namespace {

std::optional<std::uint32_t> physical_length(int logical, int scale) {
  if (logical < 0 || scale < 1) return std::nullopt;
  return static_cast<std::uint32_t>(std::int64_t{logical} * scale);
}

std::optional<WorkArea> monitor_work_area(GdkWindow* gdk_window, int scale) {
  GdkDisplay* display = gdk_window_get_display(gdk_window);
  GdkMonitor* monitor = display ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
  if (!monitor) return std::nullopt;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const auto width = physical_length(area.width, scale);
  const auto height = physical_length(area.height, scale);
  if (!width || !height) return std::nullopt;
  return WorkArea{.x = area.x * scale, .y = area.y * scale, .width = *width, .height = *height};
}

std::optional<OuterSize> frame_size(GdkWindow* gdk_window, int scale) {
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  const auto width = physical_length(frame.width, scale);
  const auto height = physical_length(frame.height, scale);
  if (!width || !height || *width == 0 || *height == 0) return std::nullopt;
  return OuterSize{.width = *width, .height = *height};
}

}  // namespace

void place_main_window(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window) return;
  const int scale = gdk_window_get_scale_factor(gdk_window);
  if (scale < 1) return;
  const Placement placement =
      decide_placement(monitor_work_area(gdk_window, scale), frame_size(gdk_window, scale));
  switch (placement.kind) {
    case Placement::Kind::Leave:
      return;
    case Placement::Kind::Maximise:
      gtk_window_maximize(window);
      return;
    case Placement::Kind::Move:
      // GTK positions windows in logical pixels; the frame's top-left corner is the reference.
      gtk_window_move(window, placement.x / scale, placement.y / scale);
      return;
  }
}

}  // namespace zpk::shell
