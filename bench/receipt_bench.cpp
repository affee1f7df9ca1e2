// The native part of the receipt road:
//   - decoding the pixel payload of finish_receipt (goal for 576 x 2000: under 15 ms), alone and with
//     the parse of the arguments' JSON text, in the receipt view's form (a packed text) and, to
//     compare, as a JSON array of numbers;
//   - sending one receipt to a printer over raw TCP (the 10 ms pause after each 4096 bytes dominates);
//   - the whole job with a receipt page that answers at once and a real TCP printer: admission, the
//     print-queue lock, the pending receipt, the window calls, receipt_data, finish_receipt with its
//     JSON text, the raster check and encoding, the printer lock and the sending.
// The job and the sending need private addresses: the benchmark moves itself into a network namespace
// of its own (root); elsewhere those two report an error and the others still run.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "../tests/support/packed_pixels.hpp"
#include "../tests/unit/windows/fakes.hpp"
#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "app/receipt_exchange.hpp"
#include "app/receipt_job.hpp"
#include "common/json_read.hpp"
#include "printing/escpos.hpp"
#include "printing/raw_tcp.hpp"

namespace {

using namespace zavo_crm_lib;

constexpr const char* kPrinterHost = "10.89.0.1";

// A rendered receipt: white paper with lines of grey text-like noise.
std::vector<std::uint8_t> receipt_raster(std::uint64_t width, std::uint64_t height) {
  std::vector<std::uint8_t> pixels(width * height, 255);
  std::mt19937 rng(7);
  for (std::uint64_t y = 0; y < height; ++y) {
    if ((y / 24) % 2) continue;
    for (std::uint64_t x = 35; x < width - 35; ++x) pixels[y * width + x] = static_cast<std::uint8_t>(rng() % 256);
  }
  return pixels;
}

enum class PixelForm { Packed, Numbers };

// The arguments of finish_receipt as JSON text: the pixels as the receipt view sends them (packed into
// one text) or as a JSON array of numbers.
std::string finish_arguments_text(std::uint64_t width, std::uint64_t height, PixelForm form = PixelForm::Packed) {
  Json args = Json::object();
  args["width"] = width;
  args["height"] = height;
  const auto raster = receipt_raster(width, height);
  if (form == PixelForm::Packed) {
    args["pixels"] = zavo_test::packed_pixels_text(raster);
  } else {
    Json pixels = Json::array();
    for (auto p : raster) pixels.push_back(static_cast<std::uint64_t>(p));
    args["pixels"] = std::move(pixels);
  }
  args["error"] = nullptr;
  return args.dump();
}

void BM_PixelPayloadDecode(benchmark::State& state) {
  const auto height = static_cast<std::uint64_t>(state.range(0));
  const Json args = *parse_json(finish_arguments_text(576, height));
  for (auto _ : state) {
    auto pixels = pixels_from_value(args["pixels"]);
    if (!pixels.ok()) state.SkipWithError(pixels.error().c_str());
    benchmark::DoNotOptimize(pixels);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 576 * height));
}
BENCHMARK(BM_PixelPayloadDecode)->Arg(2000)->Unit(benchmark::kMillisecond);

void parse_and_decode(benchmark::State& state, PixelForm form) {
  const auto height = static_cast<std::uint64_t>(state.range(0));
  const std::string text = finish_arguments_text(576, height, form);
  for (auto _ : state) {
    auto args = parse_json(text, 256);
    auto pixels = pixels_from_value((*args)["pixels"]);
    if (!pixels.ok()) state.SkipWithError(pixels.error().c_str());
    benchmark::DoNotOptimize(pixels);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_PixelPayloadParseAndDecode(benchmark::State& state) { parse_and_decode(state, PixelForm::Packed); }
BENCHMARK(BM_PixelPayloadParseAndDecode)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_PixelArrayParseAndDecode(benchmark::State& state) { parse_and_decode(state, PixelForm::Numbers); }
BENCHMARK(BM_PixelArrayParseAndDecode)->Arg(2000)->Unit(benchmark::kMillisecond);

// --- the network part --------------------------------------------------------------------------------

// Moves the process into a namespace of its own with the printer address on its loopback device.
const std::string& private_network() {
  static const std::string why = [] () -> std::string {
    if (::geteuid() != 0) return "a network namespace needs root";
    if (::unshare(CLONE_NEWNET) != 0) return "unshare(CLONE_NEWNET) failed";
    std::string setup = std::string("ip link set lo up && ip addr add ") + kPrinterHost + "/32 dev lo >/dev/null 2>&1";
    if (std::system(setup.c_str()) != 0) return "the loopback device could not be set up";
    return {};
  }();
  return why;
}

// A printer that reads every connection to its end and counts the finished ones.
class SinkPrinter {
 public:
  SinkPrinter() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, kPrinterHost, &a.sin_addr);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        char buf[65536];
        while (::recv(c, buf, sizeof buf, 0) > 0) {
        }
        ::close(c);
        ++finished_;
      }
    });
  }
  ~SinkPrinter() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  int finished() const { return finished_.load(); }

 private:
  int fd_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<int> finished_{0};
};

