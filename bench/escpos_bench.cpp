// Encoding the tallest receipt raster (576 x 10000 grey pixels, 5.76 MB) into ESC/POS, and the
// raster check alone. Goal for the encoding: under 2 ms.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "printing/escpos.hpp"

namespace {

std::vector<std::uint8_t> receipt_like_raster(std::uint64_t width, std::uint64_t height) {
  // Mostly white paper with lines of dark text-like noise, as a rendered receipt looks.
  std::vector<std::uint8_t> pixels(width * height, 255);
  std::mt19937 rng(42);
  for (std::uint64_t y = 0; y < height; ++y) {
    if ((y / 24) % 2) continue;
    for (std::uint64_t x = 16; x < width - 16; ++x) pixels[y * width + x] = static_cast<std::uint8_t>(rng() % 256);
  }
  return pixels;
}

void BM_PrepareReceiptRaster(benchmark::State& state) {
  const std::uint64_t width = 576, height = static_cast<std::uint64_t>(state.range(0));
  auto pixels = receipt_like_raster(width, height);
  for (auto _ : state) {
    auto out = zavo_crm_lib::prepare_receipt_raster(width, height, pixels);
    if (!out.ok()) state.SkipWithError(out.error().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
}
BENCHMARK(BM_PrepareReceiptRaster)->Arg(600)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_CheckReceiptDimensions(benchmark::State& state) {
  const std::uint64_t width = 576, height = 10000;
  auto pixels = receipt_like_raster(width, height);
  for (auto _ : state) {
    auto s = zavo_crm_lib::check_receipt_dimensions(width, height, pixels);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pixels.size()));
}
BENCHMARK(BM_CheckReceiptDimensions)->Unit(benchmark::kMillisecond);

}  // namespace
