// Where the main window goes when the application starts: maximised when it does not fit the
// work area of its monitor, centred in that work area otherwise. The decision is a pure function
// over physical (device) pixels; place_main_window gathers its inputs from GDK and applies it.
//
// Under a window manager the frame, and with it the outer size, exists only once the manager has
// shown the window, and the manager may already have shrunk the window to fit the screen. The
// window is therefore placed when it is mapped, from the size it was given plus the frame that
// the manager put around it.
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

  bool operator==(const OuterSize&) const = default;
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

// The outer size of a window opened at `given` (its inner size): `given` plus the frame's
// decorations, that is what the frame adds around the window's current size. Unknown when a size
// is empty.
std::optional<OuterSize> outer_size_of(OuterSize given, OuterSize current, OuterSize frame);

// Applies decide_placement to the window when it is next mapped, with the work area of the
// window's monitor and outer_size_of its given size and its frame, scaled to physical pixels.
// Call it before the event loop shows the window (as the setup step runs). Every failed query
// leaves the window as it is; a failed maximise or move is ignored.
void place_main_window(GtkWindow* window);

}  // namespace zpk::shell
