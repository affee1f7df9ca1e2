/*
 * Checks the receipt raster path. check_receipt_dimensions validates width, height and pixel byte
 * count, then refuses nearly blank rasters. prepare_receipt_raster applies the same checks with
 * the same error texts, then encodes one grey byte per pixel as bits. A pixel darker than 160 sets
 * its bit, eight pixels go to a byte with the leftmost in the high bit, and rows are grouped into
 * bands of at most 256. The output is a fixed head, each band's header and rows, and a fixed tail.
 * Dimension errors take precedence over blankness.
 */
#include "printing/escpos.hpp"

#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zavo_crm_lib {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every successful output starts with these 5 bytes and ends with the 7 bytes of kTail.
const Bytes kHead = {0x1B, 0x40, 0x1B, 0x61, 0x00};
const Bytes kTail = {0x1B, 0x64, 0x03, 0x1D, 0x56, 0x42, 0x00};

// A white raster with chosen dark pixels.
struct Raster {
  std::uint64_t width, height;
  Bytes pixels;
  Raster(std::uint64_t w, std::uint64_t h) : width(w), height(h), pixels(w * h, 255) {}
  // Pixels are row-major, so (x, y) sits at index y × width + x. The default grey is fully dark.
  void set(std::uint64_t x, std::uint64_t y, std::uint8_t grey = 0) { pixels[y * width + x] = grey; }
  // Twenty dark pixels (bytes 10, 11 and the top half of 12) on row y, so the raster is not blank.
  void ink_row(std::uint64_t y) {
    // Twenty is exactly the fewest dark pixels the blankness check accepts.
    for (std::uint64_t x = 80; x < 100; ++x) set(x, y);
  }
};

// Four fixed bytes are followed by bytes per row and row count, each low byte first. For example,
// band_header(72, 256) ends with 72, 0, 0, 1.
Bytes band_header(std::uint16_t row_bytes, std::uint16_t rows) {
  return {0x1D, 0x76, 0x30, 0x00, static_cast<std::uint8_t>(row_bytes & 0xFF), static_cast<std::uint8_t>(row_bytes >> 8),
          static_cast<std::uint8_t>(rows & 0xFF), static_cast<std::uint8_t>(rows >> 8)};
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t n) { return Bytes(b.begin() + from, b.begin() + from + n); }

struct DimensionCase {
  const char* name;
  std::uint64_t width, height;
  // A negative delta means fewer pixel bytes than width × height.
  std::int64_t length_delta;  // pixel bytes relative to width x height (for sane sizes)
  // This is used when width × height wraps or is too large to allocate.
  std::uint64_t explicit_length;  // used instead when width x height is absurd
  bool use_explicit;
};

// gtest prints the case by its name in failure messages.
void PrintTo(const DimensionCase& c, std::ostream* os) { *os << c.name; }

class ReceiptDimensions : public ::testing::TestWithParam<DimensionCase> {};

TEST_P(ReceiptDimensions, AreRefusedBeforeBlanknessAndBeforeEncoding) {
  const auto& c = GetParam();
  std::uint64_t n = c.use_explicit ? c.explicit_length : c.width * c.height + c.length_delta;
  // Every given pixel is dark, so only the dimensions can cause the refusal.
  Bytes pixels(n, 0);  // all dark: only the dimensions can fail
  auto s = check_receipt_dimensions(c.width, c.height, pixels);
  ASSERT_FALSE(s.ok()) << c.name;
  EXPECT_EQ(s.error(), "Invalid receipt dimensions") << c.name;
  auto e = prepare_receipt_raster(c.width, c.height, pixels);
  ASSERT_FALSE(e.ok()) << c.name;
  EXPECT_EQ(e.error(), "Invalid receipt dimensions") << c.name;
}

