// Reads an ESC/POS raster receipt back into a picture, the way a thermal printer would: initialise,
// left alignment, GS v 0 bands, feed three lines, cut. Anything else in the stream is an error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zavo_crm_lib::testing {

struct PrintedRaster {
  std::string error;  // empty when the stream was read completely
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::size_t bands = 0;
  std::vector<bool> dark;  // width x height, row after row

  std::uint64_t dark_count() const {
    std::uint64_t n = 0;
    for (bool d : dark) n += d;
    return n;
  }
};

inline PrintedRaster read_escpos(const std::vector<std::uint8_t>& b) {
  PrintedRaster r;
  std::size_t at = 0;
  auto expect = [&](std::initializer_list<std::uint8_t> bytes, const char* what) {
    for (auto x : bytes) {
      if (at >= b.size() || b[at] != x) {
        r.error = std::string("expected ") + what + " at byte " + std::to_string(at);
        return false;
      }
      ++at;
    }
    return true;
  };
  if (!expect({0x1B, 0x40}, "ESC @") || !expect({0x1B, 0x61, 0x00}, "ESC a 0")) return r;
  while (at + 4 <= b.size() && b[at] == 0x1D && b[at + 1] == 0x76) {
    if (!expect({0x1D, 0x76, 0x30, 0x00}, "GS v 0")) return r;
    if (at + 4 > b.size()) {
      r.error = "short band header";
      return r;
    }
    const std::uint64_t row_bytes = b[at] | (b[at + 1] << 8);
    const std::uint64_t rows = b[at + 2] | (b[at + 3] << 8);
    at += 4;
    if (rows == 0 || rows > 256 || (r.width && row_bytes * 8 != r.width)) {
      r.error = "bad band header";
      return r;
    }
    r.width = row_bytes * 8;
    if (at + rows * row_bytes > b.size()) {
      r.error = "short band";
      return r;
    }
    for (std::uint64_t i = 0; i < rows * row_bytes; ++i)
      for (int bit = 7; bit >= 0; --bit) r.dark.push_back((b[at + i] >> bit) & 1);
    at += rows * row_bytes;
    r.height += rows;
    ++r.bands;
  }
  if (!expect({0x1B, 0x64, 0x03}, "ESC d 3") || !expect({0x1D, 0x56, 0x42, 0x00}, "GS V 66 0")) return r;
  if (at != b.size()) r.error = "bytes after the cut";
  return r;
}

}  // namespace zavo_crm_lib::testing
