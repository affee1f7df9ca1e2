// Where a window goes so that its frame lies inside the work area.
#include <gtest/gtest.h>

#include "app/frame_fit.hpp"

namespace zavo_crm_lib {
namespace {

struct FitCase {
  const char* name;
  Rect inner;
  FrameExtents frame;
  Rect work;
  std::optional<Rect> fit;
};

class FrameFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(FrameFit, KeepsTheFrameInsideTheWorkArea) {
  const FitCase& c = GetParam();
  EXPECT_EQ(fit_frame_in_work_area(c.inner, c.frame, c.work, 420, 400), c.fit);
}

// openbox's frame: a border of 1, a title bar of 20 and a bottom handle of 5.
constexpr FrameExtents kOpenbox{1, 1, 20, 5};

INSTANTIATE_TEST_SUITE_P(
    Table, FrameFit,
    ::testing::Values(
        // The settings window on 1366x768 as the window manager placed it: 20 px below the screen.
        FitCase{"below_1366x768", {305, 40, 760, 743}, kOpenbox, {0, 0, 1366, 768}, Rect{303, 20, 760, 743}},
        FitCase{"rule_size_1366x768", {303, 12, 760, 744}, kOpenbox, {0, 0, 1366, 768}, Rect{303, 20, 760, 743}},
        FitCase{"below_1024x600", {134, 40, 760, 575}, kOpenbox, {0, 0, 1024, 600}, Rect{132, 20, 760, 575}},
        // A panel at the top: the work area starts below it, and the frame with it.
        FitCase{"panel_on_top", {303, 12, 760, 704}, kOpenbox, {0, 40, 1366, 728}, Rect{303, 60, 760, 703}},
        // Inside already, up to the last pixel: left as it is.
        FitCase{"inside", {303, 20, 760, 743}, kOpenbox, {0, 0, 1366, 768}, std::nullopt},
        FitCase{"inside_somewhere_else", {10, 30, 500, 500}, kOpenbox, {0, 0, 1366, 768}, std::nullopt},
        // Off one side only: moved back, its size kept where it fits.
        FitCase{"off_the_left", {-50, 100, 760, 500}, kOpenbox, {0, 0, 1366, 768}, Rect{303, 141, 760, 500}},
        FitCase{"too_wide", {0, 20, 900, 500}, kOpenbox, {0, 0, 800, 768}, Rect{1, 141, 798, 500}},
        // No frame (a window manager that draws none, or none yet): the inner area alone fits.
        FitCase{"no_frame", {0, 12, 760, 744}, FrameExtents{}, {0, 0, 1366, 728}, Rect{303, 0, 760, 728}},
        // Smaller than the minimum would fit: the minimum, the frame's corner at the area's.
        FitCase{"below_the_minimum", {0, 0, 420, 400}, kOpenbox, {0, 0, 400, 380}, Rect{1, 20, 420, 400}},
        FitCase{"on_a_second_monitor", {1400, 12, 760, 744}, kOpenbox, {1366, 0, 1024, 600}, Rect{1498, 20, 760, 575}}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zavo_crm_lib
