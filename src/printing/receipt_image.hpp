// A rendered receipt: a grey raster of one byte per pixel (0 black .. 255 white), row after row from
// the top, `width` bytes per row.
#pragma once

#include <cstdint>
#include <vector>

namespace zavo_crm_lib {

struct ReceiptImage {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace zavo_crm_lib
