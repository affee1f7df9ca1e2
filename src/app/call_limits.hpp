// How much argument text one call of the command channel may carry, and from what size an inline
// command's arguments are read off the main thread. Shared by the page side of the channel (which
// refuses a larger call before it is sent) and the window shell (which refuses it again on arrival).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zavo_crm_lib {

// The largest call a page makes is `finish_receipt` with the pixels of the largest raster there is,
// 576 x 10000, as a JSON array of grey values: 5,760,000 values of up to "255," is 23,040,000 bytes
// (a receipt's 2,500,000 bytes of HTML take at most 15,000,000 once escaped). 24 MiB leaves room
// above it and none for anything else.
inline constexpr std::size_t kMaxArgumentBytes = 24 * 1024 * 1024;

// Argument text longer than this is never read on the main thread.
inline constexpr std::size_t kArgumentBytesReadOnMainThread = 4 * 1024;

// The refusal of a call whose argument text has `bytes` bytes, or nothing when it may go.
inline std::optional<std::string> arguments_too_large(std::string_view command, std::size_t bytes) {
  if (bytes <= kMaxArgumentBytes) return std::nullopt;
  return "the arguments of `" + std::string(command) + "` are too large: " + std::to_string(bytes) +
         " bytes, at most " + std::to_string(kMaxArgumentBytes);
}

}  // namespace zavo_crm_lib
