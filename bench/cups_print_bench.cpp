// System printing through a real, private cupsd: the time from run_print_job to the job accepted by
// the scheduler, for a rendered receipt of 576 x 2000 dots, in both modes:
//   - raw: encoding the ESC/POS bytes once, listing the queues, Create-Job and the streamed document;
//   - image: checking the raster, listing the queues, the queue's attributes, drawing the page(s) into
//     a PDF with cairo, Create-Job and sending the PDF.
// The queues' devices are a TCP listener of the benchmark. Needs root (cupsd runs its jobs as lp);
// elsewhere the benchmarks report an error.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "../tests/integration/cups/private_cupsd.hpp"
#include "platform/cups_printer_system.hpp"
#include "printing/system_output.hpp"

namespace {

using namespace zavo_crm_lib;

// A rendered receipt: white paper with lines of grey text-like noise.
ReceiptImage receipt_raster(std::uint64_t width, std::uint64_t height) {
  ReceiptImage img{width, height, std::vector<std::uint8_t>(width * height, 255)};
  std::mt19937 rng(7);
  for (std::uint64_t y = 0; y < height; ++y) {
    if ((y / 24) % 2) continue;
    for (std::uint64_t x = 35; x < width - 35; ++x) img.pixels[y * width + x] = static_cast<std::uint8_t>(rng() % 256);
  }
  return img;
}

// One scheduler for the whole run, with a raw queue and a 203 dpi image queue of 576 x 3000 device
// pixels (a 2000-row receipt is one page).
struct Scheduler {
  std::unique_ptr<zavo_test::PrivateCupsd> cupsd;
  zavo_test::TcpSink sink;
  std::unique_ptr<CupsPrinterSystem> printers;
  std::string why;

  Scheduler() {
    cupsd = zavo_test::PrivateCupsd::start(why);
    if (!cupsd) return;
    if (!cupsd->add_raw_queue("Bench-Raw", sink.port()) ||
        !cupsd->add_image_queue("Bench-Image", sink.port(), 203, 576, 3000)) {
      why = "the queues could not be made";
      return;
    }
    printers = std::make_unique<CupsPrinterSystem>(CupsServer{cupsd->socket_path()});
  }
};

Scheduler& scheduler() {
  static Scheduler s;
  return s;
}

void run_jobs(benchmark::State& state, const char* queue, bool raw) {
  Scheduler& s = scheduler();
  if (!s.printers) return state.SkipWithError(s.why.c_str());
  SystemPrintJob job;
  job.printer_name = queue;
  job.image = receipt_raster(576, static_cast<std::uint64_t>(state.range(0)));
  job.width_mm = 80;
  job.raw = raw;
  job.copies = 1;
  for (auto _ : state) {
    Status printed = run_print_job(*s.printers, job);
    if (!printed.ok()) return state.SkipWithError(printed.error().c_str());
  }
}

// One job per iteration, timed from run_print_job to the scheduler's acceptance, 30 times.
void per_job(benchmark::internal::Benchmark* b) {
  b->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(30)->ReportAggregatesOnly(true);
}

void BM_RunPrintJobRawToAccepted(benchmark::State& state) { run_jobs(state, "Bench-Raw", true); }
BENCHMARK(BM_RunPrintJobRawToAccepted)->Apply(per_job);

void BM_RunPrintJobImageToAccepted(benchmark::State& state) { run_jobs(state, "Bench-Image", false); }
BENCHMARK(BM_RunPrintJobImageToAccepted)->Apply(per_job);

}  // namespace
