/*
 * Places a window once, at the first map event after the handler is connected. The handler
 * disconnects itself, collects the monitor's work area and the window's sizes from GDK, and scales
 * both from logical to physical pixels. The decision works on those numbers alone, and its corner
 * is divided by the same scale before GTK moves the window. A query without an answer travels on
 * as an empty optional and ends in Leave.
 */
#include "shell/window_placement.h"

#include <limits>

#include <gtk/gtk.h>

namespace zpk::shell {

Placement decide_placement(std::optional<WorkArea> work_area, std::optional<OuterSize> outer) {
  if (!work_area || !outer) return {};
  const WorkArea& area = *work_area;
  // The sizes are unsigned, so this test must precede the subtractions below: a window wider than
  // the area would wrap around instead of giving a negative span.
  if (outer->width > area.width || outer->height > area.height) {
    return {.kind = Placement::Kind::Maximise};
  }
  // An area at x = -1920 that is 1920 wide and a window 801 wide give -1920 + 1119 / 2 = -1361.
  // The sum is 64-bit because an origin plus half a span can exceed 32 bits.
  const std::int64_t x = std::int64_t{area.x} + (area.width - outer->width) / 2;
  const std::int64_t y = std::int64_t{area.y} + (area.height - outer->height) / 2;
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  // Only the upper bound needs a test: the free span is never negative, so x and y are never below
  // the area's own 32-bit origin.
  if (x > kMax || y > kMax) return {};  // off every coordinate the display can address
  return {.kind = Placement::Kind::Move,
          .x = static_cast<std::int32_t>(x),
          .y = static_cast<std::int32_t>(y)};
}

namespace {

std::optional<std::uint32_t> physical_length(int logical, int scale) {
  // Zero passes here; outer_size_of is what turns down an empty given or current size.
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

std::optional<OuterSize> physical_size(int width, int height, int scale) {
  const auto w = physical_length(width, scale);
  const auto h = physical_length(height, scale);
  if (!w || !h) return std::nullopt;
  return OuterSize{.width = *w, .height = *h};
}

std::optional<OuterSize> window_outer_size(GtkWindow* window, GdkWindow* gdk_window, int scale) {
  int given_width = 0;
  int given_height = 0;
  gtk_window_get_default_size(window, &given_width, &given_height);
  // GTK reports -1 for a default dimension that was never set; the window's present size then
  // stands in for both.
  if (given_width <= 0 || given_height <= 0) gtk_window_get_size(window, &given_width, &given_height);
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk_window, &frame);
  const auto given = physical_size(given_width, given_height, scale);
  const auto current = physical_size(gdk_window_get_width(gdk_window),
                                     gdk_window_get_height(gdk_window), scale);
  const auto outer = physical_size(frame.width, frame.height, scale);
  if (!given || !current || !outer) return std::nullopt;
  return outer_size_of(*given, *current, *outer);
}

void place_now(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk_window) return;
  const int scale = gdk_window_get_scale_factor(gdk_window);
  if (scale < 1) return;
  const Placement placement = decide_placement(monitor_work_area(gdk_window, scale),
                                               window_outer_size(window, gdk_window, scale));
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

// Runs once, when the window is first mapped.
gboolean on_first_map(GtkWidget* widget, GdkEvent*, gpointer) {
  // Disconnecting comes first so that a later map, such as after hiding and showing the window,
  // does not undo where the user has put it. The null data must match the one given at connection.
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(on_first_map), nullptr);
  place_now(GTK_WINDOW(widget));
  // FALSE lets the event go on to other handlers.
  return FALSE;
}

}  // namespace

std::optional<OuterSize> outer_size_of(OuterSize given, OuterSize current, OuterSize frame) {
  if (given.width == 0 || given.height == 0 || current.width == 0 || current.height == 0) {
    return std::nullopt;
  }
  const auto decoration = [](std::uint32_t outer, std::uint32_t inner) {
    // A frame reported smaller than the window counts as no decoration, where plain unsigned
    // subtraction would wrap.
    return outer > inner ? std::uint64_t{outer} - inner : std::uint64_t{0};
  };
  // Given 900 high, shrunk to 800 with a frame of 840, the height becomes 900 + (840 - 800) = 940,
  // not 840.
  const std::uint64_t width = given.width + decoration(frame.width, current.width);
  const std::uint64_t height = given.height + decoration(frame.height, current.height);
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (width > kMax || height > kMax) return std::nullopt;
  return OuterSize{.width = static_cast<std::uint32_t>(width),
                   .height = static_cast<std::uint32_t>(height)};
}

void place_main_window(GtkWindow* window) {
  g_signal_connect(window, "map-event", G_CALLBACK(on_first_map), nullptr);
}

}  // namespace zpk::shell
