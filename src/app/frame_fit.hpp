// Where a window goes so that its frame (the window manager's border and title bar around its inner
// area) lies inside the monitor's work area. The size rule of a window sizes its inner area; the frame
// is known only once the window manager has framed the window.
#pragma once

#include <optional>

namespace zavo_crm_lib {

// A rectangle in the window system's logical units.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// The frame's width on each side of the inner area (the title bar is usually the top).
struct FrameExtents {
  int left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const FrameExtents&) const = default;
};

// The window's new inner rectangle (its position on the screen and its size) when its frame, around
// the inner rectangle `inner`, leaves the work area `work`: the inner size made smaller so that the
// frame fits (not below `min_width` x `min_height`), the frame centred in the work area, and where
// even the smallest window's frame is larger than the area, its top-left corner at the area's (the
// title bar stays reachable). None when the frame lies inside already.
std::optional<Rect> fit_frame_in_work_area(const Rect& inner, const FrameExtents& frame, const Rect& work,
                                           int min_width, int min_height);

}  // namespace zavo_crm_lib
