// A scripted printer system for the output and list rules: it records every layer call in order and
// fails the call that a test names. The real CUPS layers are tested against a real cupsd in
// tests/integration/cups.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "printing/printer_system.hpp"

namespace zavo_test {

using namespace zavo_crm_lib;

// One recorded stretch_bitmap call: the destination rectangle, the source width and row count, and
// a copy of the pixel bytes, so a test can check after the call which rows reached each driver
// page.
struct StretchCall {
  DeviceRect dest;
  std::uint32_t width = 0;
  std::uint32_t rows = 0;
  std::vector<std::uint8_t> pixels;
};

// The fake is its own directory, spooler and device-context layer. The script fields decide what
// each call returns, and the record fields grow as calls arrive, so one object holds both the
// failure plan and the call log.
class FakePrinterSystem : public PrinterSystem, PrinterDirectory, SpoolerLayer, DeviceContextLayer {
 public:
  // --- script ---
  Result<std::vector<ListedPrinter>> detailed = std::vector<ListedPrinter>{};
  // Returned as is by list_names; the names-only tests set it to a list or an error.
  Result<std::vector<ListedPrinter>> names = std::vector<ListedPrinter>{};
  std::optional<std::string> default_name;
  // Fails every open_printer and create_dc call, whatever failing_open says.
  bool open_fails = false;
  // The open (or device context) call, counted from 0, that fails.
  std::optional<std::size_t> failing_open;
  // open_printer and create_dc share this counter, so failing_open = 1 fails the second open of
  // either kind.
  std::size_t opens = 0;
  // Spooler or device-context call that fails: "start_doc", "start_page", "end_doc", ...; for the
  // per-page calls of the device context, the page index (from 0) at which it fails.
  std::string failing_call;
  // Compared with pages_done: with "end_page" and failing_page 2, the third end_page fails.
  std::size_t failing_page = 0;
  // A write call (from 0) that fails or takes fewer bytes.
  std::optional<std::size_t> failing_write;
  // The write at this index reports one byte fewer than it was given, for example 65535 of 65536.
  std::optional<std::size_t> short_write;
  // Answers for device_caps; the defaults describe a 203 dpi printer with a 576-dot printable
  // width and 3000-row pages.
  int log_pixels_x = 203;
  int horz_res = 576;
  int vert_res = 3000;

  // --- record ---
  std::vector<std::string> calls;
  // Holds the size of each write call in order; written holds only the bytes actually taken.
  std::vector<std::size_t> writes;
  std::vector<std::uint8_t> written;
  std::vector<StretchCall> stretches;
  int listings = 0;
  int default_asked = 0;

  // Replaces the detailed list with these names in order, each with the same driver and port;
  // duplicates are kept.
  void installed(std::vector<std::string> printer_names) {
    std::vector<ListedPrinter> list;
    for (auto& n : printer_names) list.push_back(ListedPrinter{n, "driver", "USB001"});
    detailed = list;
  }
  // Counts exact matches, so calls that carry a printer name, such as "open XP", must be given
  // whole.
  std::size_t count(const std::string& call) const {
    std::size_t n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }

  PrinterDirectory& directory() override { return *this; }
  SpoolerLayer& spooler() override { return *this; }
  DeviceContextLayer& device_contexts() override { return *this; }

  Result<std::vector<ListedPrinter>> list_detailed() override {
    ++listings;
    return detailed;
  }
  Result<std::vector<ListedPrinter>> list_names() override { return names; }
  std::optional<std::string> default_printer() override {
    ++default_asked;
    return default_name;
  }

  std::unique_ptr<SpoolerPrinter> open_printer(const std::string& name) override;
  std::unique_ptr<DeviceContext> create_dc(const std::string& name) override;

