// The user's settings: the main (receipt) printer, the kitchen printer, the auto-print switches with
// the moment auto-print was switched on, the language, start with the system and close to tray.
// Every writer puts the members in the order declared here.
#pragma once

#include <cstdint>
#include <string>

namespace zavo_crm_lib {

inline constexpr std::uint16_t kDefaultPrinterPort = 9100;
inline constexpr std::uint16_t kDefaultPrinterWidthMm = 80;
inline constexpr std::uint8_t kDefaultCopies = 1;
inline constexpr const char* kDefaultLocale = "ru";

struct KitchenPrinter {
  bool enabled = false;
  std::string printer_host;
  std::uint16_t printer_port = kDefaultPrinterPort;
  std::uint16_t printer_width_mm = kDefaultPrinterWidthMm;
  std::string printer_name;
  bool printer_raw = false;
  std::uint8_t copies = kDefaultCopies;

  bool operator==(const KitchenPrinter&) const = default;
};

struct Config {
  std::string printer_host;
  std::uint16_t printer_port = kDefaultPrinterPort;
  std::uint16_t printer_width_mm = kDefaultPrinterWidthMm;
  std::string printer_name;
  bool printer_raw = false;
  std::uint8_t copies = kDefaultCopies;
  KitchenPrinter kitchen;
  bool auto_print = false;
  bool auto_print_receipt = false;
  std::uint64_t auto_print_since = 0;
  std::string locale = kDefaultLocale;
  bool autostart = false;
  bool close_to_tray = false;

  bool operator==(const Config&) const = default;
};

// The six members that describe one printer, shared by the main and the kitchen printer.
struct PrinterFields {
  std::string host;
  std::uint16_t port = kDefaultPrinterPort;
  std::uint16_t width_mm = kDefaultPrinterWidthMm;
  std::string name;
  bool raw = false;
  std::uint8_t copies = kDefaultCopies;

  bool operator==(const PrinterFields&) const = default;
};

PrinterFields main_printer(const Config& config);
PrinterFields kitchen_printer_fields(const KitchenPrinter& kitchen);
void set_main_printer(Config& config, PrinterFields fields);
void set_kitchen_printer_fields(KitchenPrinter& kitchen, PrinterFields fields);

// An independent deep copy (the record holds only values, so a copy is deep).
inline Config clone_config(const Config& config) { return config; }

// True for the three languages of the program: "ru", "am" and "en" (case matters).
bool is_known_locale(const std::string& locale);

}  // namespace zavo_crm_lib
