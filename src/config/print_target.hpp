// The printer that one print job uses, chosen from the settings by the kind of the job.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "config/receipt_kind.hpp"

namespace zavo_crm_lib {

// The output path: "network" (a host), "system-raw" (a system printer fed ESC/POS bytes) or "system"
// (an image through the system printer's driver).
enum class PrintMode { Network, SystemRaw, System };

std::string_view print_mode_name(PrintMode mode);

struct PrintTarget {
  std::string host;  // empty for a system printer
  std::string name;  // empty for a network printer
  std::uint16_t port = kDefaultPrinterPort;
  std::uint16_t width_mm = kDefaultPrinterWidthMm;
  bool raw = false;  // set only for a system printer with printerRaw
  std::uint8_t copies = kDefaultCopies;

  PrintMode mode() const;
  bool operator==(const PrintTarget&) const = default;
};

// The kitchen printer for a kitchen job while it is switched on, else the main printer; none when the
// chosen printer has neither host nor name. Values are copied as they stand (not checked here).
std::optional<PrintTarget> printer_target(const Config& config, ReceiptKind kind);

}  // namespace zavo_crm_lib
