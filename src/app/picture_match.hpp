// A coarse look at a picture, to tell whether a window's view on the screen shows anything of what its
// page renders: the colours at a grid of points spread evenly over an image (cairo's ARGB32 pixels, in
// the machine's byte order), compared with a little room for two renderers drawing text and edges
// slightly differently.
#pragma once

#include <cstdint>
#include <vector>

namespace zavo_crm_lib {

inline constexpr int kPictureGridColumns = 48;
inline constexpr int kPictureGridRows = 27;

struct PictureGrid {
  std::vector<std::uint32_t> colours;  // row by row; empty for an image of no pixels
  bool operator==(const PictureGrid&) const = default;
};

// The grid of an image of `width` x `height` pixels whose rows lie `stride` bytes apart.
PictureGrid sample_picture(const unsigned char* pixels, int width, int height, int stride);

// Whether any point of the grid is opaque: a view without any frame of its page draws nothing.
bool has_opaque_point(const PictureGrid& grid);

// Whether the grid's opaque points show one colour only (or there are none): a view without a frame,
// or with only the page's bare background, also in a frame that does not cover the view yet.
bool is_plain(const PictureGrid& grid);

// Whether two grids show the same picture: at most 1 % of their points differ, each by more than 32
// in a channel. A view that kept an earlier frame (the page's bare background, another page) differs
// at the page's text, buttons and images.
bool same_picture(const PictureGrid& a, const PictureGrid& b);

}  // namespace zavo_crm_lib
