#include "app/receipt_pixels.hpp"

#include <algorithm>
#include <string>

#include <sodium.h>
#include <zlib.h>

namespace zavo_crm_lib {

namespace {

constexpr const char* kExpected = "expected a sequence or base64 text of zlib-packed bytes";

Error not_packed(const char* what) { return err(std::string("invalid value: ") + what + ", " + kExpected); }

// Inflates one whole zlib stream into at most kMaxPackedPixels bytes, growing the buffer as needed.
Result<std::vector<std::uint8_t>> inflate_pixels(const std::vector<std::uint8_t>& packed) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return err("the pixels cannot be unpacked");
  stream.next_in = const_cast<Bytef*>(packed.data());
  stream.avail_in = static_cast<uInt>(packed.size());
  // One byte more than allowed tells an over-long stream from one that fills the limit exactly.
  constexpr std::size_t kRoom = kMaxPackedPixels + 1;
  std::vector<std::uint8_t> pixels;
  std::size_t size = std::min(kRoom, std::max<std::size_t>(packed.size() * 8, 1 << 16));
  int status = Z_OK;
  for (;;) {
    pixels.resize(size);
    stream.next_out = pixels.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(size - stream.total_out);
    status = inflate(&stream, Z_NO_FLUSH);
    // Room left over means the input is used up (or the stream ended or broke): no more to come.
    if (status != Z_OK || stream.avail_out != 0 || size == kRoom) break;
    size = std::min(kRoom, size * 2);
  }
  const std::size_t length = stream.total_out;
  const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (length > kMaxPackedPixels)
    return err("invalid length: more than " + std::to_string(kMaxPackedPixels) + " pixels, " + kExpected);
  if (!whole) return not_packed("text that is not one whole zlib stream");
  pixels.resize(length);
  return pixels;
}

}  // namespace

Result<std::vector<std::uint8_t>> unpack_pixels(std::string_view text) {
  std::vector<std::uint8_t> packed(text.size() / 4 * 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(packed.data(), packed.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return not_packed("text that is not base64");
  packed.resize(length);
  return inflate_pixels(packed);
}

}  // namespace zavo_crm_lib
