/*
 * Samples an ARGB32 image at a grid of 48 by 27 points and compares such grids with a tolerance.
 * sample_picture builds the grid once per image; has_opaque_point, is_plain and same_picture only
 * read it. The alpha byte is the top byte of each 32-bit colour read in machine order. is_plain
 * and same_picture both rely on differ as their single test of whether two colours differ. With
 * the header's sizes a grid holds 1296 points.
 */
#include "app/picture_match.hpp"

#include <cstdlib>
#include <cstring>

namespace zavo_crm_lib {

namespace {

constexpr int kChannelTolerance = 32;
constexpr std::size_t kDifferingPerMille = 10;

// All four bytes count, alpha included, and one channel beyond the tolerance is enough: 0xff101010
// against 0xff303030 differs by 32 per channel and still counts as equal.
bool differ(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xff);
    const int cb = static_cast<int>((b >> shift) & 0xff);
    if (std::abs(ca - cb) > kChannelTolerance) return true;
  }
  return false;
}

}  // namespace

PictureGrid sample_picture(const unsigned char* pixels, int width, int height, int stride) {
  PictureGrid grid;
  // A null buffer or an empty image gives an empty grid, which same_picture never matches.
  if (!pixels || width < 1 || height < 1) return grid;
  grid.colours.reserve(static_cast<std::size_t>(kPictureGridColumns) * kPictureGridRows);
  for (int row = 0; row < kPictureGridRows; ++row) {
    // Takes the middle of the row's band, so the index stays below height: with height 100, row 0
    // gives 100/54 = 1 and row 26 gives 5300/54 = 98.
    const long y = (2L * row + 1) * height / (2L * kPictureGridRows);
    for (int column = 0; column < kPictureGridColumns; ++column) {
      const long x = (2L * column + 1) * width / (2L * kPictureGridColumns);
      std::uint32_t colour = 0;
      // memcpy reads the four bytes without assuming alignment, keeping cairo's native order so
      // that alpha lands in bits 24 to 31.
      std::memcpy(&colour, pixels + y * stride + x * 4, sizeof colour);
      grid.colours.push_back(colour);
    }
  }
  return grid;
}

bool has_opaque_point(const PictureGrid& grid) {
  for (std::uint32_t colour : grid.colours)
    if ((colour >> 24) == 0xff) return true;
  return false;
}

bool is_plain(const PictureGrid& grid) {
  // Points the view has not drawn (a frame smaller than the view) do not count.
  const std::uint32_t* first = nullptr;
  for (const std::uint32_t& colour : grid.colours) {
    if ((colour >> 24) != 0xff) continue;
    // The first opaque point is the reference for every later one; a grid with no opaque point
    // counts as plain.
    if (!first) first = &colour;
    else if (differ(colour, *first)) return false;
  }
  return true;
}

bool same_picture(const PictureGrid& a, const PictureGrid& b) {
  // Grids of different sizes never match, and two empty grids do not match either.
  if (a.colours.size() != b.colours.size() || a.colours.empty()) return false;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < a.colours.size(); ++i)
    if (differ(a.colours[i], b.colours[i])) ++differing;
  // Integer form of the 1 % limit: 1296 points allow differing*1000 <= 12960, so 12 differing
  // points pass and 13 fail.
  return differing * 1000 <= a.colours.size() * kDifferingPerMille;
}

}  // namespace zavo_crm_lib
