// Bytes as base64 text (standard alphabet, padded), the form in which the receipt view sends a
// raster's grey bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sodium.h>

namespace zavo_test {

inline std::string base64_text(const std::vector<std::uint8_t>& bytes) {
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating zero
  return text;
}

}  // namespace zavo_test
