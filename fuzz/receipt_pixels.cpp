// The answer of the receipt page: the arguments of finish_receipt as the shell parses them from the
// page's message, the pixel payload read into grey bytes, and the raster check and ESC/POS encoding
// that the job then runs on them. The same input is also taken as a raw raster (a width selector, two
// bytes of height, then the pixels, or a pattern repeated over a raster of that height), so that the
// encoder sees every height and pattern.
#include "app/receipt_exchange.hpp"
#include "fuzz/fuzz_support.hpp"
#include "printing/escpos.hpp"

using namespace zavo_crm_lib;
using namespace zavo_fuzz;

namespace {

void encode(std::uint64_t width, std::uint64_t height, std::span<const std::uint8_t> pixels) {
  auto checked = check_receipt_dimensions(width, height, pixels);
  auto bytes = prepare_receipt_raster(width, height, pixels);
  FUZZ_CHECK(bytes.ok() == checked.ok());
  if (!bytes.ok()) {
    FUZZ_CHECK(bytes.error() == checked.error());
    return;
  }
  const std::uint64_t bands = (height + kRasterBandRows - 1) / kRasterBandRows;
  FUZZ_CHECK(bytes->size() == 5 + 8 * bands + height * width / 8 + 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto args = page_json(data, size);
  if (args.ok() && args->is_object()) {
    auto width = args->contains("width") ? read_u64((*args)["width"]) : Result<std::uint64_t>(err("none"));
    auto height = args->contains("height") ? read_u64((*args)["height"]) : Result<std::uint64_t>(err("none"));
    auto pixels = args->contains("pixels") ? pixels_from_value((*args)["pixels"])
                                          : Result<std::vector<std::uint8_t>>(err("none"));
    if (width.ok() && height.ok() && pixels.ok()) encode(*width, *height, *pixels);
  }
  if (size >= 4) {
    const std::uint64_t width = data[0] & 1 ? kReceiptWidth80mm : kReceiptWidth58mm;
    const std::uint64_t height = data[1] | (std::uint64_t{data[2]} << 8);
    const std::span<const std::uint8_t> rest(data + 3, size - 3);
    if (data[0] & 2) {
      // The rest repeated over a raster of the right size, so that valid rasters of any height come up.
      std::vector<std::uint8_t> pixels(width * (height % 1200 + 1));
      for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = rest[i % rest.size()];
      encode(width, height % 1200 + 1, pixels);
    } else {
      encode(width, height, rest);
    }
  }
  return 0;
}
