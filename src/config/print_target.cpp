/*
 * Picks the printer for one job and names its output path; mode() ranks a host above everything,
 * then the raw flag.
 */
#include "config/print_target.hpp"

namespace zavo_crm_lib {

std::string_view print_mode_name(PrintMode mode) {
  switch (mode) {
    case PrintMode::Network: return "network";
    case PrintMode::SystemRaw: return "system-raw";
    default: return "system";
  }
}

PrintMode PrintTarget::mode() const {
  if (!host.empty()) return PrintMode::Network;
  return raw ? PrintMode::SystemRaw : PrintMode::System;
}

std::optional<PrintTarget> printer_target(const Config& config, ReceiptKind kind) {
  // A kitchen job falls back to the main printer while the kitchen printer is switched off.
  PrinterFields p = (kind == ReceiptKind::Kitchen && config.kitchen.enabled) ? kitchen_printer_fields(config.kitchen)
                                                                            : main_printer(config);
  if (p.host.empty() && p.name.empty()) return std::nullopt;
  PrintTarget t;
  // Raw survives only with a name, so a network target never reports raw.
  t.raw = p.raw && !p.name.empty();
  t.host = std::move(p.host);
  t.name = std::move(p.name);
  t.port = p.port;
  t.width_mm = p.width_mm;
  t.copies = p.copies;
  return t;
}

}  // namespace zavo_crm_lib