// Widths other than the 384 and 576 accepted elsewhere fail, including neighbours 383, 385 and
// 577. Heights must be 1 to 10000, and the byte count must equal width × height exactly. "wrapping
// product" is 2^63 × 2, which wraps to 0 in 64 bits and so matches zero given bytes, yet is still
// refused. "huge height" supplies only 384 bytes for 384 × 2^62 pixels.
INSTANTIATE_TEST_SUITE_P(
    Table, ReceiptDimensions,
    ::testing::Values(DimensionCase{"width 383", 383, 10, 0, 0, false}, DimensionCase{"width 385", 385, 10, 0, 0, false},
                      DimensionCase{"width 512", 512, 10, 0, 0, false}, DimensionCase{"width 0", 0, 10, 0, 0, false},
                      DimensionCase{"width 768", 768, 10, 0, 0, false}, DimensionCase{"width 577", 577, 10, 0, 0, false},
                      DimensionCase{"height 0", 576, 0, 0, 0, false},
                      DimensionCase{"height 10001", 576, 10001, 0, 0, false},
                      DimensionCase{"one byte short", 576, 40, -1, 0, false},
                      DimensionCase{"one byte long", 384, 40, 1, 0, false},
                      DimensionCase{"no pixel bytes", 384, 40, 0, 0, true},
                      DimensionCase{"one row given for two", 576, 2, -576, 0, false},
                      // width x height wraps to 0 in 64 bits: still refused
                      DimensionCase{"wrapping product", std::uint64_t{1} << 63, 2, 0, 0, true},
                      DimensionCase{"huge height", 384, std::uint64_t{1} << 62, 0, 384, true}));

// A pixel counts as dark at grey 159 or below: 20 such pixels pass and 19 fail, while 2000 pixels
// at 160 count as none. The positions (37i mod 384, 7i mod 30) differ for each i, because 37 and
// 384 share no factor, so twenty settings mark twenty distinct pixels.
TEST(ReceiptBlankness, CountsOnlyPixelsBelowTheThreshold) {
  struct Case {
    int dark_pixels;
    std::uint8_t grey;
    bool accepted;
  };
  for (const auto& c : {Case{19, 159, false}, Case{20, 159, true}, Case{2000, 160, false}, Case{20, 0, true},
                        Case{0, 0, false}, Case{21, 255, false}}) {
    Raster r(384, 30);
    for (int i = 0; i < c.dark_pixels; ++i) r.set((i * 37) % 384, (i * 7) % 30, c.grey);
    auto s = check_receipt_dimensions(r.width, r.height, r.pixels);
    auto e = prepare_receipt_raster(r.width, r.height, r.pixels);
    if (c.accepted) {
      EXPECT_TRUE(s.ok()) << c.dark_pixels << " of grey " << int(c.grey);
      EXPECT_TRUE(e.ok());
    } else {
      ASSERT_FALSE(s.ok()) << c.dark_pixels << " of grey " << int(c.grey);
      EXPECT_EQ(s.error(), "Blank receipt");
      ASSERT_FALSE(e.ok());
      EXPECT_EQ(e.error(), "Blank receipt");
    }
  }
}

// The raster is 576 × 10000 = 5,760,000 pixels.
TEST(ReceiptBlankness, CountIsExactOverTheWholeTallestRaster) {
  // Uniform rasters (every per-lane counter fills up) and sparse ink spread over the whole raster.
  struct Case {
    const char* name;
    std::uint8_t fill;
    int sparse_dark;  // dark pixels spread over the raster on top of the fill
    bool accepted;
  };
  for (const auto& c : {Case{"all black", 0, 0, true}, Case{"all grey 159", 159, 0, true},
                        Case{"all grey 160", 160, 0, false}, Case{"19 spread", 255, 19, false},
                        Case{"20 spread", 255, 20, true}}) {
    Raster r(576, 10000);
    std::fill(r.pixels.begin(), r.pixels.end(), c.fill);
    // size / 20 is 288,000, so mark i sits at 288,000i + 7i. For i = 19 that is 5,472,133, inside
    // the raster, and the marks never coincide.
    for (int i = 0; i < c.sparse_dark; ++i) r.pixels[r.pixels.size() / 20 * i + 7 * i] = 100;
    auto s = check_receipt_dimensions(r.width, r.height, r.pixels);
    EXPECT_EQ(s.ok(), c.accepted) << c.name;
    if (!c.accepted) {
      EXPECT_EQ(s.error(), "Blank receipt") << c.name;
    }
  }
}

