// Output to an installed system printer, in one of two ways chosen by the printer's raw setting:
// the raster encoded once as ESC/POS and handed to the spooler as a RAW document per copy
// (print_raw), or drawn through the printer's driver per copy, scaled to the paper width over as
// many pages as the driver's page height needs (print_image_gdi). Every call blocks: the receipt job
// runs run_print_job on the runtime's blocking pool.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "common/result.hpp"
#include "config/print_target.hpp"
#include "printing/printer_system.hpp"
#include "printing/receipt_image.hpp"

namespace zavo_crm_lib {

inline constexpr const char* kSystemDocumentName = "ZAVO receipt";
inline constexpr const char* kRawDataType = "RAW";
// The largest single write to the spooler.
inline constexpr std::size_t kSpoolerChunk = 65536;

// One job for a system printer. The name is used as stored (not trimmed).
struct SystemPrintJob {
  std::string printer_name;
  ReceiptImage image;
  std::uint16_t width_mm = 80;  // paper width, used by image output only
  bool raw = false;
  std::uint8_t copies = 1;
};

// The job of a print target and its rendered raster.
SystemPrintJob system_print_job(const PrintTarget& target, ReceiptImage image);

// Raw output encodes the raster once (its error returns at once, before any printer is looked up),
// then prints copy after copy; the first error ends the job.
Status run_print_job(PrinterSystem& printers, const SystemPrintJob& job);
inline Status run_print_job(PrinterSystem& printers, const PrintTarget& target, ReceiptImage image) {
  return run_print_job(printers, system_print_job(target, std::move(image)));
}

// Success when a printer of exactly this name (same bytes, case-sensitive) is installed, or when the
// list cannot be read (the printer itself then decides); else "Printer is unavailable".
Status find_printer(PrinterSystem& printers, const std::string& name);

// One RAW spooler document of the bytes, written in calls of at most 65,536 bytes. A write that fails
// or takes less, or a document that the spooler refuses when it ends: "Printer rejected the receipt".
Status print_raw(PrinterSystem& printers, const std::string& name, std::span<const std::uint8_t> bytes);

// The raster through the printer's driver, scaled to the paper width, page after page.
Status print_image_gdi(PrinterSystem& printers, const std::string& name, std::uint64_t width, std::uint64_t height,
                       std::span<const std::uint8_t> pixels, std::uint16_t width_mm);

}  // namespace zavo_crm_lib
