#include "printing/escpos.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zavo_crm_lib {

namespace {

constexpr std::uint8_t kInit[] = {0x1B, 0x40, 0x1B, 0x61, 0x00};     // ESC @, ESC a 0
constexpr std::uint8_t kFinish[] = {0x1B, 0x64, 0x03, 0x1D, 0x56, 0x42, 0x00};  // ESC d 3, GS V 66 0

#if defined(__SSE2__)
// Bytes below 160 become 0xFF: unsigned "p < 160" as a signed compare after flipping the top bit.
inline __m128i dark_mask(__m128i pixels) {
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i limit = _mm_set1_epi8(static_cast<char>(kDarkThreshold ^ 0x80));
  return _mm_cmplt_epi8(_mm_xor_si128(pixels, flip), limit);
}
#endif

std::uint64_t count_dark(std::span<const std::uint8_t> pixels) {
  // The whole raster is always counted (no early stop).
  std::uint64_t dark = 0;
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (pixels.size() - i >= 16) {
    // Per-lane byte counters, emptied before they can overflow (255 steps at most).
    __m128i lanes = zero;
    std::size_t steps = std::min<std::size_t>((pixels.size() - i) / 16, 255);
    for (std::size_t k = 0; k < steps; ++k, i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels.data() + i));
      lanes = _mm_sub_epi8(lanes, dark_mask(v));
    }
    __m128i sums = _mm_sad_epu8(lanes, zero);
    dark += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
            static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; i < pixels.size(); ++i) dark += pixels[i] < kDarkThreshold;
  return dark;
}

// Packs eight grey pixels into one byte, the leftmost in bit 7; a bit is 1 for a dark pixel.
inline std::uint8_t pack8(const std::uint8_t* p) {
  unsigned b = 0;
  for (int i = 0; i < 8; ++i) b = (b << 1) | (p[i] < kDarkThreshold ? 1u : 0u);
  return static_cast<std::uint8_t>(b);
}

// Packs 8 x n pixels into n bytes.
void pack_run(const std::uint8_t* src, std::uint8_t* out, std::uint64_t n) {
  std::uint64_t k = 0;
#if defined(__SSE2__)
  for (; k + 2 <= n; k += 2, src += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    // Reverse the bytes within each group of eight, so that the mask's low bit of each group
    // belongs to the group's last (rightmost) pixel and its high bit to the first.
    v = _mm_shufflelo_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflehi_epi16(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    auto bits = static_cast<unsigned>(_mm_movemask_epi8(dark_mask(v)));
    out[k] = static_cast<std::uint8_t>(bits & 0xFF);
    out[k + 1] = static_cast<std::uint8_t>(bits >> 8);
  }
#endif
  for (; k < n; ++k, src += 8) out[k] = pack8(src);
}

}  // namespace

Status check_receipt_dimensions(std::uint64_t width, std::uint64_t height, std::span<const std::uint8_t> pixels) {
  bool width_ok = width == kReceiptWidth58mm || width == kReceiptWidth80mm;
  bool height_ok = height >= 1 && height <= kMaxReceiptHeight;
  // The product is computed only for bounded width and height, so it cannot overflow.
  if (!width_ok || !height_ok || pixels.size() != width * height) return err(kInvalidReceiptDimensionsText);
  if (count_dark(pixels) < kLeastDarkPixels) return err(kBlankReceiptText);
  return Status::success();
}

Result<std::vector<std::uint8_t>> prepare_receipt_raster(std::uint64_t width, std::uint64_t height,
                                                         std::span<const std::uint8_t> pixels) {
  if (auto s = check_receipt_dimensions(width, height, pixels); !s.ok()) return err(s.error());

  const std::uint64_t row_bytes = width / 8;
  const std::uint64_t bands = (height + kRasterBandRows - 1) / kRasterBandRows;
  const std::uint64_t total = sizeof kInit + 8 * bands + height * row_bytes + sizeof kFinish;

  std::vector<std::uint8_t> out(total);
  std::uint8_t* w = out.data();
  std::memcpy(w, kInit, sizeof kInit);
  w += sizeof kInit;

  const std::uint8_t* src = pixels.data();
  for (std::uint64_t b = 0; b < bands; ++b) {
    const std::uint64_t first = b * kRasterBandRows;
    const std::uint64_t rows = std::min(kRasterBandRows, height - first);
    // GS v 0, m = 0; bytes per row and rows, each 16-bit little-endian.
    *w++ = 0x1D;
    *w++ = 0x76;
    *w++ = 0x30;
    *w++ = 0x00;
    *w++ = static_cast<std::uint8_t>(row_bytes & 0xFF);
    *w++ = static_cast<std::uint8_t>(row_bytes >> 8);
    *w++ = static_cast<std::uint8_t>(rows & 0xFF);
    *w++ = static_cast<std::uint8_t>(rows >> 8);
    // Rows are contiguous in both the raster and the output, so a band is one run of bytes.
    const std::uint64_t band_bytes = rows * row_bytes;
    pack_run(src, w, band_bytes);
    w += band_bytes;
    src += 8 * band_bytes;
  }
  std::memcpy(w, kFinish, sizeof kFinish);
  return out;
}

}  // namespace zavo_crm_lib