// A 383-wide white raster reports the dimension error, not "Blank receipt".
TEST(ReceiptBlankness, DimensionErrorWinsOverBlankness) {
  Bytes white(383 * 5, 255);
  auto s = check_receipt_dimensions(383, 5, white);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Invalid receipt dimensions");
}

TEST(ReceiptBlankness, DarkPixelsAreCountedAnywhereInTheRaster) {
  // The last rows of the tallest raster hold the only ink: the count must run to the end.
  Raster r(576, 10000);
  // Pixels 556 to 575 of row 9999 are the final 20 of the raster.
  for (std::uint64_t x = 0; x < 20; ++x) r.set(556 + x, 9999);
  EXPECT_TRUE(check_receipt_dimensions(r.width, r.height, r.pixels).ok());
}

// 384 dots make 48 bytes per row. The output is the head, one header for 48 bytes by 1 row, the
// row, and the tail.
TEST(EscPosEncoding, OneRowIsEncodedByteForByte) {
  Raster r(384, 1);
  r.set(0, 0);   // byte 0 -> 80
  // Pixel 15 is the last pixel of byte 1, so it sets the low bit.
  r.set(15, 0);  // byte 1 -> 01
  r.ink_row(0);  // bytes 10, 11, 12 -> FF FF F0
  r.set(383, 0, 159);  // last byte -> 01 (159 is dark)
  r.set(382, 0, 160);  // 160 is white
  auto out = prepare_receipt_raster(r.width, r.height, r.pixels);
  ASSERT_TRUE(out.ok()) << out.error();

  Bytes row(48, 0x00);
  row[0] = 0x80;
  row[1] = 0x01;
  row[10] = 0xFF;
  row[11] = 0xFF;
  row[12] = 0xF0;
  row[47] = 0x01;
  Bytes expected = kHead;
  auto h = band_header(48, 1);
  expected.insert(expected.end(), h.begin(), h.end());
  expected.insert(expected.end(), row.begin(), row.end());
  expected.insert(expected.end(), kTail.begin(), kTail.end());
  EXPECT_EQ(*out, expected);
}

TEST(EscPosEncoding, BitOrderPutsTheLeftmostPixelInTheHighBit) {
  for (int bit = 0; bit < 8; ++bit) {
    Raster r(576, 1);
    r.ink_row(0);
    r.set(8 * 40 + bit, 0);
    auto out = prepare_receipt_raster(r.width, r.height, r.pixels);
    ASSERT_TRUE(out.ok());
    // Pixel 320 + bit falls in byte 40 of the row, after the 5-byte head and 8-byte header.
    // ink_row touches only bytes 10 to 12, so byte 40 holds just this pixel, at 0x80 shifted right
    // by its position.
    EXPECT_EQ((*out)[5 + 8 + 40], 0x80 >> bit) << "pixel " << bit << " of its byte";
    EXPECT_EQ(slice(*out, 5 + 4, 4), (Bytes{72, 0, 1, 0})) << "576 dots are 72 bytes a row";
  }
}

// All 256 rows fit one band: 5 + 8 + 256 × 48 + 7 = 12,308 bytes. A count of 256 is written as
// 0x00 0x01.
TEST(EscPosEncoding, Exactly256RowsMakeOneBand) {
  Raster r(384, 256);
  r.ink_row(0);
  r.set(0, 255);
  auto out = prepare_receipt_raster(r.width, r.height, r.pixels);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->size(), 5u + 8 + 256 * 48 + 7);
  EXPECT_EQ(slice(*out, 5, 8), band_header(48, 256));  // yL yH = 00 01
  EXPECT_EQ((*out)[5 + 8 + 255 * 48], 0x80) << "first byte of the last row";
  EXPECT_EQ(slice(*out, out->size() - 7, 7), kTail);
}

