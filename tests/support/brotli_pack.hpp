// A text packed as one brotli stream, as the program's page table holds its pages.
#pragma once

#include <brotli/encode.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zavo_crm_lib::testing {

inline std::vector<unsigned char> brotli_pack(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

}  // namespace zavo_crm_lib::testing
