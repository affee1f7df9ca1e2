/*
 * Fits a window's frame into a work area one axis at a time through fit_span, returning nothing
 * when the frame already lies inside.
 */
#include "app/frame_fit.hpp"

#include <algorithm>

namespace zavo_crm_lib {

namespace {

// The inner length along one axis and the frame's start, for a frame of `before` + inner + `after`.
struct Span {
  int start = 0, length = 0;
};

// The inner length is capped by the space left after both frame sides, but never below smallest or
// 1. A negative leftover clamps the offset to 0, so the frame starts at the area's edge. Example:
// length 1200, sides 5 and 5, area 0..1000, smallest 400 gives inner 990, frame 1000 and start 5.
Span fit_span(int length, int before, int after, int work_start, int work_length, int smallest) {
  const int inner = std::max(std::min(length, work_length - before - after), std::max(smallest, 1));
  const int frame = before + inner + after;
  return Span{work_start + std::max(0, (work_length - frame) / 2) + before, inner};
}

}  // namespace

std::optional<Rect> fit_frame_in_work_area(const Rect& inner, const FrameExtents& frame, const Rect& work,
                                           int min_width, int min_height) {
  const int left = inner.x - frame.left, top = inner.y - frame.top;
  const int right = inner.x + inner.width + frame.right, bottom = inner.y + inner.height + frame.bottom;
  // All four frame edges must be inside; one edge outside refits both axes.
  if (left >= work.x && top >= work.y && right <= work.x + work.width && bottom <= work.y + work.height)
    return std::nullopt;
  const Span h = fit_span(inner.width, frame.left, frame.right, work.x, work.width, min_width);
  const Span v = fit_span(inner.height, frame.top, frame.bottom, work.y, work.height, min_height);
  return Rect{h.start, v.start, h.length, v.length};
}

}  // namespace zavo_crm_lib