template <class T>
T run_on(Runtime& runtime, asio::awaitable<T> task) {
  std::promise<T> done;
  asio::co_spawn(
      runtime.executor(),
      [&done, t = std::move(task)]() mutable -> asio::awaitable<void> { done.set_value(co_await std::move(t)); },
      asio::detached);
  return done.get_future().get();
}

void BM_SendRawTcp(benchmark::State& state) {
  if (!private_network().empty()) return state.SkipWithError(private_network().c_str());
  const auto height = static_cast<std::uint64_t>(state.range(0));
  SinkPrinter printer;
  Runtime runtime(2, 1);
  auto bytes = prepare_receipt_raster(576, height, receipt_raster(576, height));
  asio::ip::tcp::endpoint to(asio::ip::make_address_v4(kPrinterHost), printer.port());
  for (auto _ : state) {
    Status sent = run_on(runtime, send_raw_tcp(to, *bytes));
    if (!sent.ok()) state.SkipWithError(sent.error().c_str());
  }
}
BENCHMARK(BM_SendRawTcp)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A shell whose receipt windows answer at once, through the real commands, with a prepared raster.
class InstantPageShell : public testing::FakeShell {
 public:
  InstantPageShell(App*& app, const CommandTable& table, std::string finish_text)
      : app_(app), table_(table), finish_text_(std::move(finish_text)) {}
  ~InstantPageShell() override {
    for (auto& t : pages_) t.join();
  }
  Status create_window(WindowSpec spec) override {
    const std::string label = spec.label;
    Status made = FakeShell::create_window(std::move(spec));
    if (made.ok() && label.rfind("receipt-", 0) == 0) pages_.emplace_back([this, label] { answer(label); });
    return made;
  }

 private:
  Reply call(const std::string& name, Json args, const std::string& label, std::string args_text = {}) {
    std::promise<Reply> reply;
    Call c{name, std::move(args), Caller{label, std::string("zavo://localhost/index.html?view=receipt")}, app_};
    c.args_text = std::move(args_text);
    invoke_handler(*app_, table_, std::move(c), [&](Reply r) { reply.set_value(std::move(r)); });
    return reply.get_future().get();
  }
  void answer(const std::string& label) {
    (void)call("receipt_data", Json::object(), label);
    // The shell hands the page's text over unread; the dispatcher parses it on a worker.
    (void)call("finish_receipt", Json::object(), label, finish_text_);
  }

  App*& app_;
  const CommandTable& table_;
  std::string finish_text_;
  std::vector<std::thread> pages_;
};

void BM_ReceiptJobNetwork(benchmark::State& state) {
  if (!private_network().empty()) return state.SkipWithError(private_network().c_str());
  const auto height = static_cast<std::uint64_t>(state.range(0));
  SinkPrinter printer;
  CommandTable table;
  register_receipt_commands(table);
  App* app_ptr = nullptr;
  InstantPageShell shell(app_ptr, table, finish_arguments_text(576, height));
  Runtime runtime(4, 2);
  App app(shell, runtime);
  app_ptr = &app;
  auto folder = std::filesystem::temp_directory_path() / ("zavo-receipt-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto st = std::make_shared<AppState>();
  st->settings_path = folder / "settings.json";
  st->print_journal.lock()->path = st->journal_path();
  {
    auto config = st->current_config.lock();
    config->printer_host = kPrinterHost;
    config->printer_port = printer.port();
  }
  app.manage(st);
  for (auto _ : state) {
    auto printed = run_on(runtime, print_receipt_job(app, "<p>Order 42</p>", PrintOptions{}));
    if (!printed.ok()) state.SkipWithError(printed.error().c_str());
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReceiptJobNetwork)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
