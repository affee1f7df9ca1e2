/*
 * Copies the six printer members between Config or KitchenPrinter and the shared PrinterFields
 * shape, and checks a language code.
 */
#include "config/config.hpp"

namespace zavo_crm_lib {

PrinterFields main_printer(const Config& c) {
  return PrinterFields{c.printer_host, c.printer_port, c.printer_width_mm, c.printer_name, c.printer_raw, c.copies};
}

PrinterFields kitchen_printer_fields(const KitchenPrinter& k) {
  return PrinterFields{k.printer_host, k.printer_port, k.printer_width_mm, k.printer_name, k.printer_raw, k.copies};
}

// The fields are taken by value, so the two strings are moved into place.
void set_main_printer(Config& c, PrinterFields f) {
  c.printer_host = std::move(f.host);
  c.printer_port = f.port;
  c.printer_width_mm = f.width_mm;
  c.printer_name = std::move(f.name);
  c.printer_raw = f.raw;
  c.copies = f.copies;
}

// The kitchen's enabled flag is not part of PrinterFields and keeps its value.
void set_kitchen_printer_fields(KitchenPrinter& k, PrinterFields f) {
  k.printer_host = std::move(f.host);
  k.printer_port = f.port;
  k.printer_width_mm = f.width_mm;
  k.printer_name = std::move(f.name);
  k.printer_raw = f.raw;
  k.copies = f.copies;
}

bool is_known_locale(const std::string& locale) { return locale == "ru" || locale == "am" || locale == "en"; }

}  // namespace zavo_crm_lib
