#include "printing/system_output.hpp"

#include <algorithm>
#include <vector>

#include "printing/escpos.hpp"
#include "printing/system_printers.hpp"

namespace zavo_crm_lib {

namespace {

// 25.4 millimetres per inch, as tenths of a millimetre so that the arithmetic stays exact.
constexpr std::int64_t kTenthMillimetresPerInch = 254;

// num / den rounded to the nearest integer, halves away from zero (den > 0).
std::int64_t divide_rounded(std::int64_t num, std::int64_t den) {
  if (num < 0) return -((-num * 2 + den) / (den * 2));
  return (num * 2 + den) / (den * 2);
}

// Cleans up a device context on every path: AbortDoc when asked, DeleteDC always.
class DeviceContextScope {
 public:
  explicit DeviceContextScope(std::unique_ptr<DeviceContext> dc) : dc_(std::move(dc)) {}
  ~DeviceContextScope() {
    if (dc_) dc_->delete_dc();
  }
  DeviceContext& operator*() { return *dc_; }
  DeviceContext* operator->() { return dc_.get(); }
  Status fail(const char* text) {
    dc_->abort_doc();
    return err(text);
  }

 private:
  std::unique_ptr<DeviceContext> dc_;
};

// Grey below the dark threshold becomes 0, every other value 255.
std::vector<std::uint8_t> binarise(std::span<const std::uint8_t> pixels) {
  std::vector<std::uint8_t> out(pixels.size());
  std::transform(pixels.begin(), pixels.end(), out.begin(),
                 [](std::uint8_t g) { return g < kDarkThreshold ? std::uint8_t{0} : std::uint8_t{255}; });
  return out;
}

// Rows [first, first + count) of the binarised raster as 32-bit blue, green, red, reserved pixels:
// a dark pixel is 0, 0, 0, 0 and every other 255, 255, 255, 0.
std::vector<std::uint8_t> page_bitmap(const std::vector<std::uint8_t>& binary, std::uint64_t width,
                                      std::uint64_t first, std::uint64_t count) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width * count * 4));
  const std::uint8_t* src = binary.data() + first * width;
  std::uint8_t* dst = out.data();
  for (std::uint64_t i = 0; i < width * count; ++i, dst += 4) {
    const std::uint8_t v = src[i];
    dst[0] = v;
    dst[1] = v;
    dst[2] = v;
    dst[3] = 0;
  }
  return out;
}

}  // namespace

SystemPrintJob system_print_job(const PrintTarget& target, ReceiptImage image) {
  SystemPrintJob job;
  job.printer_name = target.name;
  job.image = std::move(image);
  job.width_mm = target.width_mm;
  job.raw = target.raw;
  job.copies = target.copies;
  return job;
}

Status run_print_job(PrinterSystem& printers, const SystemPrintJob& job) {
  const auto& image = job.image;
  if (job.raw) {
    auto bytes = prepare_receipt_raster(image.width, image.height, image.pixels);
    if (!bytes.ok()) return err(bytes.error());
    for (unsigned copy = 0; copy < job.copies; ++copy) {
      if (auto s = print_raw(printers, job.printer_name, *bytes); !s.ok()) return s;
    }
    return Status::success();
  }
  for (unsigned copy = 0; copy < job.copies; ++copy) {
    if (auto s = print_image_gdi(printers, job.printer_name, image.width, image.height, image.pixels, job.width_mm);
        !s.ok())
      return s;
  }
  return Status::success();
}

Status find_printer(PrinterSystem& printers, const std::string& name) {
  auto list = list_system_printers(printers.directory());
  if (!list.ok()) return Status::success();
  for (const auto& p : *list)
    if (p.name == name) return Status::success();
  return err("Printer is unavailable");
}

Status print_raw(PrinterSystem& printers, const std::string& name, std::span<const std::uint8_t> bytes) {
  if (auto s = find_printer(printers, name); !s.ok()) return s;
  auto printer = printers.spooler().open_printer(name);
  if (!printer) return err("Unable to open printer");
  if (!printer->start_doc(RawDocument{kSystemDocumentName, kRawDataType})) {
    printer->close();
    return err("Unable to start print job");
  }
  if (!printer->start_page()) {
    printer->end_doc();
    printer->close();
    return err("Unable to start receipt page");
  }
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const std::size_t chunk = std::min(kSpoolerChunk, bytes.size() - offset);
    auto written = printer->write(bytes.subspan(offset, chunk));
    if (!written || *written < chunk) {
      // The page stays open; the document is ended so the spooler does not keep a dangling job.
      printer->end_doc();
      printer->close();
      return err("Printer rejected the receipt");
    }
    offset += chunk;
  }
  printer->end_page();
  // The spooler holds the document only once it has taken its end; a document it refused there is
  // not printed, so it is reported like a refused write rather than as printed.
  const bool taken = printer->end_doc();
  printer->close();
  if (!taken) return err("Printer rejected the receipt");
  return Status::success();
}

Status print_image_gdi(PrinterSystem& printers, const std::string& name, std::uint64_t width, std::uint64_t height,
                       std::span<const std::uint8_t> pixels, std::uint16_t width_mm) {
  if (auto s = check_receipt_dimensions(width, height, pixels); !s.ok()) return s;
  if (auto s = find_printer(printers, name); !s.ok()) return s;
  const auto binary = binarise(pixels);

  auto created = printers.device_contexts().create_dc(name);
  if (!created) return err("Unable to open printer driver");
  DeviceContextScope dc(std::move(created));

  const std::int64_t dpi = dc->device_caps(DeviceCap::LogPixelsX);
  const std::int64_t horz = dc->device_caps(DeviceCap::HorzRes);
  const std::int64_t v = dc->device_caps(DeviceCap::VertRes);
  // Paper width in device pixels (dpi x millimetres / 25.4, rounded), never wider than the printable
  // width.
  const std::int64_t w = std::min(divide_rounded(dpi * width_mm * 10, kTenthMillimetresPerInch), horz);
  if (v < 1 || w < 1) return dc.fail("Invalid printer dimensions");

  dc->set_stretch_mode(StretchMode::BlackOnWhite);
  if (dc->start_doc(kSystemDocumentName) < 1) return dc.fail("Unable to start print job");

  // The scale s = w / width device pixels per raster dot is kept as that fraction, so rows per page
  // (v / s rounded down, at least one) and the scaled page height are exact.
  const auto raster_width = static_cast<std::int64_t>(width);
  const std::uint64_t rows_per_page = static_cast<std::uint64_t>(std::max<std::int64_t>(1, v * raster_width / w));
  const std::uint64_t pages = (height + rows_per_page - 1) / rows_per_page;

  for (std::uint64_t page = 0; page < pages; ++page) {
    const std::uint64_t first = page * rows_per_page;
    const std::uint64_t rows = std::min(rows_per_page, height - first);
    const auto bitmap = page_bitmap(binary, width, first, rows);
    if (dc->start_page() < 1) return dc.fail("Unable to start receipt page");
    const std::int64_t dest_height = divide_rounded(static_cast<std::int64_t>(rows) * w, raster_width);
    const Bitmap32 source{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows), bitmap};
    if (dc->stretch_bitmap(DeviceRect{0, 0, w, dest_height}, source) < 1)
      return dc.fail("Printer driver rejected receipt image");
    if (dc->end_page() < 1) return dc.fail("Unable to finish receipt page");
  }
  if (dc->end_doc() < 1) return dc.fail("Unable to finish print job");
  return Status::success();
}

}  // namespace zavo_crm_lib
