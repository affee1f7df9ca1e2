// One installed system printer as the pages see it, and its class.
#pragma once

#include <string>

namespace zavo_crm_lib {

enum class PrinterClass { Receipt, Other, Virtual };

// "receipt", "other" or "virtual".
const char* printer_class_text(PrinterClass c);

struct SystemPrinter {
  std::string name;      // exactly as the system gives it
  bool is_default = false;
  std::string driver;    // empty in the names-only list
  std::string port;      // as the system gives it; empty in the names-only list
  PrinterClass printer_class = PrinterClass::Other;
  bool last_ok = false;  // set only by get_printers

  bool operator==(const SystemPrinter&) const = default;
};

}  // namespace zavo_crm_lib
