/*
 * A window is moved, maximised or left alone depending on the monitor's work area and the window's
 * outer size. outer_size_of works out that size from the wanted size and two measured ones, and
 * decide_placement compares it with the area. Both sizes pass as optionals, so a missing
 * measurement ends in Leave.
 */
#include "shell/window_placement.h"

#include <gtest/gtest.h>

namespace zpk::shell {
namespace {

using Kind = Placement::Kind;

TEST(WindowPlacement, DecidesFromWorkAreaAndOuterSize) {
  struct Case {
    const char* what;
    std::optional<WorkArea> area;
    std::optional<OuterSize> outer;
    Placement want;
  };
  // A window larger than the area in either direction is maximised; one that fits, equality
  // included, is moved to the centre. Half the spare room is added to the area's own corner: for
  // 2560x1402 at (0, 38), x = (2560 - 1480) / 2 = 540 and y = 38 + (1402 - 920) / 2 = 279.
  const Case cases[] = {
      {"equal to the work area: moved to its corner, not maximised",
       WorkArea{0, 25, 1480, 920},
       OuterSize{1480, 920},
       {Kind::Move, 0, 25}},
      {"one pixel wider, less tall: maximised",
       WorkArea{0, 0, 1479, 2000},
       OuterSize{1480, 920},
       {Kind::Maximise}},
      {"one pixel taller: maximised",
       WorkArea{0, 0, 1480, 919},
       OuterSize{1480, 920},
       {Kind::Maximise}},
      {"1001 wide for 1000: half of 1 rounds down",
       WorkArea{100, 50, 1001, 801},
       OuterSize{1000, 800},
       {Kind::Move, 100, 50}},
      {"centred in the work area",
       WorkArea{0, 38, 2560, 1402},
       OuterSize{1480, 920},
       {Kind::Move, 540, 279}},
      {"monitor left of the main one keeps its negative x",
       WorkArea{-1920, 0, 1920, 1080},
       OuterSize{1480, 920},
       {Kind::Move, -1700, 80}},
      {"no monitor: left alone", std::nullopt, OuterSize{1480, 920}, {Kind::Leave}},
      {"no outer size: left alone", WorkArea{0, 0, 1920, 1080}, std::nullopt, {Kind::Leave}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decide_placement(c.area, c.outer), c.want) << c.what;
  }
}

TEST(WindowPlacement, UsesPhysicalPixelsOnBothSides) {
  // 1480x920 logical at scale 2 is 2960x1840 physical: too large for a 2880x1800 work area,
  // fitting in a 3840x2160 one.
  const OuterSize window{2960, 1840};
  EXPECT_EQ(decide_placement(WorkArea{0, 0, 2880, 1800}, window).kind, Kind::Maximise);
  // (3840 - 2960) / 2 = 440 and (2160 - 1840) / 2 = 160.
  EXPECT_EQ(decide_placement(WorkArea{0, 0, 3840, 2160}, window),
            (Placement{Kind::Move, 440, 160}));
}

TEST(WindowPlacement, TheOuterSizeIsTheGivenSizeAndTheFrameAroundIt) {
  // The frame's excess over the current size is added to the wanted 1480x920. In the shrunk case
  // that is 800 - 781 = 19, giving 920 + 19 = 939. A frame smaller than the window adds nothing,
  // and a current size of zero gives no answer.
  const struct {
    const char* what;
    OuterSize current;
    OuterSize frame;
    std::optional<OuterSize> outer;
  } cases[] = {
      {"no window manager: no frame", {1480, 920}, {1480, 920}, OuterSize{1480, 920}},
      {"a title bar and borders", {1480, 920}, {1482, 945}, OuterSize{1482, 945}},
      {"shrunk by the manager to fit a small screen", {1280, 781}, {1280, 800},
       OuterSize{1480, 939}},
      {"a frame smaller than the window: none", {1480, 920}, {1, 1}, OuterSize{1480, 920}},
      {"a window of no size", {0, 0}, {0, 0}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outer_size_of({1480, 920}, c.current, c.frame), c.outer) << c.what;
  }
  // A zero in the wanted size gives no answer either, even when the measured sizes are good.
  EXPECT_EQ(outer_size_of({0, 920}, {1480, 920}, {1480, 920}), std::nullopt);
  // Shrunk by the manager to fit a small screen, the window still counts as too large for it.
  EXPECT_EQ(decide_placement(WorkArea{0, 0, 1280, 800}, outer_size_of({1480, 920}, {1280, 781},
                                                                     {1280, 800}))
                .kind,
            Kind::Maximise);
}

}  // namespace
}  // namespace zpk::shell
