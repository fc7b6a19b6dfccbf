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
  EXPECT_EQ(decide_placement(WorkArea{0, 0, 3840, 2160}, window),
            (Placement{Kind::Move, 440, 160}));
}

}  // namespace
}  // namespace zpk::shell
