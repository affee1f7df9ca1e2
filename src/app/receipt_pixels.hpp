// The grey bytes of a rendered receipt as the receipt view sends them to finish_receipt: one text,
// the base64 (standard alphabet, padded) of the zlib stream of the bytes. A receipt is mostly white
// paper, so the text is a small fraction of the raster: the window shell's main thread, which
// receives it, handles kilobytes instead of megabytes, and the bytes are unpacked on a worker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace zavo_crm_lib {

// The most grey bytes a packed text may unpack to: the largest raster there is (576 x 10000).
inline constexpr std::size_t kMaxPackedPixels = 576 * 10000;

// Unpacks the text; the reader's text when it is not base64, not one whole zlib stream with nothing
// after it, or unpacks to more than kMaxPackedPixels bytes (unpacking stops there).
Result<std::vector<std::uint8_t>> unpack_pixels(std::string_view text);

}  // namespace zavo_crm_lib
