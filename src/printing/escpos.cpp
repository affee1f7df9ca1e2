#include "printing/escpos.hpp"

#include <algorithm>
#include <cstring>

namespace zavo_crm_lib {

namespace {

constexpr std::uint8_t kInit[] = {0x1B, 0x40, 0x1B, 0x61, 0x00};     // ESC @, ESC a 0
constexpr std::uint8_t kFinish[] = {0x1B, 0x64, 0x03, 0x1D, 0x56, 0x42, 0x00};  // ESC d 3, GS V 66 0

std::uint64_t count_dark(std::span<const std::uint8_t> pixels) {
  // Branch-free so the compiler vectorises it; the whole raster is always counted.
  std::uint64_t dark = 0;
  for (std::uint8_t p : pixels) dark += p < kDarkThreshold;
  return dark;
}

// Packs eight grey pixels into one byte, the leftmost in bit 7; a bit is 1 for a dark pixel.
inline std::uint8_t pack8(const std::uint8_t* p) {
  unsigned b = 0;
  for (int i = 0; i < 8; ++i) b = (b << 1) | (p[i] < kDarkThreshold ? 1u : 0u);
  return static_cast<std::uint8_t>(b);
}

}  // namespace

Status check_receipt_dimensions(std::uint64_t width, std::uint64_t height, std::span<const std::uint8_t> pixels) {
  bool width_ok = width == kReceiptWidth58mm || width == kReceiptWidth80mm;
  bool height_ok = height >= 1 && height <= kMaxReceiptHeight;
  // The product is computed only for bounded width and height, so it cannot overflow.
  if (!width_ok || !height_ok || pixels.size() != width * height) return err(kInvalidReceiptDimensionsText);
  if (count_dark(pixels) < kLeastDarkPixels) return err(kBlankReceiptText);
  return Status::success();
}

Result<std::vector<std::uint8_t>> prepare_receipt_raster(std::uint64_t width, std::uint64_t height,
                                                         std::span<const std::uint8_t> pixels) {
  if (auto s = check_receipt_dimensions(width, height, pixels); !s.ok()) return err(s.error());

  const std::uint64_t row_bytes = width / 8;
  const std::uint64_t bands = (height + kRasterBandRows - 1) / kRasterBandRows;
  const std::uint64_t total = sizeof kInit + 8 * bands + height * row_bytes + sizeof kFinish;

  std::vector<std::uint8_t> out(total);
  std::uint8_t* w = out.data();
  std::memcpy(w, kInit, sizeof kInit);
  w += sizeof kInit;

  const std::uint8_t* src = pixels.data();
  for (std::uint64_t b = 0; b < bands; ++b) {
    const std::uint64_t first = b * kRasterBandRows;
    const std::uint64_t rows = std::min(kRasterBandRows, height - first);
    // GS v 0, m = 0; bytes per row and rows, each 16-bit little-endian.
    *w++ = 0x1D;
    *w++ = 0x76;
    *w++ = 0x30;
    *w++ = 0x00;
    *w++ = static_cast<std::uint8_t>(row_bytes & 0xFF);
    *w++ = static_cast<std::uint8_t>(row_bytes >> 8);
    *w++ = static_cast<std::uint8_t>(rows & 0xFF);
    *w++ = static_cast<std::uint8_t>(rows >> 8);
    // Rows are contiguous in both the raster and the output, so a band is one run of bytes.
    const std::uint64_t band_bytes = rows * row_bytes;
    for (std::uint64_t k = 0; k < band_bytes; ++k) w[k] = pack8(src + 8 * k);
    w += band_bytes;
    src += 8 * band_bytes;
  }
  std::memcpy(w, kFinish, sizeof kFinish);
  return out;
}

}  // namespace zavo_crm_lib
