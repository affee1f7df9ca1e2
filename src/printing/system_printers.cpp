/*
 * Builds the printer list that the pages show. The directory's detailed list is read first; if
 * that fails, a warning is logged and the names-only list is used, which leaves driver and port
 * empty. Each usable entry goes through classify_printer, and the records come back in directory
 * order. mark_last_printer and the JSON functions then work on that vector.
 */
#include "printing/system_printers.hpp"

#include <cstdio>

#include "common/logging.hpp"
#include "printing/classify_printer.hpp"
#include "printing/unicode_case.hpp"

namespace zavo_crm_lib {

namespace {

constexpr const char* kListError = "Unable to list system printers: ";

// A missing text, or one that is not valid UTF-8, reads as empty.
std::string text_or_empty(const std::optional<std::string>& text) {
  if (!text || !is_valid_utf8_text(*text)) return {};
  return *text;
}

}  // namespace

// The code is always written as eight upper-case hex digits; for example, "Failed" with code 5
// gives "Failed (0x00000005)", and an empty message gives "0x00000005" alone.
std::string system_error_text(const std::string& message, std::uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  if (message.empty()) return hex;
  return message + " (" + hex + ")";
}

Result<std::vector<SystemPrinter>> list_system_printers(PrinterDirectory& directory) {
  auto listed = directory.list_detailed();
  bool detailed = true;
  if (!listed.ok()) {
    logger("zavo_crm_lib::printing")
        ->warn("printer details unavailable, names only: {}", std::string(kListError) + listed.error());
    listed = directory.list_names();
    detailed = false;
    if (!listed.ok()) return err(kListError + listed.error());
  }
  std::vector<SystemPrinter> printers;
  // An empty list returns before the default printer is asked for.
  if (listed->empty()) return printers;

  std::optional<std::string> default_name;
  // The default name is repaired rather than dropped, so a default with invalid bytes can only
  // match an entry that holds U+FFFD in their place.
  if (auto d = directory.default_printer()) default_name = utf8_with_replacement(*d);

  printers.reserve(listed->size());
  for (const auto& entry : *listed) {
    std::string name = text_or_empty(entry.name);
    // Names that are empty, invalid UTF-8 or only white space are skipped, but a kept name keeps
    // its surrounding white space.
    if (trim_unicode_white_space(name).empty()) continue;
    const bool is_default = default_name && *default_name == name;
    std::string driver = detailed ? text_or_empty(entry.driver) : std::string();
    std::string port = detailed ? text_or_empty(entry.port) : std::string();
    auto record = classify_printer(std::move(name), is_default, std::move(driver), std::move(port));
    // Only a repeat of the record just kept is dropped; the same name further apart in the list
    // stays twice.
    if (!printers.empty() && printers.back().name == record.name) continue;
    printers.push_back(std::move(record));
  }
  return printers;
}

void mark_last_printer(std::vector<SystemPrinter>& printers, const std::string& last_printer_key) {
  // The key is compared byte for byte, with no trimming or case folding.
  for (auto& p : printers) p.last_ok = ("system:" + p.name) == last_printer_key;
}

OrderedJson system_printer_json(const SystemPrinter& printer) {
  OrderedJson j = OrderedJson::object();
  j["name"] = printer.name;
  j["isDefault"] = printer.is_default;
  j["driver"] = printer.driver;
  j["port"] = printer.port;
  j["class"] = printer_class_text(printer.printer_class);
  j["lastOk"] = printer.last_ok;
  return j;
}

OrderedJson system_printers_json(const std::vector<SystemPrinter>& printers) {
  OrderedJson list = OrderedJson::array();
  for (const auto& p : printers) list.push_back(system_printer_json(p));
  return list;
}

}  // namespace zavo_crm_lib
