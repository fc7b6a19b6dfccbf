// Where the main window goes when the application starts: maximised when it does not fit the
// work area of its monitor, centred in that work area otherwise. The decision is a pure function
// over physical (device) pixels; place_main_window gathers its inputs from GDK and applies it.
#pragma once

#include <cstdint>
#include <optional>

typedef struct _GtkWindow GtkWindow;

namespace zpk::shell {

// The part of a monitor that windows may cover (the screen less panels and docks).
struct WorkArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// A window's size including its title bar and frame.
struct OuterSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Placement {
  enum class Kind { Leave, Maximise, Move };
  Kind kind = Kind::Leave;
  std::int32_t x = 0;  // the outer top-left corner, for Move
  std::int32_t y = 0;

  bool operator==(const Placement&) const = default;
};

// Leave when either input is unknown; Maximise when the window is larger than the work area in
// either dimension (equal fits); otherwise Move to the work area's origin plus half of each free
// span, rounded down.
Placement decide_placement(std::optional<WorkArea> work_area, std::optional<OuterSize> outer);

// Applies decide_placement to a realised window, with the work area and the frame extents of the
// window's monitor scaled to physical pixels. Every failed query leaves the window as it is; a
// failed maximise or move is ignored.
void place_main_window(GtkWindow* window);

}  // namespace zpk::shell
