/*
 * Tests the picture-matching helpers. The Image helper builds ARGB32 images in memory, and grid()
 * samples them through sample_picture into a PictureGrid. The tests check same_picture,
 * has_opaque_point and is_plain on those grids. A view and a page should still match when a glyph
 * differs, when colours are close or when the page is drawn at twice the scale. A bare background,
 * an empty frame or a different page should not match.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/picture_match.hpp"

using namespace zavo_crm_lib;

namespace {

// Both colours carry an alpha byte of 0xff. The cases expect such images to be opaque, and
// 0x00000000 images, which have alpha zero, to be the absent frame.
constexpr std::uint32_t kBackground = 0xff212121;
constexpr std::uint32_t kButton = 0xff4caf50;

// An ARGB32 image of `width` x `height` in one colour, with a rectangle of another colour.
struct Image {
  int width, height;
  std::vector<std::uint32_t> pixels;
  // The width is widened to size_t before multiplying, so the pixel count is computed in size_t
  // rather than int.
  Image(int w, int h, std::uint32_t fill) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h, fill) {}
  // Indices are not checked, so the rectangle must lie inside the image. Returning *this lets
  // calls chain, as in connect_view().box(...).box(...).
  Image& box(int x, int y, int w, int h, std::uint32_t colour) {
    for (int row = y; row < y + h; ++row)
      for (int col = x; col < x + w; ++col) pixels[static_cast<std::size_t>(row) * width + col] = colour;
    return *this;
  }
  PictureGrid grid() const {
    // Rows are packed with four bytes per pixel, so the stride is width * 4. For example, 1920
    // pixels give 7680 bytes per row.
    return sample_picture(reinterpret_cast<const unsigned char*>(pixels.data()), width, height, width * 4);
  }
};

// The connect view, much simplified: the dark background with a wide button in the middle, drawn at
// a scale of `s`.
Image connect_view(int s = 1, std::uint32_t button = kButton) {
  // Every coordinate scales together. At s = 2 the image is 3840x2122 with the button at 1320,960
  // sized 1200x240, so the proportions match s = 1.
  return Image(1920 * s, 1061 * s, kBackground).box(660 * s, 480 * s, 600 * s, 120 * s, button);
}

}  // namespace

TEST(PictureMatch, TellsAFrozenViewFromItsPage) {
  struct Case {
    std::string name;
    Image view, page;
    bool same;
  };
  const Case cases[] = {
      {"the same picture", connect_view(), connect_view(), true},
      {"one glyph drawn differently", connect_view().box(900, 294, 3, 9, 0xffffffff), connect_view(), true},
      {"colours a renderer apart", connect_view(1, 0xff5abf5e), connect_view(), true},
      {"the page at twice the scale", connect_view(), connect_view(2), true},
      {"the bare background before the view rendered", Image(1920, 1061, kBackground), connect_view(), false},
      {"no frame at all", Image(1920, 1061, 0x00000000), connect_view(), false},
      {"another page", Image(1920, 1061, 0xffffffff), connect_view(), false},
  };
  // Each case samples both images afresh. The name is streamed only into a failure message, to
  // identify the case.
  for (const auto& c : cases) EXPECT_EQ(same_picture(c.view.grid(), c.page.grid()), c.same) << c.name;
}

TEST(PictureMatch, PlainViews) {
  struct Case {
    std::string name;
    Image view;
    bool opaque, plain;
  };
  const Case cases[] = {
      {"no frame", Image(800, 600, 0x00000000), false, true},
      {"the background in half a frame", Image(800, 600, 0x00000000).box(0, 0, 800, 300, kBackground), true, true},
      {"text in half a frame", Image(800, 600, 0).box(0, 0, 800, 300, kBackground).box(0, 0, 400, 100, kButton), true,
       false},
      {"the bare background", Image(800, 600, kBackground), true, true},
      {"the background a renderer apart", Image(800, 600, kBackground).box(0, 0, 400, 600, 0xff2a2a2a), true, true},
      {"the connect view", connect_view(), true, false},
  };
  for (const auto& c : cases) {
    // An all-transparent frame is not opaque but still plain, so the two checks are independent.
    EXPECT_EQ(has_opaque_point(c.view.grid()), c.opaque) << c.name;
    EXPECT_EQ(is_plain(c.view.grid()), c.plain) << c.name;
  }
  // An image of no pixels gives no grid, and matches nothing.
  const PictureGrid none = sample_picture(nullptr, 0, 0, 0);
  EXPECT_TRUE(none.colours.empty());
  EXPECT_FALSE(has_opaque_point(none));
  EXPECT_FALSE(same_picture(none, none));
}
