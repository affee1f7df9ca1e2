// A receipt raster that carries its job key, so that a fake printer can tell from the bytes it
// received which order it printed. The key's bytes are the dots of the first two rows (one bit per
// dot, most significant bit first, as ESC/POS packs a row), then comes a dark band, then white rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unit/receipt/escpos_reader.hpp"

namespace zavo_faults {

inline constexpr std::uint64_t kKeyRows = 2;

// `width` x `height` grey pixels (height at least 12) carrying `key` (at most width / 4 bytes).
inline std::vector<std::uint8_t> keyed_raster(const std::string& key, std::uint64_t width, std::uint64_t height) {
  std::vector<std::uint8_t> pixels(width * height, 255);
  for (std::size_t i = 0; i < key.size() && i < kKeyRows * width / 8; ++i)
    for (int bit = 0; bit < 8; ++bit)
      if ((static_cast<unsigned char>(key[i]) >> (7 - bit)) & 1) pixels[i * 8 + static_cast<std::size_t>(bit)] = 0;
  for (std::uint64_t y = 4; y < 10 && y < height; ++y)
    for (std::uint64_t x = 0; x < width; ++x) pixels[y * width + x] = 0;
  return pixels;
}

// What a printer made of one connection.
struct PrintedJob {
  std::string key;        // empty when not even the key rows arrived
  bool complete = false;  // the whole ESC/POS job, ending with the cut
};

// Reads the key from the first rows of the first band, also from a torn stream.
inline PrintedJob read_printed_job(const std::vector<std::uint8_t>& bytes) {
  PrintedJob job;
  job.complete = zavo_crm_lib::testing::read_escpos(bytes).error.empty();
  // ESC @ (2), ESC a 0 (3), GS v 0 0 xL xH yL yH (8), then the rows.
  constexpr std::size_t kFirstRow = 13;
  if (bytes.size() < kFirstRow) return job;
  const std::size_t row_bytes = bytes[9] | (bytes[10] << 8);
  if (bytes.size() < kFirstRow + kKeyRows * row_bytes) return job;
  for (std::size_t i = 0; i < kKeyRows * row_bytes; ++i) {
    const std::uint8_t b = bytes[kFirstRow + i];
    if (b == 0) break;
    job.key.push_back(static_cast<char>(b));
  }
  return job;
}

}  // namespace zavo_faults
