// The native check of a rendered receipt raster and its ESC/POS encoding for thermal printers:
// initialise, left alignment, the raster as GS v 0 bands of at most 256 rows, feed three lines, cut.
// Pure functions: no state, no input or output.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.hpp"
#include "printing/receipt_image.hpp"

namespace zavo_crm_lib {

inline constexpr std::uint64_t kReceiptWidth58mm = 384;
inline constexpr std::uint64_t kReceiptWidth80mm = 576;
inline constexpr std::uint64_t kMaxReceiptHeight = 10000;
// A pixel whose grey level is below this is dark (printed).
inline constexpr std::uint8_t kDarkThreshold = 160;
// A raster with fewer dark pixels than this is blank.
inline constexpr std::uint64_t kLeastDarkPixels = 20;
inline constexpr std::uint64_t kRasterBandRows = 256;

inline constexpr const char* kInvalidReceiptDimensionsText = "Invalid receipt dimensions";
inline constexpr const char* kBlankReceiptText = "Blank receipt";

// Width 384 or 576, height 1..10000, width x height pixel bytes ("Invalid receipt dimensions"),
// then at least 20 pixels below 160 ("Blank receipt").
Status check_receipt_dimensions(std::uint64_t width, std::uint64_t height, std::span<const std::uint8_t> pixels);
inline Status check_receipt_dimensions(const ReceiptImage& image) {
  return check_receipt_dimensions(image.width, image.height, image.pixels);
}

// The checked raster as one ESC/POS byte sequence of
// 5 + 8 x bands + height x width / 8 + 7 bytes; the check's error unchanged otherwise.
Result<std::vector<std::uint8_t>> prepare_receipt_raster(std::uint64_t width, std::uint64_t height,
                                                         std::span<const std::uint8_t> pixels);
inline Result<std::vector<std::uint8_t>> prepare_receipt_raster(const ReceiptImage& image) {
  return prepare_receipt_raster(image.width, image.height, image.pixels);
}

}  // namespace zavo_crm_lib