// 257 rows split into a band of 256 and a band of 1, so there are two headers: 5 + 16 + 257 × 48 +
// 7 = 12,364 bytes.
TEST(EscPosEncoding, Row257StartsASecondBandOfOneRow) {
  Raster r(384, 257);
  r.ink_row(0);
  r.set(7, 256);  // last row, eighth pixel -> 01
  auto out = prepare_receipt_raster(r.width, r.height, r.pixels);
  ASSERT_TRUE(out.ok());
  ASSERT_EQ(out->size(), 5u + 2 * 8 + 257 * 48 + 7);
  EXPECT_EQ(slice(*out, 5, 8), band_header(48, 256));
  const std::size_t second = 5 + 8 + 256 * 48;
  EXPECT_EQ(slice(*out, second, 8), band_header(48, 1));  // yL yH = 01 00
  EXPECT_EQ((*out)[second + 8], 0x01);
  EXPECT_EQ(slice(*out, 0, 5), kHead);
  EXPECT_EQ(slice(*out, out->size() - 7, 7), kTail);
}

TEST(EscPosEncoding, LargeRasterRoundTripsThroughItsBands) {
  // 576 x 600: bands of 256, 256 and 88 rows, 43,236 bytes. Decoding the bands must give back
  // exactly the thresholded raster.
  Raster r(576, 600);
  std::mt19937 rng(7);
  // The random greys fall on both sides of 160, so the decoded bits mix set and clear, and far
  // more than twenty are dark.
  for (auto& p : r.pixels) p = static_cast<std::uint8_t>(rng());
  auto out = prepare_receipt_raster(r.width, r.height, r.pixels);
  ASSERT_TRUE(out.ok());
  // 5 + 3 × 8 + 600 × 72 + 7 = 43,236 bytes.
  ASSERT_EQ(out->size(), 43236u);
  EXPECT_EQ(slice(*out, 0, 5), kHead);
  EXPECT_EQ(slice(*out, out->size() - 7, 7), kTail);

  std::size_t at = 5;
  std::uint64_t row = 0;
  for (std::uint16_t rows : {256, 256, 88}) {
    ASSERT_EQ(slice(*out, at, 8), band_header(72, rows)) << "band starting at row " << row;
    at += 8;
    for (std::uint16_t y = 0; y < rows; ++y, ++row)
      for (std::uint64_t x = 0; x < 576; ++x) {
        // Pixel x is bit 7 − x mod 8 of byte x / 8 in its row, and it must be set exactly when the
        // grey is below 160.
        bool bit = ((*out)[at + y * 72 + x / 8] >> (7 - x % 8)) & 1;
        ASSERT_EQ(bit, r.pixels[row * 576 + x] < 160) << "pixel " << x << "," << row;
      }
    at += rows * 72;
  }
  EXPECT_EQ(at, out->size() - 7);
}

TEST(EscPosEncoding, TallestRasterHasTheLengthOfTheFormula) {
  Raster r(576, 10000);
  r.ink_row(5000);
  auto out = prepare_receipt_raster(r.width, r.height, r.pixels);
  ASSERT_TRUE(out.ok());
  // 10000 rows need ceil(10000 / 256) = 40 bands: 39 full ones and a last one of 10000 − 39 × 256
  // = 16 rows. The total is 5 + 320 + 720,000 + 7 = 720,332 bytes.
  const std::uint64_t bands = (10000 + 255) / 256;
  EXPECT_EQ(out->size(), 5 + 8 * bands + 10000 * 72 + 7);
  // The 40th header starts after the head and 39 full bands of 8 + 256 × 72 bytes each.
  EXPECT_EQ(slice(*out, 5 + 39 * (8 + 256 * 72), 8), band_header(72, 10000 - 39 * 256));
}

}  // namespace
}  // namespace zavo_crm_lib