  // The match is exact, so "start_doc throws" does not count as "start_doc".
  bool fails(const std::string& call) { return failing_call == call; }
  // Counts pages ended by any context of this system, so the count keeps running across copies.
  std::size_t pages_done = 0;
};

class FakeSpoolerPrinter : public SpoolerPrinter {
 public:
  explicit FakeSpoolerPrinter(FakePrinterSystem& s) : s_(s) {}
  bool start_doc(const RawDocument& doc) override {
    s_.calls.push_back("start_doc " + doc.name + " " + doc.data_type);
    // Throws instead of returning false, to test how the caller handles an exception from the
    // spooler.
    if (s_.fails("start_doc throws")) throw std::runtime_error("spooler fault");
    return !s_.fails("start_doc");
  }
  bool start_page() override {
    s_.calls.push_back("start_page");
    return !s_.fails("start_page");
  }
  std::optional<std::size_t> write(std::span<const std::uint8_t> bytes) override {
    const std::size_t index = s_.writes.size();
    s_.calls.push_back("write");
    s_.writes.push_back(bytes.size());
    // The index is the number of earlier writes, so failing_write = 1 fails the second write; that
    // write is still recorded in calls and writes.
    if (s_.failing_write == index) return std::nullopt;
    std::size_t taken = s_.short_write == index ? bytes.size() - 1 : bytes.size();
    s_.written.insert(s_.written.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
    return taken;
  }
  bool end_page() override {
    s_.calls.push_back("end_page");
    return true;
  }
  bool end_doc() override {
    s_.calls.push_back("end_doc");
    return s_.failing_call != "end_doc";
  }
  bool close() override {
    s_.calls.push_back("close");
    return true;
  }

 private:
  FakePrinterSystem& s_;
};

class FakeDeviceContext : public DeviceContext {
 public:
  explicit FakeDeviceContext(FakePrinterSystem& s) : s_(s) {}
  int device_caps(DeviceCap cap) override {
    switch (cap) {
      case DeviceCap::LogPixelsX:
        return s_.log_pixels_x;
      case DeviceCap::HorzRes:
        return s_.horz_res;
      case DeviceCap::VertRes:
        return s_.vert_res;
    }
    return 0;
  }
  int set_stretch_mode(StretchMode) override {
    s_.calls.push_back("set_stretch_mode");
    return 1;
  }
  int start_doc(const std::string& name) override {
    s_.calls.push_back("start_doc " + name);
    // 7 stands for any nonzero job id; 0 signals failure.
    return s_.fails("start_doc") ? 0 : 7;
  }
  int start_page() override {
    s_.calls.push_back("start_page");
    return page_fails("start_page") ? 0 : 1;
  }
  int stretch_bitmap(const DeviceRect& dest, const Bitmap32& source) override {
    s_.calls.push_back("stretch");
    s_.stretches.push_back(StretchCall{dest, source.width, source.rows, {source.pixels.begin(), source.pixels.end()}});
    // Success returns the number of source rows; 0 signals failure.
    return page_fails("stretch") ? 0 : static_cast<int>(source.rows);
  }
  int end_page() override {
    s_.calls.push_back("end_page");
    const bool failed = page_fails("end_page");
    // The count rises even when this end_page fails, so failing_page indexes the end_page calls
    // made so far.
    ++s_.pages_done;
    return failed ? 0 : 1;
  }
  int end_doc() override {
    s_.calls.push_back("end_doc");
    return s_.fails("end_doc") ? 0 : 1;
  }
  int abort_doc() override {
    s_.calls.push_back("abort_doc");
    return 1;
  }
  void delete_dc() override { s_.calls.push_back("delete_dc"); }

 private:
  // Fires only while pages_done equals failing_page: with failing_page 1, start_page succeeds on
  // the first page and fails on the second.
  bool page_fails(const std::string& call) { return s_.fails(call) && s_.pages_done == s_.failing_page; }
  FakePrinterSystem& s_;
};

inline std::unique_ptr<SpoolerPrinter> FakePrinterSystem::open_printer(const std::string& name) {
  calls.push_back("open " + name);
  // If open_fails is set, the || stops before opens++, so opens stays unchanged; otherwise every
  // call is counted, whether it fails or not.
  if (open_fails || failing_open == opens++) return nullptr;
  return std::make_unique<FakeSpoolerPrinter>(*this);
}

inline std::unique_ptr<DeviceContext> FakePrinterSystem::create_dc(const std::string& name) {
  calls.push_back("create_dc " + name);
  // Uses the same opens counter as open_printer.
  if (open_fails || failing_open == opens++) return nullptr;
  return std::make_unique<FakeDeviceContext>(*this);
}

}  // namespace zavo_test
