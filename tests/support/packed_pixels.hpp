// Grey bytes packed as the receipt view sends them to finish_receipt: the base64 text (standard
// alphabet, padded) of their zlib stream; and the two steps on their own, to build broken texts.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <sodium.h>
#include <zlib.h>

namespace zavo_test {

inline std::vector<std::uint8_t> zlib_stream(const std::vector<std::uint8_t>& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_SPEED) != Z_OK)
    throw std::runtime_error("compress2");
  out.resize(size);
  return out;
}

inline std::string base64_text(const std::vector<std::uint8_t>& bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating zero
  return text;
}

inline std::string packed_pixels_text(const std::vector<std::uint8_t>& bytes) { return base64_text(zlib_stream(bytes)); }

}  // namespace zavo_test
